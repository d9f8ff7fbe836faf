"""Whole-program tests: the built executable, run in a fresh directory with the clock
pinned by faketime, checked against the independent re-computation in oracle.py."""

import array
import contextlib
import os
import fcntl
import pty
import select
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import tty
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import oracle  # noqa: E402

GAS = os.environ.get("GAS_BIN", "")
HERE = os.path.dirname(os.path.abspath(__file__))
GOLDEN = os.path.join(HERE, "..", "golden")
PROMPT = "Enter number of steps\n"
CLOSING = "Hello world!\n"
BLOCK_LINES = 101

# faketime's library is preloaded; a sanitizer runtime would otherwise insist on coming first.
ENV = dict(os.environ, ASAN_OPTIONS="verify_asan_link_order=0:detect_leaks=1")

# The clock is pinned by preloading faketime's library straight into the program. The
# faketime launcher would fork and wait, so that signals meant for the program reach the
# launcher, and it names a semaphore after its own process id: one left behind by a
# launcher that was killed makes a later launcher with the same id refuse to start.
# CMake finds the library when it configures the tests and hands its path over.
FAKETIME_LIB = os.environ.get("GAS_FAKETIME_LIB", "")


def pinned(clock):
    """The command prefix that runs a program with the clock frozen at clock."""
    if not os.path.isfile(FAKETIME_LIB):
        raise AssertionError("GAS_FAKETIME_LIB=%r is not faketime's library: run the tests "
                             "with ctest, which sets it to the libfaketime.so.1 that CMake "
                             "found" % FAKETIME_LIB)
    return ["env", "LD_PRELOAD=" + FAKETIME_LIB, "FAKETIME=" + clock]


def run_gas(cwd, stdin, clock="2026-01-01 00:00:00", stdout=None, preexec_fn=None,
            binary=GAS):
    """Runs the program in cwd with the clock frozen at clock; returns (status, out, err)."""
    out_target = subprocess.PIPE if stdout is None else stdout
    proc = subprocess.run(pinned(clock) + [binary], cwd=cwd, input=stdin.encode("latin-1"),
                          stdout=out_target, stderr=subprocess.PIPE, env=ENV,
                          preexec_fn=preexec_fn, timeout=600)
    out = proc.stdout.decode("latin-1") if stdout is None else None
    return proc.returncode, out, proc.stderr.decode("latin-1")


def small_pipe():
    """A pipe that holds one page, so that the writer blocks soon after the reader stops."""
    r, w = os.pipe()
    fcntl.fcntl(w, fcntl.F_SETPIPE_SZ, 4096)
    return r, w


def read(path):
    with open(path, "r", encoding="latin-1", newline="") as f:
        return f.read()


def wait_until(condition, what, timeout=300):
    """Polls condition until it holds; the timeout only ends a wait for something that
    never comes, long enough for the slowest machine."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("waited %d s for %s" % (timeout, what))
        select.select([], [], [], 0.001)


# The numbers of the system calls the tests wait for a program to be held in, by machine.
SYSTEM_CALLS = {"x86_64": {"write": 1, "poll": 7, "openat": 257},
                "aarch64": {"write": 64, "ppoll": 73, "openat": 56}}.get(os.uname().machine, {})


def system_call(pid):
    """The number and arguments of the system call that process pid waits in, as text, or
    None once it has ended or where the system does not show it."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            if f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X"):
                return None
        with open("/proc/%d/syscall" % pid) as f:
            return f.read().split()
    except OSError:
        return None


def wait_in_call(pid, names, what, first_argument=None):
    """Waits until process pid is held in one of the system calls names (with its first
    argument first_argument, when given). Where the system does not show the call a process
    is in, goes on at once: the caller's checks must then hold without the wait."""
    numbers = [str(SYSTEM_CALLS[n]) for n in names if n in SYSTEM_CALLS]
    if not numbers or system_call(pid) is None:
        return

    def held():
        call = system_call(pid)
        if call is None:  # the process has ended: nothing to wait for
            return True
        return call[0] in numbers and (first_argument is None or
                                       (len(call) > 1 and call[1] == first_argument))
    wait_until(held, what)


# Whether the permission bits hold for this process: root, or a user with the capability
# to override them, may write into a directory of mode 0555 all the same.
def _permission_bits_bind():
    probe = tempfile.mkdtemp(prefix="gas-probe-")
    try:
        os.chmod(probe, 0o555)
        try:
            with open(os.path.join(probe, "file"), "w"):
                return False
        except PermissionError:
            return True
    finally:
        os.chmod(probe, 0o700)
        shutil.rmtree(probe, True)


# The user the cases that need the permission bits run the program as: nobody, where they
# do not hold for this process; this process's own user otherwise (None).
NOBODY = 65534
UNPRIVILEGED = None if _permission_bits_bind() else NOBODY


def remove_tree(path):
    """Removes path and everything in it, whatever modes a case left its directories in."""
    def allow(directory):
        try:
            os.chmod(directory, 0o700)
            entries = list(os.scandir(directory))
        except OSError:
            return
        for entry in entries:
            if entry.is_dir(follow_symlinks=False):
                allow(entry.path)
    if os.path.isdir(path) and not os.path.islink(path):
        allow(path)
    shutil.rmtree(path, True)


class ProgramTest(unittest.TestCase):
    def setUp(self):
        self.assertTrue(GAS and os.path.exists(GAS), "set GAS_BIN to the built program")
        self.dir = tempfile.mkdtemp(prefix="gas-program-")
        self.addCleanup(remove_tree, self.dir)
        self.binary = None

    def unprivileged_directory(self, name):
        """A new directory in the case's own for a run as UNPRIVILEGED, owned by the user
        the program runs as, and (for a run as nobody) the program copied where that user
        can reach it; returns (the program, the directory)."""
        if UNPRIVILEGED is not None:
            os.chmod(self.dir, 0o755)
            if self.binary is None:
                self.binary = os.path.join(self.dir, "gas")
                shutil.copy(GAS, self.binary)
                os.chmod(self.binary, 0o755)
        work = os.path.join(self.dir, name)
        os.mkdir(work)
        if UNPRIVILEGED is not None:
            try:
                os.chown(work, UNPRIVILEGED, UNPRIVILEGED)
            except PermissionError:
                self.skipTest("needs root: the permission bits do not hold for uid %d, which "
                              "cannot run the program as another user either"
                              % os.geteuid())
        return self.binary or GAS, work

    def path(self, name="result.txt"):
        return os.path.join(self.dir, name)

    def undisturbed(self, k, clock):
        """Console text and file of a run with nothing in its way, in a directory of its own."""
        other = tempfile.mkdtemp(prefix="gas-program-")
        try:
            status, out, err = run_gas(other, "%d\n" % k, clock)
            self.assertEqual((status, err), (0, ""))
            return out, read(os.path.join(other, "result.txt"))
        finally:
            remove_tree(other)


class Agreement(ProgramTest):
    def test_every_byte_follows_the_rules(self):
        cases = [("2026-01-01 00:00:00", 0), ("2026-01-01 00:00:00", 1),
                 ("2001-09-09 01:46:40", 7), ("1999-12-31 23:59:59", 25),
                 ("2030-06-15 12:00:00", 60), ("2038-01-19 03:14:08", 120),
                 ("2106-02-07 06:28:16", 30)]
        for clock, k in cases:
            with self.subTest(clock=clock, k=k):
                status, out, err = run_gas(self.dir, "%d\n" % k, clock)
                self.assertEqual((status, err), (0, ""))
                result = read(self.path())
                console, file_text = oracle.run(oracle.initial_state(result), k)
                self.assertEqual(out, PROMPT + console + CLOSING)
                self.assertEqual(result, file_text)
                self.assertEqual(result.count("\n"), (k + 1) * BLOCK_LINES)

    def test_golden_run(self):
        status, out, err = run_gas(self.dir, "3\n", "2026-01-01 00:00:00")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, read(os.path.join(GOLDEN, "console.txt")))
        self.assertEqual(read(self.path()), read(os.path.join(GOLDEN, "result.txt")))

    def test_same_second_same_state_and_other_seconds_differ(self):
        first = self.undisturbed(0, "2026-03-01 10:00:00")[1]
        self.assertEqual(self.undisturbed(0, "2026-03-01 10:00:00")[1], first)
        self.assertNotEqual(self.undisturbed(0, "2026-03-01 10:00:01")[1], first)


class StepCount(ProgramTest):
    def test_requests_that_run_no_steps(self):
        for text in ["0\n", "-5\n", "-2147483649\n", "  +0x"]:
            with self.subTest(input=text):
                with open(self.path(), "w") as f:
                    f.write("an earlier run\n")
                status, out, err = run_gas(self.dir, text)
                self.assertEqual((status, out, err), (0, PROMPT + CLOSING, ""))
                result = read(self.path())
                self.assertEqual(result.count("\n"), BLOCK_LINES)
                self.assertNotIn("earlier", result)

    def test_reading_stops_where_the_number_ends(self):
        for text, k in [("3abc", 3), ("  \n 2 7\n", 2), ("+1.9", 1)]:
            with self.subTest(input=text):
                status, out, err = run_gas(self.dir, text)
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(out.count("\n"), 2 + 2 * k)
                self.assertEqual(read(self.path()).count("\n"), (k + 1) * BLOCK_LINES)

    def test_bad_input_leaves_the_last_run_alone(self):
        cases = [("", "standard input ended"), ("   \n\t", "standard input ended"),
                 ("abc\n", 'read "abc"'), ("-\n", 'read "-"'), ("+ 4", 'read "+ 4"'),
                 ("\x00\xff9", r'read "\x00\xff9"'), ("x" * 500, 'read "xxxx')]
        for text, said in cases:
            for earlier in [None, "an earlier run\n"]:
                with self.subTest(input=text[:20], earlier=earlier):
                    if os.path.exists(self.path()):
                        os.remove(self.path())
                    if earlier is not None:
                        with open(self.path(), "w") as f:
                            f.write(earlier)
                    status, out, err = run_gas(self.dir, text)
                    # What the program said tells why, should a run end before its prompt.
                    self.assertEqual((status, out), (1, PROMPT), err)
                    self.assertIn("expected a number of steps", err)
                    self.assertIn(said, err)
                    self.assertEqual(err.count("\n"), 1)
                    if earlier is None:
                        self.assertFalse(os.path.exists(self.path()))
                    else:
                        self.assertEqual(read(self.path()), earlier)


class Terminal(ProgramTest):
    """The count typed at a terminal, a pseudo-terminal here, with a shell that reads the
    next line after the run, as an interactive shell would."""

    def read_until(self, master, seen, text):
        """Reads the terminal's master side into seen until text is there."""
        while text not in seen:
            ready = select.select([master], [], [], 120)[0]
            self.assertTrue(ready, "waited for %r after %r" % (text, bytes(seen)))
            try:
                chunk = os.read(master, 4096)
            except OSError:  # the terminal is gone: every process has closed it
                chunk = b""
            self.assertTrue(chunk, "ended before %r: %r" % (text, bytes(seen)))
            seen.extend(chunk)

    @contextlib.contextmanager
    def raw_terminal(self, command):
        """Runs command on a pseudo-terminal in raw mode, which hands out every key as it
        comes and sends Enter as a carriage return; yields (proc, master) and ends the
        process if it is still running afterwards."""
        master, slave = pty.openpty()
        tty.setraw(slave)
        proc = subprocess.Popen(command, cwd=self.dir, stdin=slave, stdout=slave,
                                stderr=slave, env=ENV, start_new_session=True)
        os.close(slave)
        try:
            yield proc, master
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            os.close(master)

    def test_the_rest_of_the_typed_line_is_not_left_for_the_shell(self):
        master, slave = pty.openpty()
        script = '"$0"; IFS= read -r rest; printf "left for the shell: [%s]\\n" "$rest"'
        proc = subprocess.Popen(["sh", "-c", script, GAS], cwd=self.dir, stdin=slave,
                                stdout=slave, stderr=slave, env=ENV, start_new_session=True)
        os.close(slave)
        seen = bytearray()
        try:
            self.read_until(master, seen, PROMPT.encode().rstrip())
            os.write(master, b"3 echo X\n")
            self.read_until(master, seen, CLOSING.encode().rstrip())
            os.write(master, b"next\n")
            self.read_until(master, seen, b"]")
        finally:
            os.close(master)
        self.assertEqual(proc.wait(timeout=60), 0)
        self.assertIn(b"left for the shell: [next]", seen)
        self.assertEqual(read(self.path()).count("\n"), 4 * BLOCK_LINES)


    def test_enter_in_raw_mode_ends_the_count(self):
        # A terminal in raw mode sends Enter as a carriage return and hands out every key
        # as it comes: the run starts at once, waiting for no further key.
        with self.raw_terminal(pinned("2026-01-01 00:00:00") + [GAS]) as (proc, master):
            seen = bytearray()
            os.write(master, b"3\r")
            self.read_until(master, seen, CLOSING.encode().rstrip())
            self.assertEqual(proc.wait(timeout=60), 0)
        self.assertEqual(read(self.path()).count("\n"), 4 * BLOCK_LINES)

    def test_a_wrong_first_key_in_raw_mode_is_told_as_it_arrives(self):
        # A raw terminal hands out every key as it comes: the message for a key that
        # cannot begin a count comes before Enter, which only then ends the line.
        for keys, quoted in [(b"x", "x"), (b"-q", "-q"), (b"  ?", "?")]:
            with self.subTest(keys=keys):
                said = ('gas: expected a number of steps, read "%s"' % quoted).encode()
                with self.raw_terminal([GAS]) as (proc, master):
                    seen = bytearray()
                    os.write(master, keys)
                    self.read_until(master, seen, said)  # before Enter
                    os.write(master, b"\r")
                    self.assertEqual(proc.wait(timeout=60), 1)
                self.assertFalse(os.path.exists(self.path()))


class WriteFailures(ProgramTest):
    K = 6
    CLOCK = "2026-05-05 05:05:05"

    def check_run(self, expect_blocks_lost, said, stdout=None, preexec_fn=None):
        """Runs with a failure in the way; returns the file an undisturbed run writes."""
        console, file_text = self.undisturbed(self.K, self.CLOCK)
        status, out, err = run_gas(self.dir, "%d\n" % self.K, self.CLOCK, stdout, preexec_fn)
        self.assertEqual(status, 1)
        if stdout is None:
            self.assertEqual(out, console)
        self.assertIn(said, err)
        if expect_blocks_lost:
            self.assertIn("%d of %d blocks could not be written to result.txt"
                          % (expect_blocks_lost, self.K + 1), err)
        self.assertLessEqual(err.count("\n"), 3, err)
        return file_text

    def test_snapshot_file_that_cannot_be_opened(self):
        os.mkdir(self.path())
        self.check_run(self.K + 1, "result.txt: Is a directory")

    def test_snapshot_file_on_a_full_device(self):
        os.symlink("/dev/full", self.path())
        self.check_run(self.K + 1, "cannot write result.txt: No space left on device")

    def test_file_size_limit_in_the_middle_of_a_block(self):
        blocks = self.undisturbed(self.K, self.CLOCK)[1].split("\n\n")
        limit = len(blocks[0]) + 2 + len(blocks[1]) // 2  # halfway into the second block

        def limit_file_size():
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        self.check_run(self.K, "File too large", preexec_fn=limit_file_size)
        self.assertEqual(read(self.path()), blocks[0] + "\n\n", "only whole blocks are left")

    def test_standard_output_on_a_full_device(self):
        with open("/dev/full", "wb") as full:
            expected = self.check_run(0, "cannot write to standard output", stdout=full)
        self.assertEqual(read(self.path()), expected, "the snapshot file is still complete")


class ConsoleGoesAway(ProgramTest):
    """Standard output closed or its reader gone. These run on the real clock, without
    faketime, whose library takes a descriptor of its own before the program starts and
    so would fill a closed standard output; the file is checked against a re-computation
    from its own first block instead of another run."""

    def spawn(self, k, pipe, restore_signals=True):
        """Starts a run of k steps writing into the pipe (r, w)."""
        proc = subprocess.Popen([GAS], cwd=self.dir, stdin=subprocess.PIPE, stdout=pipe[1],
                                stderr=subprocess.PIPE, env=ENV, restore_signals=restore_signals)
        os.close(pipe[1])
        proc.stdin.write(b"%d\n" % k)
        proc.stdin.close()
        return proc

    def check_file_follows_the_rules(self, blocks):
        result = read(self.path())
        self.assertEqual(result.count("\n"), blocks * BLOCK_LINES)
        self.assertEqual(oracle.run(oracle.initial_state(result), blocks - 1)[1], result)

    def test_closed_descriptors(self):
        k = 6
        cases = [((1,), "gas: cannot write to standard output: it is closed\n"),
                 ((1, 2), ""),
                 ((0, 1, 2), None)]  # no count to read: nothing is run or written
        for closed, said in cases:
            with self.subTest(closed=closed):
                with open(self.path(), "w") as f:
                    f.write("an earlier run\n")
                proc = subprocess.run(
                    [GAS], cwd=self.dir, input=None if 0 in closed else b"%d\n" % k,
                    stdin=subprocess.DEVNULL if 0 in closed else None, stdout=subprocess.PIPE,
                    stderr=subprocess.PIPE, env=ENV, timeout=600,
                    preexec_fn=lambda: [os.close(fd) for fd in closed])
                self.assertEqual(proc.returncode, 1)
                self.assertEqual(proc.stdout, b"")
                err = proc.stderr
                if said is None:
                    self.assertEqual(read(self.path()), "an earlier run\n")
                else:
                    self.assertEqual(err.decode("latin-1"), said)
                    self.check_file_follows_the_rules(k + 1)

    def test_reader_gone_ends_the_run_by_sigpipe(self):
        r, w = small_pipe()
        proc = self.spawn(100000, (r, w))
        with os.fdopen(r, "rb") as out:
            head = [out.readline() for _ in range(3)]  # what `gas | head -3` shows
        err = proc.stderr.read()
        proc.stderr.close()
        self.assertEqual(proc.wait(timeout=600), -signal.SIGPIPE)
        self.assertEqual(err, b"")
        self.assertEqual(head[0], PROMPT.encode())
        # The run stopped in a console write, between blocks, so the file holds whole ones.
        blocks = read(self.path()).count("\n") // BLOCK_LINES
        self.assertGreaterEqual(blocks, 2)
        self.check_file_follows_the_rules(blocks)

    def test_reader_gone_with_sigpipe_ignored(self):
        # An ignored SIGPIPE is inherited: the writes fail instead, the run completes.
        k = 300  # more console text than the pipe holds
        r, w = small_pipe()
        proc = self.spawn(k, (r, w), restore_signals=False)
        with os.fdopen(r, "rb") as out:
            out.readline()
        err = proc.stderr.read()
        proc.stderr.close()
        self.assertEqual(proc.wait(timeout=600), 1)
        self.assertEqual(err, b"gas: cannot write to standard output: Broken pipe\n")
        self.check_file_follows_the_rules(k + 1)

    def test_non_blocking_console_that_is_merely_slow(self):
        # Another program sharing the pipes may have made them non-blocking: an empty
        # input or a full output then answers EAGAIN, which loses nothing yet.
        k = 200  # more console text than the pipe holds
        r, w = small_pipe()
        stdin_r, stdin_w = os.pipe()
        for fd in (w, stdin_r):
            fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) | os.O_NONBLOCK)
        proc = subprocess.Popen([GAS], cwd=self.dir, stdin=stdin_r, stdout=w,
                                stderr=subprocess.PIPE, env=ENV)
        os.close(w)
        os.close(stdin_r)

        def in_pipe():
            count = array.array("i", [0])
            fcntl.ioctl(r, termios.FIONREAD, count)
            return count[0]
        # The program finds no input yet: its prompt is out, and it waits in a poll...
        wait_until(lambda: in_pipe() >= len(PROMPT) or proc.poll() is not None, "the prompt")
        wait_in_call(proc.pid, ["poll", "ppoll"], "the program to wait for its input")
        try:
            os.write(stdin_w, b"%d\n" % k)
        except BrokenPipeError:
            pass  # the program gave up on its input; the checks below say so
        os.close(stdin_w)
        # ...and then a full pipe: no room left for another report line, and it waits again.
        wait_until(lambda: in_pipe() > 4096 - 100 or proc.poll() is not None,
                   "the console pipe to fill")
        wait_in_call(proc.pid, ["poll", "ppoll"], "the program to wait for its console")
        with os.fdopen(r, "rb") as out:
            console = out.read().decode("latin-1")
        err = proc.stderr.read()
        proc.stderr.close()
        self.assertEqual((proc.wait(timeout=600), err), (0, b""))
        self.check_file_follows_the_rules(k + 1)
        expected = oracle.run(oracle.initial_state(read(self.path())), k)[0]
        self.assertEqual(console, PROMPT + expected + CLOSING)


if __name__ == "__main__":
    unittest.main(verbosity=2)
