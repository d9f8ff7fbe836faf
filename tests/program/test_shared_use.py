"""Whole-program tests of what users do around a run: a second run in the same directory
or on the same file through a link, the report sent or teed into result.txt, another
program writing, cutting or emptying the file during a run, a removed file taken by a
second run, a FIFO in the file's place, a file that cannot be emptied, the flock wrapper,
a step count behind much white space in a file, a bad count whose line never ends, a
removed working directory, too few descriptors, a small stack, and calls that fail only on
some systems (a close, the open of /dev/null, a lock, a write, the cut-back after it, an
fstat, an lseek, an emptying open), made to fail by a preloaded library.

Each case is one entry of the table in SharedUse.CASES. A run's position is known from
the console lines read from its small pipe (see test_reliability.py), never from a
clock: the program can run only a little ahead of the lines read before it blocks.
"""

import fcntl
import os
import resource
import select
import shutil
import subprocess
import sys
import termios
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import oracle  # noqa: E402
from test_program import (BLOCK_LINES, ENV, FAKETIME_LIB, GAS, PROMPT,  # noqa: E402
                          UNPRIVILEGED, ProgramTest, pinned, read, run_gas, small_pipe,
                          wait_in_call)
from test_reliability import CLOCK, Reference, Running, blocks_of  # noqa: E402

# The preloaded library that makes a close or the open of /dev/null fail (fail_shim.cpp).
SHIM = os.environ.get("GAS_SHIM", "")

# Console lines read while a run goes on, between the things a case does to it.
LINES_READ = 400


def lost_blocks(err, total):
    """How many blocks the last line of standard error says were lost (0 if none)."""
    tail = " of %d blocks could not be written to result.txt\n" % total
    last = err.splitlines(True)[-1] if err else ""
    if not last.endswith(tail):
        return 0
    return int(last[len("gas: "):-len(tail)])


def block_indices(blocks, reference):
    """The index in reference of each block, checking that they come in run order."""
    indices = []
    for b in blocks:
        start = indices[-1] + 1 if indices else 0
        indices.append(reference.index(b, start))
    return indices


class FifoReader(threading.Thread):
    """Reads a FIFO in sessions, each from an open that waits for a writer to the end of
    input (no writer left), unless the reader leaves before.

    once: a single session, left after some 10 KB. Otherwise sessions follow each other
    while present is set; clearing it makes the reader leave at once (left is set then),
    in the middle of a block perhaps, and no session starts until it is set again.
    """

    def __init__(self, path, once):
        super().__init__(daemon=True)
        self.path = path
        self.once = once
        self.present = threading.Event()
        self.present.set()
        self.left = threading.Event()
        self.done = threading.Event()
        self.sessions = []  # (text read, whether the reader left before the end)

    def run(self):
        while not self.done.is_set():
            if not self.present.wait(0.01):
                continue
            fd = os.open(self.path, os.O_RDONLY)
            got = bytearray()
            cut = False
            while True:
                ready = select.select([fd], [], [], 0.01)[0]
                if not self.present.is_set() or self.done.is_set():
                    cut = True
                    break
                if not ready:
                    continue
                chunk = os.read(fd, 1 << 16)
                if not chunk:
                    break
                got += chunk
                if self.once and len(got) > 10000:
                    cut = True
                    break
            os.close(fd)
            self.sessions.append((got.decode("latin-1"), cut))
            if not self.present.is_set():
                self.left.set()
            if self.once:
                return

    def stop(self):
        self.done.set()
        self.present.set()
        while self.is_alive():
            # An open waiting for a writer ends when one comes and goes.
            try:
                os.close(os.open(self.path, os.O_WRONLY | os.O_NONBLOCK))
            except OSError:
                pass
            self.join(0.05)


class SharedUse(ProgramTest):
    K = 1000

    def setUp(self):
        super().setUp()
        self.ref_out, self.ref_blocks = Reference.get(self, self.K)

    # A second run while one runs: refused, and the first run's file is undisturbed.
    def second_run_refused(self):
        first = Running(self.dir, self.K)
        first.read_lines(1)  # the prompt: the lock is taken before it
        refusal = ("gas: result.txt in this directory is in use by another run (process %d): "
                   "nothing was run or written\n" % first.proc.pid)
        for _ in range(2):
            self.assertEqual(run_gas(self.dir, "0\n", CLOCK), (1, "", refusal))
            first.read_lines(LINES_READ)
        status, out, err = first.finish()
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, self.ref_out)
        self.assertEqual(read(self.path()), "".join(self.ref_blocks))
        # The lock went with the first run.
        self.assertEqual(run_gas(self.dir, "0\n", CLOCK)[0], 0)

    # A second run whose result.txt is a link to a running run's file, in another directory:
    # refused as well, through a symbolic link and through a hard link.
    def linked_file_of_a_running_run_refused(self):
        elsewhere = os.path.join(self.dir, "elsewhere")
        os.mkdir(elsewhere)
        link = os.path.join(elsewhere, "result.txt")
        first = Running(self.dir, self.K)
        first.read_lines(1)
        for make_link in [os.symlink, os.link]:
            with self.subTest(link=make_link.__name__):
                first.read_lines(LINES_READ // 2)
                make_link(self.path(), link)
                refusal = ("gas: result.txt is in use by another run (process %d): "
                           "nothing was run or written\n" % first.proc.pid)
                self.assertEqual(run_gas(elsewhere, "0\n", CLOCK), (1, "", refusal))
                os.remove(link)
        status, out, err = first.finish()
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, self.ref_out)
        self.assertEqual(read(self.path()), "".join(self.ref_blocks))

    # A run that finds no file when it starts makes and locks it only once its count is
    # read: if another run has taken the file meanwhile, through a link from elsewhere, the
    # run is refused then, after its prompt, and writes nothing.
    def file_taken_while_the_count_is_typed(self):
        late = os.path.join(self.dir, "late")
        os.mkdir(late)
        os.symlink(self.path(), os.path.join(late, "result.txt"))
        waiting = subprocess.Popen(pinned(CLOCK) + [GAS], cwd=self.dir, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV)
        self.assertEqual(waiting.stdout.readline().decode(), PROMPT)  # past the first lock
        other = Running(late, self.K)
        other.read_lines(1 + LINES_READ)  # it has made the file and holds it
        out, err = waiting.communicate(b"5\n", timeout=600)
        self.assertEqual(waiting.returncode, 1)
        self.assertEqual((out.decode(), err.decode()),
                         ("", "gas: result.txt is in use by another run (process %d): "
                              "nothing was run or written\n" % other.proc.pid))
        status, out, err = other.finish()
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, self.ref_out)
        self.assertEqual(read(self.path()), "".join(self.ref_blocks))

    # A directory that may be written but not read cannot be opened for a lock of its own:
    # the lock on the file keeps the second run out all the same, and nothing says that the
    # run goes on without a lock.
    def directory_that_cannot_be_read(self):
        binary, work = self.unprivileged_directory("work")
        os.chmod(work, 0o300)
        first = Running(work, self.K, user=UNPRIVILEGED, binary=binary)
        first.read_lines(1 + LINES_READ)
        second = Running(work, 0, user=UNPRIVILEGED, binary=binary)
        self.assertEqual(second.finish(), (1, "", "gas: result.txt is in use by another run "
                                                  "(process %d): nothing was run or written\n"
                                                  % first.proc.pid))
        status, out, err = first.finish()
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, self.ref_out)
        self.assertEqual(read(os.path.join(work, "result.txt")), "".join(self.ref_blocks))

    # A lock on the file or the directory held by a program that is no run of gas: a reader's
    # shared lock (`flock -s result.txt`) asks writers to keep off, and an exclusive one
    # keeps everyone off, so the run is refused all the same, but the holder is named as what
    # it is, not as another run; the file is left as it was. The holder is a program the
    # test starts beside the run, which says when it holds the lock and lets go when told.
    def lock_held_by_another_program(self):
        holder = ("import fcntl, os, sys\n"
                  "fd = os.open(sys.argv[1], os.O_RDONLY)\n"
                  "fcntl.flock(fd, int(sys.argv[2]))\n"
                  "print('held', flush=True)\n"
                  "sys.stdin.read()\n")
        cases = [
            # what is locked, how, what it is called
            ("result.txt", fcntl.LOCK_SH, "result.txt is locked for reading by"),
            ("result.txt", fcntl.LOCK_EX, "result.txt is locked by"),
            (".", fcntl.LOCK_EX, "this directory is locked by"),
        ]
        for name, how, said in cases:
            with self.subTest(name=name, shared=how == fcntl.LOCK_SH):
                with open(self.path(), "w") as f:
                    f.write("the last run\n")
                other = subprocess.Popen([sys.executable, "-c", holder, self.path(name),
                                          str(how)], stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE)
                try:
                    self.assertEqual(other.stdout.readline(), b"held\n")
                    status, out, err = run_gas(self.dir, "3\n", CLOCK)
                finally:
                    other.communicate(timeout=600)
                self.assertEqual((status, out), (1, ""))
                self.assertRegex(err, r"^gas: %s python[\d.]* \(process %d\): nothing was run "
                                      r"or written\n$" % (said.replace(".", r"\."), other.pid))
                self.assertEqual(read(self.path()), "the last run\n")
                # The lock gone, the run goes on.
                self.assertEqual(run_gas(self.dir, "0\n", CLOCK)[0], 0)

    # The report sent into result.txt, however: nothing is run or written, the file stays as
    # it was, and the status says so. With standard error in the file there is nowhere
    # else to say it.
    def report_into_the_file(self):
        said = ("gas: standard output is result.txt, where the run's blocks go: "
                "nothing was run or written\n")
        report = self.path("report.txt")
        cases = [(">", None, "", "stdout", "w", said),
                 (">>", "an earlier run\n", "an earlier run\n", "stdout", "a", said),
                 ("2>", None, "", "stderr", "w", ""),
                 ("link to /dev/stdout", "/dev/stdout", "", "stdout", "report", said)]
        for name, before, after, stream, mode, expected in cases:
            with self.subTest(name):
                for path in (self.path(), report):
                    if os.path.lexists(path):
                        os.remove(path)
                if before == "/dev/stdout":
                    os.symlink(before, self.path())
                elif before is not None:
                    with open(self.path(), "w") as f:
                        f.write(before)
                target = report if mode == "report" else self.path()
                with open(target, "w" if mode == "report" else mode) as f:
                    redirect = {"stdout": subprocess.PIPE, "stderr": subprocess.PIPE, stream: f}
                    proc = subprocess.run(pinned(CLOCK) + [GAS], cwd=self.dir, input=b"3\n",
                                          env=ENV, timeout=600, **redirect)
                piped = proc.stderr if stream == "stdout" else proc.stdout
                self.assertEqual(proc.returncode, 1)
                self.assertEqual(piped.decode("latin-1"), expected if stream == "stdout" else "")
                self.assertEqual(read(target), after)

    # A run that fails a write halfway into a block while a second run is started beside
    # it: the second one is held off, so the cut-back finds the file as the first left it.
    def short_write_beside_a_second_run(self):
        whole = 300
        limit = sum(len(b) for b in self.ref_blocks[:whole]) + len(self.ref_blocks[whole]) // 2
        saved = resource.getrlimit(resource.RLIMIT_FSIZE)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, saved[1]))
        try:
            first = Running(self.dir, self.K)
        finally:
            resource.setrlimit(resource.RLIMIT_FSIZE, saved)
        first.read_lines(1)
        for _ in range(3):  # at points of the first run before and after its short write
            self.assertEqual(run_gas(self.dir, "0\n", CLOCK)[0], 1)
            first.read_lines(LINES_READ)
        status, out, err = first.finish()
        self.assertEqual(status, 1)
        self.assertEqual(out, self.ref_out)
        result = read(self.path())
        self.assertNotIn("\0", result)
        self.assertEqual(result, "".join(self.ref_blocks[:whole]))
        self.assertEqual(err, "gas: cannot write result.txt: File too large\n"
                              "gas: %d of %d blocks could not be written to result.txt\n"
                              % (self.K + 1 - whole, self.K + 1))

    def fifo_run(self, k, reader, away=0):
        """A run of k steps with a FIFO as the file: it ends, shows the same console text,
        and says how many blocks it lost. With away, the reader leaves for that many
        console lines in the middle of the run."""
        out_ref = Reference.get(self, k)[0]
        os.mkfifo(self.path())
        if reader is not None:
            reader.start()
        run = Running(self.dir, k)
        if away:
            run.read_lines(1 + 400)
            reader.present.clear()
            self.assertTrue(reader.left.wait(60))
            run.read_lines(away)
            reader.present.set()
        status, out, err = run.finish()
        if reader is not None:
            reader.stop()
        self.assertEqual(status, 1, "not killed by SIGPIPE, and the loss is in the status")
        self.assertEqual(out, out_ref)
        for line in err.splitlines():
            self.assertRegex(line, r"^gas: (cannot write result\.txt( again)?: "
                                   r"(No such device or address|Broken pipe)|"
                                   r"cannot create or empty result\.txt: No such device or address|"
                                   r"result\.txt can be written again; blocks are appended again|"
                                   r"result\.txt keeps failing and working again; from now on "
                                   r"the losses are only counted|"
                                   r"\d+ of \d+ blocks could not be written to result\.txt)$")
        # Two stretches of failures told as they begin and end, the note that later ones
        # are only counted, and the count.
        self.assertLessEqual(len(err.splitlines()), 6, err)
        lost = lost_blocks(err, k + 1)
        self.assertGreaterEqual(lost, 1, err)
        return lost, err

    def fifo_without_reader(self):
        lost, err = self.fifo_run(self.K, None)
        # Nothing is opened before the first block, which finds no reader.
        self.assertEqual(err, "gas: cannot write result.txt: No such device or address\n"
                              "gas: %d of %d blocks could not be written to result.txt\n"
                              % (self.K + 1, self.K + 1))

    # A reader that leaves with blocks unread in the FIFO: those go with the FIFO, and are
    # counted as lost with every block it did not read whole.
    def fifo_with_a_one_shot_reader(self):
        for trial in range(5):
            with self.subTest(trial=trial):
                if os.path.exists(self.path()):
                    os.remove(self.path())
                reader = FifoReader(self.path(), once=True)
                lost, _ = self.fifo_run(self.K, reader)
                self.assertEqual(len(reader.sessions), 1)
                got = reader.sessions[0][0]
                self.assertTrue("".join(self.ref_blocks).startswith(got),
                                "what it read is the run's")
                self.assertGreaterEqual(len(blocks_of(got)) + lost, self.K + 1)

    def fifo_with_a_looping_reader_away_for_a_while(self):
        k = 3000
        # The lines read while the reader is away are more than the console pipe and the
        # test's own read buffer hold, so at least 200 steps are made without a reader.
        away = 1200
        ref_blocks = Reference.get(self, k)[1]
        reader = FifoReader(self.path(), once=False)
        lost, _ = self.fifo_run(k, reader, away=away)
        # Every block that arrives is whole and in run order. A block lost in the middle of
        # its write may have left its first bytes in the FIFO, and they reach the reader
        # before the next block, so a piece may begin with part of a block.
        blocks = []
        for text, _ in reader.sessions:
            for piece in blocks_of(text):
                whole = next((b for b in ref_blocks if piece.endswith(b)), None)
                self.assertIsNotNone(whole, "not a block of the run: %r" % piece[-200:])
                blocks.append(whole)
        indices = block_indices(blocks, ref_blocks)
        self.assertGreater(indices[-1], (1 + 400 + away) // 2, "they arrive again later")
        self.assertGreaterEqual(lost, 200)
        # A block counts as written only once the FIFO shows it taken: never more than the
        # reader got.
        self.assertGreaterEqual(len(blocks) + lost, k + 1)

    def append_only(self, held, cleared_during_run):
        """result.txt holding held with the append-only attribute; returns the run's result.
        Only root may set or clear the attribute (it takes CAP_LINUX_IMMUTABLE), and the
        permission bits do not stand in for it: no mode keeps the owner from emptying a file
        it may write. As anyone else the case is skipped."""
        if os.geteuid() != 0:
            self.skipTest("needs root: only root may set the append-only attribute "
                          "(chattr +a); running as uid %d" % os.geteuid())
        if shutil.which("chattr") is None:
            self.skipTest("chattr is not installed (package e2fsprogs)")
        with open(self.path(), "w") as f:
            f.write(held)
        done = subprocess.run(["chattr", "+a", self.path()], stderr=subprocess.PIPE)
        if done.returncode:
            self.skipTest("chattr +a does not work on this file system: %s"
                          % done.stderr.decode("latin-1").strip())
        self.addCleanup(subprocess.run, ["chattr", "-a", self.path()])
        run = Running(self.dir, self.K)
        if cleared_during_run:
            run.read_lines(1 + LINES_READ)
            subprocess.run(["chattr", "-a", self.path()], check=True)
        status, out, err = run.finish()
        self.assertEqual(out, self.ref_out)
        return status, err, read(self.path())

    # Emptying that fails: no block goes in after what the file holds, and the run fails.
    def file_that_cannot_be_emptied(self):
        status, err, result = self.append_only("old\n", cleared_during_run=False)
        self.assertEqual((status, result), (1, "old\n"))
        self.assertEqual(err, "gas: cannot create or empty result.txt: Operation not permitted\n"
                              "gas: %d of %d blocks could not be written to result.txt\n"
                              % (self.K + 1, self.K + 1))

    def file_that_can_be_emptied_later(self):
        status, err, result = self.append_only("old\n", cleared_during_run=True)
        self.assertEqual(status, 1)
        j = block_indices(blocks_of(result), self.ref_blocks)[0]
        self.assertEqual(result, "".join(self.ref_blocks[j:]), "emptied, then whole blocks")
        self.assertEqual(err, "gas: cannot create or empty result.txt: Operation not permitted\n"
                              "gas: result.txt can be written again; blocks are appended again\n"
                              "gas: %d of %d blocks could not be written to result.txt\n"
                              % (j, self.K + 1))

    def append_only_file_that_is_empty(self):
        status, err, result = self.append_only("", cleared_during_run=False)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(result, "".join(self.ref_blocks))

    # 16 MiB of white space before the count, from a file: read in chunks, not byte by
    # byte, and the file is left just after the number.
    def count_behind_white_space_in_a_file(self):
        spaces = 16 << 20
        with open(self.path("input"), "wb") as f:
            f.write(b" " * spaces + b"%d\nrest" % self.K)
        r, w = small_pipe()
        with open(self.path("input"), "rb") as stdin:
            proc = subprocess.Popen(pinned(CLOCK) + [GAS], cwd=self.dir, stdin=stdin, stdout=w,
                                    stderr=subprocess.PIPE, env=ENV)
            os.close(w)
            with os.fdopen(r, "rb") as out:
                console = out.readline() + out.readline()  # the count has been read by now
                with open("/proc/%d/io" % proc.pid) as io:
                    reads = int(dict(line.split(": ") for line in io)["syscr"])
                console += out.read()
            err = proc.stderr.read()
            proc.stderr.close()
            self.assertEqual((proc.wait(timeout=600), err), (0, b""))
            self.assertEqual(os.lseek(stdin.fileno(), 0, os.SEEK_CUR), spaces + len(b"%d" % self.K))
        self.assertEqual(console.decode("latin-1"), self.ref_out)
        # One byte at a time would be some 16 million reads; 64 KiB chunks make 256, and the
        # loader and the sanitizers' start-up read a few more.
        self.assertLess(reads, 2000)

    # A bad first byte is told at once, while the rest of its line is still to come.
    def bad_count_whose_line_never_ends(self):
        r, w = os.pipe()
        try:
            proc = subprocess.Popen(pinned(CLOCK) + [GAS], cwd=self.dir, stdin=r,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV)
            os.close(r)
            os.write(w, b"x")
            # The pipe stays open with nothing more in it; a program that waited for the
            # rest of the line would never end.
            status = proc.wait(timeout=120)
        finally:
            os.close(w)
        self.assertEqual(status, 1)
        self.assertEqual(proc.stdout.read(), PROMPT.encode())
        self.assertEqual(proc.stderr.read(), b'gas: expected a number of steps, read "x"\n')
        proc.stdout.close()
        proc.stderr.close()
        self.assertFalse(os.path.exists(self.path()))

    # A FIFO reader that holds the FIFO open but never reads: once the FIFO is full the run
    # waits for it, and says so; when the reader closes the FIFO, the block is lost and
    # counted, and the run goes on.
    def fifo_reader_that_never_reads(self):
        k = 200
        os.mkfifo(self.path())
        reader = os.open(self.path(), os.O_RDONLY | os.O_NONBLOCK)
        try:
            run = Running(self.dir, k)
            ready = select.select([run.proc.stderr], [], [], 120)[0]
            self.assertTrue(ready, "the run waits without a word")
            self.assertEqual(run.proc.stderr.readline().decode("latin-1"),
                             "gas: result.txt is full and its reader takes nothing: the run "
                             "waits until it reads or closes it\n")
        finally:
            os.close(reader)
        status, out, err = run.finish()
        self.assertEqual(status, 1)
        self.assertEqual(out, Reference.get(self, k)[0])
        self.assertEqual(err.splitlines()[0], "gas: cannot write result.txt: Broken pipe")
        self.assertRegex(err.splitlines()[-1],
                         r"^gas: \d+ of %d blocks could not be written to result\.txt$" % (k + 1))
        self.assertEqual(len(err.splitlines()), 2, err)

    # The working directory removed before the run: no file can be made in it, and the
    # message says why.
    def working_directory_removed(self):
        gone = os.path.join(self.dir, "gone")
        os.mkdir(gone)
        script = 'cd "$1" && rmdir "$1" && shift && exec "$@"'
        proc = subprocess.run(["sh", "-c", script, "sh", gone] + pinned(CLOCK) + [GAS],
                              input=b"2\n", stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env=ENV, timeout=600)
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(proc.stdout.decode("latin-1"), Reference.get(self, 2)[0])
        self.assertEqual(proc.stderr.decode("latin-1"),
                         "gas: cannot create or empty result.txt: the working directory was "
                         "removed\n"
                         "gas: 3 of 3 blocks could not be written to result.txt\n")

    def with_shim(self, *settings, clock=True, **popen):
        """Runs 6 steps with the failing library preloaded; returns (status, out, err)."""
        self.assertTrue(SHIM and os.path.exists(SHIM), "set GAS_SHIM to the built library")
        preload = FAKETIME_LIB + ":" + SHIM if clock else SHIM
        argv = (pinned(CLOCK) if clock else ["env"]) + ["LD_PRELOAD=" + preload] + list(settings)
        argv.append(GAS)
        proc = subprocess.run(argv, cwd=self.dir, input=b"6\n", stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=ENV, timeout=600, **popen)
        return proc.returncode, proc.stdout.decode("latin-1"), proc.stderr.decode("latin-1")

    # A close that fails after the whole block was written: the block is counted as lost,
    # but nothing is cut by name, so the block that did arrive stays, and the next block
    # takes the file as the run's.
    def close_that_fails(self):
        out_ref, blocks = Reference.get(self, 6)
        # The look for other writers before the run, the emptying, block 0, block 1.
        status, out, err = self.with_shim("GAS_FAIL_CLOSE=4")
        self.assertEqual((status, out), (1, out_ref))
        self.assertEqual(read(self.path()), "".join(blocks))
        self.assertEqual(err, "gas: cannot write result.txt: Input/output error (on closing it: "
                              "the block may or may not be in the file)\n"
                              "gas: result.txt can be written again; blocks are appended again\n"
                              "gas: 1 of 7 blocks could not be written to result.txt\n")

    # Standard output closed and /dev/null not there to hold its place: said, and still no
    # console text lands in the file. On the real clock: faketime's library would take the
    # free descriptor before the program starts.
    def dev_null_that_cannot_be_opened(self):
        status, out, err = self.with_shim("GAS_FAIL_DEVNULL=1", clock=False,
                                          preexec_fn=lambda: os.close(1))
        self.assertEqual((status, out), (1, ""))
        self.assertEqual(err, "gas: cannot hold a closed standard descriptor open on /dev/null: "
                              "No such file or directory\n"
                              "gas: cannot write to standard output: it is closed\n")
        result = read(self.path())
        self.assertEqual(result.count("\n"), 7 * BLOCK_LINES)
        self.assertEqual(oracle.run(oracle.initial_state(result), 6)[1], result)

    # Standard input closed as well, with /dev/null not there: the count cannot be read, and
    # the message says that standard input is closed.
    def closed_input_and_no_dev_null(self):
        status, out, err = self.with_shim("GAS_FAIL_DEVNULL=1", clock=False,
                                          preexec_fn=lambda: os.close(0))
        self.assertEqual((status, out), (1, PROMPT))
        self.assertEqual(err, "gas: cannot hold a closed standard descriptor open on /dev/null: "
                              "No such file or directory\n"
                              "gas: cannot read the number of steps: standard input is closed\n")
        self.assertFalse(os.path.exists(self.path()))

    # A file system without locks: the run goes on, and says so once.
    def directory_that_cannot_be_locked(self):
        out_ref, blocks = Reference.get(self, 6)
        status, out, err = self.with_shim("GAS_FAIL_FLOCK=1")
        self.assertEqual((status, out), (0, out_ref))
        self.assertEqual(err, "gas: cannot lock this directory against a second run: "
                              "No locks available; going on without the lock\n")
        self.assertEqual(read(self.path()), "".join(blocks))

    # The report teed or piped into result.txt: the program that holds the file open for
    # writing is named and the run refused before anything is written. The run starts only
    # once that program has the file open: its count comes through a FIFO that the test
    # writes then. (One that opens the file later is found by the next block, below.)
    def report_teed_into_the_file(self):
        forms = [("gas < count | tee result.txt > /dev/null", "tee"),
                 ("gas < count | tee -a result.txt > /dev/null", "tee"),
                 ("gas < count | cat > result.txt", "cat"),
                 ("gas > >(tee result.txt > /dev/null) < count", "tee")]
        env = dict(ENV, GAS_BIN=GAS, GAS_CLOCK_LIB=FAKETIME_LIB)
        os.mkfifo(self.path("count"))
        for form, writer in forms:
            with self.subTest(form):
                if os.path.exists(self.path()):
                    os.remove(self.path())
                command = form.replace("gas", 'env LD_PRELOAD="$GAS_CLOCK_LIB" FAKETIME="%s" '
                                              '"$GAS_BIN" 2> err' % CLOCK, 1)
                script = "%s; status=${PIPESTATUS[0]}; wait; exit $status" % command
                proc = subprocess.Popen(["bash", "-c", script], cwd=self.dir, env=env)
                while not os.path.exists(self.path()):  # made by the writer's open
                    self.assertIsNone(proc.poll(), "the pipeline ended before its writer")
                    select.select([], [], [], 0.001)
                with open(self.path("count"), "w") as count:
                    count.write("%d\n" % self.K)
                self.assertEqual(proc.wait(timeout=600), 1)
                self.assertRegex(read(self.path("err")),
                                 r"^gas: result\.txt is open for writing in %s \(process \d+\): "
                                 r"nothing was run or written\n$" % writer)
                self.assertEqual(read(self.path()), "")

    # The report piped into result.txt by a writer that opens the file only after the run
    # has printed everything: the run waits for its console text to be taken before its last
    # look at the file, and a writer that opens the file before it reads (tee, the shell's
    # `> result.txt`) is found then. Here the test is that writer: it opens the file only
    # once the whole console text waits in the pipe, as tee emptying it or appending to it.
    def report_read_by_a_writer_that_opens_the_file_late(self):
        for k in (1, 300):
            out_ref, _ = Reference.get(self, k)
            for mode in ("w", "a"):
                with self.subTest(steps=k, mode=mode):
                    if os.path.exists(self.path()):
                        os.remove(self.path())
                    r, w = os.pipe()
                    proc = subprocess.Popen(pinned(CLOCK) + [GAS], cwd=self.dir,
                                            stdin=subprocess.PIPE, stdout=w,
                                            stderr=subprocess.PIPE, env=ENV)
                    os.close(w)
                    proc.stdin.write(b"%d\n" % k)
                    proc.stdin.close()
                    waiting = bytearray(4)
                    while True:
                        fcntl.ioctl(r, termios.FIONREAD, waiting)
                        if int.from_bytes(waiting, sys.byteorder) >= len(out_ref):
                            break
                        self.assertIsNone(proc.poll(), "the run ended before it printed all")
                        select.select([], [], [], 0.001)
                    with open(self.path(), mode + "b") as writer:
                        text = b""
                        while True:
                            chunk = os.read(r, 65536)
                            if not chunk:
                                break
                            text += chunk
                            writer.write(chunk)
                            writer.flush()
                    os.close(r)
                    err = proc.stderr.read().decode("latin-1")
                    proc.stderr.close()
                    self.assertEqual(proc.wait(timeout=600), 1, err)
                    self.assertEqual(text.decode("latin-1"), out_ref)
                    self.assertRegex(err, r"^gas: result\.txt (was written, cut or emptied by "
                                          r"another program during the run: it does not hold "
                                          r"exactly the run's blocks|is open for writing in "
                                          r"python[\d.]* \(process %d\): it may not hold "
                                          r"exactly the run's blocks)\n$" % os.getpid())

    # The report teed or piped into result.txt in each of the usual forms, at whatever
    # moment the writer happens to open the file: never status 0 unless the file is the run.
    def report_piped_into_the_file_in_every_form(self):
        forms = ["gas | tee result.txt > /dev/null", "gas | tee -a result.txt > /dev/null",
                 "gas | cat > result.txt", "gas > >(cat > result.txt)",
                 "gas > >(tee result.txt > /dev/null)"]
        env = dict(ENV, GAS_BIN=GAS, GAS_CLOCK_LIB=FAKETIME_LIB)
        for k in (1, 300):
            for form in forms:
                with self.subTest(form, steps=k):
                    if os.path.exists(self.path()):
                        os.remove(self.path())
                    command = form.replace("gas", 'echo %d | env LD_PRELOAD="$GAS_CLOCK_LIB" '
                                                  'FAKETIME="%s" "$GAS_BIN" 2> err' % (k, CLOCK), 1)
                    script = "%s; status=${PIPESTATUS[1]}; wait; exit $status" % command
                    status = subprocess.run(["bash", "-c", script], cwd=self.dir, env=env,
                                            timeout=600).returncode
                    result = read(self.path())
                    err = read(self.path("err"))
                    if status == 0:
                        self.assertEqual(oracle.run(oracle.initial_state(result), k)[1], result)
                    else:
                        self.assertEqual(status, 1)
                        self.assertRegex(err, r"^gas: result\.txt (is open for writing in|was) ")

    # Another program writes, cuts or empties the file while the run goes on: the next block
    # finds it, the run says so once and its status is 1. An emptied file takes whole
    # blocks from there on; after anyone else's bytes no block goes in.
    def another_writer_during_the_run(self):
        reference = "".join(self.ref_blocks)
        elsewhere = os.path.join(self.dir, "elsewhere")
        os.mkdir(elsewhere)
        emptied = ("gas: result.txt was emptied by another program during the run: it holds "
                   "the blocks from here on\n")
        foreign = ("gas: result.txt was written or cut by another program during the run: "
                   "no more blocks go into it\n")

        def empty():
            os.truncate(self.path(), 0)

        def cut():
            os.truncate(self.path(), 1000)

        def append():
            with open(self.path(), "a") as f:
                f.write("a note\n")

        def report_of_another_run():
            # As `gas > ../d1/result.txt` from another directory: emptied by the shell, and
            # the other run, seeing this run's lock on its standard output, writes nothing.
            with open(self.path(), "w") as f:
                proc = subprocess.run(pinned(CLOCK) + [GAS], cwd=elsewhere, input=b"3\n",
                                      stdout=f, stderr=subprocess.PIPE, env=ENV, timeout=600)
            self.assertEqual((proc.returncode, proc.stderr.decode()),
                             (1, "gas: standard output is the result.txt of another run "
                                 "(process %d): nothing was run or written\n" % run.proc.pid))

        late = []

        def late_tee():
            # As a `tee result.txt` that opens the file after the run has looked, and has
            # written nothing yet: emptied, and still open for writing.
            late.append(open(self.path(), "w"))

        by_the_test = (r"^gas: result\.txt was emptied by python[\d.]* \(process %d\) during "
                       r"the run: no more blocks go into it\n" % os.getpid())
        cases = [("emptied", empty, emptied), ("cut to 1000 bytes", cut, foreign),
                 ("a late tee", late_tee, by_the_test),
                 ("a line appended", append, foreign),
                 ("another run's report", report_of_another_run, emptied)]
        for name, act, said in cases:
            with self.subTest(name):
                if os.path.exists(self.path()):
                    os.remove(self.path())
                run = Running(self.dir, self.K)
                run.read_lines(1 + LINES_READ)
                run.wait_blocked()
                before = os.path.getsize(self.path())
                act()
                after = read(self.path())
                status, out, err = run.finish()
                for f in late:
                    f.close()
                self.assertEqual(out, self.ref_out)
                self.assertEqual(status, 1)
                if act is late_tee:
                    self.assertRegex(err, said)
                    self.assertEqual(read(self.path()), "")
                    continue
                self.assertTrue(err.startswith(said), err)
                result = read(self.path())
                if said is emptied:
                    self.assertEqual(err, said)
                    j = block_indices(blocks_of(result), self.ref_blocks)[0]
                    self.assertEqual(result, "".join(self.ref_blocks[j:]))
                else:
                    # Nothing after what the other program left.
                    self.assertEqual(result, after)
                    self.assertEqual(lost_blocks(err, self.K + 1),
                                     self.K + 1 - len(blocks_of(reference[:before])))
                    self.assertEqual(len(err.splitlines()), 2, err)

    # A removed result.txt is made anew by a second run that reaches the name, through a
    # symbolic link from another directory or in the same directory of mode 0300 (which has
    # no lock of its own): the second run writes its file undisturbed, and the first one,
    # finding that another file has the name, puts no block into it.
    def removed_file_taken_by_a_second_run(self):
        second_clock = "2026-03-03 03:03:03"
        second_out, second_blocks = Reference.get(self, 5, second_clock)
        for shape in ["symbolic link", "0300 directory"]:
            with self.subTest(shape):
                user = None
                if shape == "0300 directory":
                    binary, work = self.unprivileged_directory("0300")
                    user = UNPRIVILEGED
                    os.chmod(work, 0o300)
                    second_dir = work
                else:
                    binary, work = GAS, os.path.join(self.dir, "symbolic")
                    os.mkdir(work)
                    second_dir = os.path.join(self.dir, "linked")
                    os.mkdir(second_dir)
                    os.symlink(os.path.join(work, "result.txt"),
                               os.path.join(second_dir, "result.txt"))
                target = os.path.join(work, "result.txt")
                first = Running(work, self.K, user=user, binary=binary)
                first.read_lines(1 + LINES_READ)
                first.wait_blocked()
                os.remove(target)
                second = Running(second_dir, 5, clock=second_clock, user=user, binary=binary)
                self.assertEqual(second.finish(), (0, second_out, ""))
                status, out, err = first.finish()
                self.assertEqual(out, self.ref_out)
                self.assertEqual(status, 1)
                self.assertEqual(err.splitlines()[0],
                                 "gas: result.txt was replaced during the run: no more blocks "
                                 "go into the file that has its name now")
                self.assertGreater(lost_blocks(err, self.K + 1), 0)
                self.assertEqual(read(target), "".join(second_blocks))

    # Every way a block is written, with a write that stops halfway into it and a cut-back
    # that fails or cannot see the file: no block ever follows the torn bytes, and the tally
    # counts every state that is not in the file.
    def torn_write_on_every_path(self):
        out_ref, blocks = Reference.get(self, 6)
        torn = ("gas: cannot write result.txt: No space left on device (and it could not be "
                "cut back: the file may end in a partial block)\n")
        full = "gas: cannot write result.txt: No space left on device\n"
        again = "gas: result.txt can be written again; blocks are appended again\n"
        not_emptied = "gas: cannot create or empty result.txt: Operation not permitted\n"
        cases = [
            # name, settings, what the file held before, blocks in the file, standard error
            ("cut-back fails twice", ["GAS_FAIL_WRITE=3", "GAS_FAIL_TRUNCATE=2"], None,
             blocks[:2] + blocks[4:], torn + again + "gas: 2 of 7 blocks could not be "
                                                     "written to result.txt\n"),
            ("the file's length cannot be learnt",
             ["GAS_FAIL_WRITE=3", "GAS_FAIL_FSTAT_AFTER_SHORT=1"], None,
             blocks[:2] + blocks[3:], torn + again + "gas: 1 of 7 blocks could not be "
                                                     "written to result.txt\n"),
            ("the file's offset cannot be learnt", ["GAS_FAIL_WRITE=3", "GAS_FAIL_LSEEK=1"],
             None, blocks[:2] + blocks[3:], full + again + "gas: 1 of 7 blocks could not be "
                                                           "written to result.txt\n"),
            ("first block after a file that could not be emptied",
             ["GAS_FAIL_EMPTY=1", "GAS_FAIL_WRITE=1", "GAS_FAIL_TRUNCATE=1"], "old\n",
             blocks[1:], not_emptied + torn + again + "gas: 1 of 7 blocks could not be "
                                                      "written to result.txt\n"),
        ]
        for name, settings, before, kept, said in cases:
            with self.subTest(name):
                if os.path.exists(self.path()):
                    os.remove(self.path())
                if before is not None:
                    with open(self.path(), "w") as f:
                        f.write(before)
                status, out, err = self.with_shim(*settings)
                self.assertEqual((status, out), (1, out_ref))
                self.assertEqual(read(self.path()), "".join(kept))
                self.assertEqual(err, said)

    # Another program appends to the file, cuts or empties it just after a block has looked
    # at it and before its write, made to happen there by the preloaded library: the block
    # lands after the other program's bytes and is cut off again, and no block follows; in
    # a file emptied there, the block is alone at its start, and whole blocks go on.
    def intruder_between_the_check_and_the_write(self):
        out_ref, blocks = Reference.get(self, 6)
        foreign = ("gas: result.txt was written or cut by another program during the run: "
                   "no more blocks go into it\n")
        emptied = ("gas: result.txt was emptied by another program during the run: it holds "
                   "the blocks from here on\n")
        cases = [
            # name, settings, the file at the end, standard error
            ("a line appended before the third block", ["GAS_APPEND_BEFORE_WRITE=3"],
             "".join(blocks[:2]) + "INTRUDER\n",
             foreign + "gas: 5 of 7 blocks could not be written to result.txt\n"),
            ("a line appended before the first block", ["GAS_APPEND_BEFORE_WRITE=1"],
             "INTRUDER\n", foreign + "gas: 7 of 7 blocks could not be written to result.txt\n"),
            ("cut to 1000 bytes before the third block", ["GAS_CUT_BEFORE_WRITE=3"],
             "".join(blocks[:2])[:1000],
             foreign + "gas: 5 of 7 blocks could not be written to result.txt\n"),
            ("a line appended, the offset not to be learnt",
             ["GAS_APPEND_BEFORE_WRITE=3", "GAS_FAIL_LSEEK=1"], "".join(blocks[:2]) +
             "INTRUDER\n" + blocks[2],
             "gas: result.txt was written or cut by another program during the run: no more "
             "blocks go into it, and the block that went in after its bytes could not be cut "
             "off\ngas: 5 of 7 blocks could not be written to result.txt\n"),
            ("emptied before the third block", ["GAS_EMPTY_BEFORE_WRITE=3"],
             "".join(blocks[2:]), emptied),
        ]
        for name, settings, kept, said in cases:
            with self.subTest(name):
                if os.path.exists(self.path()):
                    os.remove(self.path())
                status, out, err = self.with_shim(*settings)
                self.assertEqual((status, out, err), (1, out_ref, said))
                self.assertEqual(read(self.path()), kept)

    # A reader waiting on the FIFO before the run starts, as `cat result.txt` does: nothing
    # opens the FIFO before the first block, so the reader gets at least that block before
    # the end of its input; each block opens and closes the FIFO, so it ends there or a few
    # blocks later, and the run counts as written no block that the reader did not get.
    def fifo_reader_waiting_before_the_run(self):
        k = 300
        out_ref, blocks = Reference.get(self, k)
        os.mkfifo(self.path())
        for trial in range(10):
            with self.subTest(trial=trial):
                with open(self.path("got"), "wb") as got:
                    reader = subprocess.Popen(["cat", self.path()], stdout=got)
                    try:
                        wait_in_call(reader.pid, ["openat"], "the reader to wait in its open")
                        status, out, err = run_gas(self.dir, "%d\n" % k, CLOCK)
                        reader.wait(timeout=60)
                    finally:
                        if reader.poll() is None:
                            reader.kill()
                            reader.wait()
                self.assertEqual((status, out), (1, out_ref))
                received = blocks_of(read(self.path("got")))
                self.assertGreaterEqual(len(received), 1, err)
                self.assertEqual(read(self.path("got")), "".join(blocks[:len(received)]))
                self.assertGreaterEqual(len(received) + lost_blocks(err, k + 1), k + 1, err)

    # The usual wrapper that serialises runs holds the lock for this one, on the directory
    # or on the file, passed down or kept by flock itself: not another run.
    def run_under_flock(self):
        out_ref, blocks = Reference.get(self, 6)
        if shutil.which("flock") is None:
            self.skipTest("flock is not installed")
        for wrapper in [["flock", "-x", "."], ["flock", "-x", "result.txt"],
                        ["flock", "-o", "-x", "result.txt"]]:
            with self.subTest(" ".join(wrapper)):
                proc = subprocess.run(wrapper + pinned(CLOCK) + [GAS], cwd=self.dir,
                                      input=b"6\n", stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, env=ENV, timeout=600)
                self.assertEqual((proc.returncode, proc.stderr.decode()), (0, ""))
                self.assertEqual(proc.stdout.decode("latin-1"), out_ref)
                self.assertEqual(read(self.path()), "".join(blocks))

    # The working directory removed in the middle of a run: said once, with the reason that
    # no new file can be made.
    def working_directory_removed_during_the_run(self):
        work = os.path.join(self.dir, "work")
        os.mkdir(work)
        run = Running(work, self.K)
        run.read_lines(1 + LINES_READ)
        run.wait_blocked()  # else a block may make the file anew between rmtree's steps
        shutil.rmtree(work)
        status, out, err = run.finish()
        self.assertEqual((status, out), (1, self.ref_out))
        lines = err.splitlines()
        self.assertEqual(lines[0], "gas: result.txt was removed during the run, and no new one "
                                   "can be made: the working directory was removed")
        self.assertGreater(lost_blocks(err, self.K + 1), 0)
        self.assertEqual(len(lines), 2, err)

    # Too few descriptors to open the file for its first block: said, and no empty file is
    # left behind.
    def too_few_descriptors(self):
        def limit():
            resource.setrlimit(resource.RLIMIT_NOFILE, (5, 5))
        # The leak checker of a sanitized build needs descriptors of its own at the end.
        env = dict(ENV, ASAN_OPTIONS="verify_asan_link_order=0:detect_leaks=0")
        proc = subprocess.run([GAS], cwd=self.dir, input=b"3\n", stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=env, timeout=600, preexec_fn=limit)
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(proc.stderr.decode(), "gas: cannot create or empty result.txt: Too many "
                                               "open files\n"
                                               "gas: 4 of 4 blocks could not be written to "
                                               "result.txt\n")
        self.assertFalse(os.path.exists(self.path()))

    # A stack of 64 KiB is enough: nothing large lives on it.
    def small_stack(self):
        out_ref, blocks = Reference.get(self, 6)

        def limit():
            resource.setrlimit(resource.RLIMIT_STACK, (64 << 10, resource.RLIM_INFINITY))
        self.assertEqual(run_gas(self.dir, "6\n", CLOCK, preexec_fn=limit), (0, out_ref, ""))
        self.assertEqual(read(self.path()), "".join(blocks))

    CASES = [
        second_run_refused,
        lock_held_by_another_program,
        linked_file_of_a_running_run_refused,
        file_taken_while_the_count_is_typed,
        directory_that_cannot_be_read,
        report_into_the_file,
        fifo_reader_that_never_reads,
        working_directory_removed,
        closed_input_and_no_dev_null,
        short_write_beside_a_second_run,
        fifo_without_reader,
        fifo_with_a_one_shot_reader,
        fifo_with_a_looping_reader_away_for_a_while,
        file_that_cannot_be_emptied,
        file_that_can_be_emptied_later,
        append_only_file_that_is_empty,
        count_behind_white_space_in_a_file,
        bad_count_whose_line_never_ends,
        close_that_fails,
        dev_null_that_cannot_be_opened,
        directory_that_cannot_be_locked,
        report_teed_into_the_file,
        report_read_by_a_writer_that_opens_the_file_late,
        report_piped_into_the_file_in_every_form,
        another_writer_during_the_run,
        removed_file_taken_by_a_second_run,
        torn_write_on_every_path,
        intruder_between_the_check_and_the_write,
        fifo_reader_waiting_before_the_run,
        run_under_flock,
        working_directory_removed_during_the_run,
        too_few_descriptors,
        small_stack,
    ]


def make_test(case):
    def test(self):
        case(self)
    test.__name__ = "test_" + case.__name__
    return test


for _case in SharedUse.CASES:
    setattr(SharedUse, "test_" + _case.__name__, make_test(_case))


if __name__ == "__main__":
    unittest.main(verbosity=2)
