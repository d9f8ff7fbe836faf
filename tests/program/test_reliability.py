"""Whole-program tests of what a run survives: a long run checked block by block, kills at
random moments, and a snapshot file that comes and goes while the program runs.

The program flushes every console line, so reading its standard output line by line from
a pipe gives the test a reliable position in the run; with the pipe made small, the
program can run only a little ahead of the lines read before it blocks.
"""

import fcntl
import os
import random
import re
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import oracle  # noqa: E402
from test_program import (BLOCK_LINES, CLOSING, ENV, FAKETIME_LIB, GAS, PROMPT,  # noqa: E402
                          UNPRIVILEGED, ProgramTest, pinned, read, run_gas, small_pipe,
                          wait_in_call)

CLOCK = "2026-02-02 02:02:02"
NUMBER = r"(?:-?\d+(?:\.\d+)?(?:e[+-]\d{3,})?|nan|-?inf)"
BLOCK = re.compile(r"(?:(?:%s ){6}\n){100}\n" % NUMBER)
REPORT = re.compile(r"%s %s\n %s\n" % (NUMBER, NUMBER, NUMBER))
# The preloaded library that makes single calls fail (tests/support/fail_shim.cpp).
SHIM = os.environ.get("GAS_SHIM", "")


def blocks_of(file_text):
    """The blocks of a snapshot file, each with its empty line."""
    return [b + "\n\n" for b in file_text.split("\n\n")[:-1]]


class Running:
    """The program started with the clock pinned; its standard output is read line by line."""

    def __init__(self, cwd, k, clock=CLOCK, user=None, pipe=None, binary=GAS, settings=()):
        argv = pinned(clock) + list(settings) + [binary]
        if user is not None:
            # The clock library comes in only for the program: loaded into the launcher
            # while it is still root, it would share its state in a way the program,
            # unprivileged by then, may not open.
            argv = ["setpriv", "--reuid=%d" % user, "--regid=%d" % user, "--clear-groups"] + argv
        r, w = pipe if pipe is not None else small_pipe()
        self.proc = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.PIPE, stdout=w,
                                     stderr=subprocess.PIPE, env=ENV)
        os.close(w)
        self.out = os.fdopen(r, "rb")
        self.proc.stdin.write(b"%d\n" % k)
        self.proc.stdin.close()
        self.lines = []

    def read_lines(self, n):
        for _ in range(n):
            line = self.out.readline()
            if not line:
                raise AssertionError("the program ended after %d lines" % len(self.lines))
            self.lines.append(line.decode("latin-1"))

    def wait_blocked(self):
        """Waits until the program is held in a write to its full console pipe, so that
        nothing changes in its file until more lines are read. Where the system does not
        show the call a process is in, it goes on at once: the program then runs at most a
        pipe's worth of lines ahead."""
        wait_in_call(self.proc.pid, ["write"], "the program to wait on its console",
                     first_argument="0x1")

    def finish(self, timeout=300):
        rest = self.out.read().decode("latin-1")
        self.out.close()
        err = self.proc.stderr.read().decode("latin-1")
        self.proc.stderr.close()
        status = self.proc.wait(timeout=timeout)
        return status, "".join(self.lines) + rest, err


class Reference:
    """Console text and blocks of an undisturbed run, made once for each step count."""
    _runs = {}

    @classmethod
    def get(cls, test, k, clock=CLOCK):
        if (k, clock) not in cls._runs:
            out, file_text = test.undisturbed(k, clock)
            cls._runs[(k, clock)] = (out, blocks_of(file_text))
        return cls._runs[(k, clock)]


class LongRun(ProgramTest):
    K = 20000
    CHECKED_STEPS = 300  # steps compared byte for byte with the re-computation
    ENERGY_EVERY = 50    # blocks whose kinetic pressure is recomputed from their text

    def test_long_run_keeps_the_structure_and_agrees_with_the_rules(self):
        status, out, err = run_gas(self.dir, "%d\n" % self.K, CLOCK)
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(out.startswith(PROMPT) and out.endswith(CLOSING))
        console = out[len(PROMPT):-len(CLOSING)]
        reports = REPORT.findall(console)
        self.assertEqual(len(reports), self.K)
        self.assertEqual("".join(reports), console, "nothing but report lines")

        result = read(self.path())
        ends = []
        pos = 0
        while pos < len(result):
            m = BLOCK.match(result, pos)
            self.assertIsNotNone(m, "block %d is malformed: %r" % (len(ends),
                                                                  result[pos:pos + 200]))
            pos = m.end()
            ends.append(pos)
        self.assertEqual(len(ends), self.K + 1)
        self.assertEqual(result.count("\n"), (self.K + 1) * BLOCK_LINES)

        # The first steps, every byte.
        expected_console, expected_file = oracle.run(oracle.initial_state(result),
                                                     self.CHECKED_STEPS)
        self.assertEqual(console[:len(expected_console)], expected_console)
        self.assertEqual(result[:ends[self.CHECKED_STEPS]], expected_file)

        # Every later stretch: the kinetic pressure on the console is the one of the state
        # in the file. Six digits of each speed bound the difference well below 1e-4.
        starts = [0] + ends[:-1]
        for step in list(range(self.ENERGY_EVERY, self.K + 1, self.ENERGY_EVERY)) + [self.K]:
            with self.subTest(step=step):
                block = result[starts[step]:ends[step]]
                energy = 0.0
                for line in block.split("\n")[:100]:
                    vi, vj, vk = (float(f) for f in line.split(" ")[3:6])
                    energy += ((vi * vi + vj * vj) + vk * vk) * (0.01 / 2)
                shown = float(reports[step - 1].split("\n")[0].split(" ")[1])
                self.assertAlmostEqual(oracle.kinetic_pressure(energy) / shown, 1.0, delta=1e-4)


class Killed(ProgramTest):
    K = 3000
    TRIALS = 48

    def test_killed_at_any_moment_leaves_every_reported_state_whole(self):
        ref_out, ref_blocks = Reference.get(self, self.K)
        ends = []
        total = 0
        for b in ref_blocks:
            total += len(b)
            ends.append(total)
        reference = "".join(ref_blocks)
        # The kills are spread over the run by its console lines, not by a clock: each comes
        # once a number of lines drawn at random has been read, wherever the program, never
        # held by its console pipe, has got to by then, in the middle of a block's write
        # perhaps. However fast or busy the machine, some come in the middle of the run; one
        # in eight comes at its start, before the prompt or just after it or the first step.
        console_lines = ref_out.count("\n")

        seed = random.randrange(1 << 30)
        rng = random.Random(seed)
        torn = 0
        killed = 0
        whole_counts = []
        for trial in range(self.TRIALS):
            with self.subTest(trial=trial, seed=seed):
                if os.path.exists(self.path()):
                    os.remove(self.path())
                # A pipe large enough for the whole console text: the program never waits
                # for the test, and everything it wrote is still there after the kill.
                r, w = os.pipe()
                fcntl.fcntl(w, fcntl.F_SETPIPE_SZ, 1 << 20)
                run = Running(self.dir, self.K, pipe=(r, w))
                run.read_lines(rng.randrange(3 if trial % 8 == 0 else console_lines))
                run.proc.send_signal(signal.SIGKILL)
                status, out, _ = run.finish()
                self.assertIn(status, (-signal.SIGKILL, 0))
                self.assertTrue(ref_out.startswith(out), "the console text is the run's own")
                killed += status == -signal.SIGKILL
                # Report lines alternate; each step's first one is written after its block.
                report_lines = out.count("\n") - out.count(PROMPT) - out.count(CLOSING)
                reported = (report_lines + 1) // 2
                result = read(self.path()) if os.path.exists(self.path()) else ""
                self.assertEqual(result, reference[:len(result)],
                                 "the file is a prefix of the undisturbed run's file")
                whole = sum(1 for e in ends if e <= len(result))
                if reported > 0:
                    self.assertGreaterEqual(whole, reported + 1,
                                            "every reported state is a whole block")
                if len(result) not in [0] + ends:
                    torn += 1
                whole_counts.append(whole)
        print("\n%d runs killed (seed %d, after 0 to %d of %d console lines), %d to %d whole "
              "blocks: %d left a partial tail block (%.1f%% of the kills)"
              % (killed, seed, console_lines - 1, console_lines, min(whole_counts),
                 max(whole_counts), torn, 100.0 * torn / max(killed, 1)), file=sys.stderr)
        self.assertGreater(max(whole_counts), 1, "some kills came in the middle of the run")


class FileComesAndGoes(ProgramTest):
    K = 1000
    LINES_FIRST = 400   # console lines read before the file changes: 200 steps
    LINES_BETWEEN = 600  # read while it stays changed: 300 steps, beyond what the pipe holds

    def setUp(self):
        super().setUp()
        self.ref_out, self.ref_blocks = Reference.get(self, self.K)

    def suffix_start(self, text, prefix=""):
        """j such that text is prefix followed by the reference blocks from j on."""
        self.assertTrue(text.startswith(prefix))
        rest = text[len(prefix):]
        for j in range(len(self.ref_blocks) + 1):
            if "".join(self.ref_blocks[j:]) == rest:
                return j
        self.fail("not a run of whole blocks ending with the last: %r" % rest[:200])

    def check_console(self, out):
        self.assertEqual(out, self.ref_out, "the console text is the undisturbed run's")

    def test_unwritable_at_the_start_and_writable_later(self):
        # A directory in the file's place stops even root; later it goes away.
        os.mkdir(self.path())
        run = Running(self.dir, self.K)
        run.read_lines(1 + self.LINES_FIRST)
        os.rmdir(self.path())
        status, out, err = run.finish()
        self.check_console(out)
        self.assertEqual(status, 1)
        j = self.suffix_start(read(self.path()))
        self.assertGreaterEqual(j, 1 + self.LINES_FIRST // 2)
        self.assertEqual(err, "gas: cannot create or empty result.txt: Is a directory\n"
                              "gas: result.txt can be written again; blocks are appended again\n"
                              "gas: %d of %d blocks could not be written to result.txt\n"
                              % (j, self.K + 1))

    def test_permission_granted_in_the_middle_of_a_run(self):
        binary, work = self.unprivileged_directory("work")
        target = os.path.join(work, "result.txt")
        with open(target, "w") as f:
            f.write("an earlier run\n")
        os.chmod(target, 0o444)  # the program does not change a file's mode: it cannot open it
        run = Running(work, self.K, user=UNPRIVILEGED, binary=binary)
        run.read_lines(1 + self.LINES_FIRST)
        os.chmod(target, 0o666)
        status, out, err = run.finish()
        self.check_console(out)
        self.assertEqual(status, 1)
        # No block goes in after what the file held: the first one once it can be written
        # empties it.
        j = self.suffix_start(read(target))
        self.assertGreaterEqual(j, 1 + self.LINES_FIRST // 2)
        self.assertEqual(err, "gas: cannot create or empty result.txt: Permission denied\n"
                              "gas: result.txt can be written again; blocks are appended again\n"
                              "gas: %d of %d blocks could not be written to result.txt\n"
                              % (j, self.K + 1))

    def test_read_only_working_directory(self):
        k = 5
        out_ref, blocks = Reference.get(self, k)
        for existing in [False, True]:
            with self.subTest(writable_file_already_there=existing):
                # Each in a directory of its own, made read-only only once it holds what it
                # should; the case's directory goes with everything in it, whatever the modes.
                binary, work = self.unprivileged_directory("work-%s" % existing)
                target = os.path.join(work, "result.txt")
                if existing:
                    with open(target, "w") as f:
                        f.write("stale\n")
                    os.chmod(target, 0o666)
                os.chmod(work, 0o555)
                run = Running(work, k, user=UNPRIVILEGED, binary=binary)
                status, out, err = run.finish()
                self.assertEqual(out, out_ref)
                if existing:
                    # A file that can be written needs nothing from its directory.
                    self.assertEqual((status, err), (0, ""))
                    self.assertEqual(read(target), "".join(blocks))
                else:
                    self.assertEqual(status, 1)
                    self.assertFalse(os.path.exists(target))
                    self.assertEqual(
                        err, "gas: cannot create or empty result.txt: Permission denied\n"
                             "gas: %d of %d blocks could not be written to result.txt\n"
                             % (k + 1, k + 1))

    def test_file_removed_in_the_middle_of_a_run(self):
        # By its name, or behind a symbolic link whose file is removed: the next block makes
        # the file anew where the name leads.
        linked = os.path.join(self.dir, "linked")
        os.mkdir(linked)
        os.symlink(self.path("target.txt"), os.path.join(linked, "result.txt"))
        for cwd, target in [(self.dir, self.path()), (linked, self.path("target.txt"))]:
            with self.subTest(cwd=cwd):
                run = Running(cwd, self.K)
                run.read_lines(1 + self.LINES_FIRST)
                os.remove(target)
                status, out, err = run.finish()
                self.check_console(out)
                # Said once, and the file that the next block makes holds whole blocks from
                # there on.
                self.assertEqual((status, err), (1, "gas: result.txt was removed during the "
                                                     "run: a new one is made, holding the "
                                                     "blocks from here on\n"))
                j = self.suffix_start(read(target))
                self.assertGreaterEqual(j, 1 + self.LINES_FIRST // 2)
                self.assertLess(j, len(self.ref_blocks))

    def test_file_replaced_in_the_middle_of_a_run(self):
        run = Running(self.dir, self.K)
        run.read_lines(1 + self.LINES_FIRST)
        with open(self.path("other"), "w") as f:
            f.write("another file\n")
        os.rename(self.path("other"), self.path())
        status, out, err = run.finish()
        self.check_console(out)
        # Seen by the next block, whose file has lost its name: the file put in its place is
        # not the run's, and no block goes into it.
        self.assertEqual(read(self.path()), "another file\n")
        lost = self.K + 1 - (1 + self.LINES_FIRST // 2)
        said = ("gas: result.txt was replaced during the run: no more blocks go into the file "
                "that has its name now\n")
        self.assertEqual(status, 1)
        self.assertTrue(err.startswith(said), err)
        self.assertRegex(err[len(said):], r"^gas: \d+ of %d blocks could not be written to "
                                          r"result\.txt\n$" % (self.K + 1))
        self.assertLessEqual(int(err[len(said) + 5:].split(" ")[0]), lost)

    def test_device_full_twice_for_a_while(self):
        k = 1600  # room for two stretches of 300 steps each after 200 steps
        ref_out, ref_blocks = Reference.get(self, k)
        # The preloaded library makes every write to the file fail with ENOSPC while the flag
        # file exists.
        self.assertTrue(SHIM and os.path.exists(SHIM), "set GAS_SHIM to the built library")
        flag = self.path("full")
        run = Running(self.dir, k, settings=["LD_PRELOAD=%s:%s" % (FAKETIME_LIB, SHIM),
                                             "GAS_FULL_WHILE=" + flag])
        run.read_lines(1)
        for _ in range(2):
            run.read_lines(self.LINES_FIRST)
            open(flag, "w").close()
            run.read_lines(self.LINES_BETWEEN)
            full = os.path.getsize(self.path())
            os.remove(flag)
            # The program may be a pipe's worth of lines ahead, still held in the write of a
            # line from the full stretch: the stretches stay apart once a block is in again.
            while os.path.getsize(self.path()) == full:
                run.read_lines(2)
        status, out, err = run.finish()
        self.assertEqual(out, ref_out, "the console text is the undisturbed run's")
        self.assertEqual(status, 1)

        # The file is the undisturbed one with stretches of whole blocks cut out.
        result = read(self.path())
        written = []
        pos = 0
        for j, block in enumerate(ref_blocks):
            if result.startswith(block, pos):
                written.append(j)
                pos += len(block)
        self.assertEqual(pos, len(result), "nothing but whole blocks of the run, in order")
        gaps = [(a, b) for a, b in zip(written, written[1:]) if b != a + 1]
        self.assertEqual(len(gaps), 2, "one gap for each stretch on the full device")
        self.assertEqual((written[0], written[-1]), (0, k))
        self.assertGreaterEqual(gaps[0][0], self.LINES_FIRST // 2)
        lost = k + 1 - len(written)
        self.assertEqual(err, "gas: cannot write result.txt: No space left on device\n"
                              "gas: result.txt can be written again; blocks are appended again\n"
                              "gas: cannot write result.txt again: No space left on device\n"
                              "gas: result.txt can be written again; blocks are appended again\n"
                              "gas: %d of %d blocks could not be written to result.txt\n"
                              % (lost, k + 1))

if __name__ == "__main__":
    unittest.main(verbosity=2)
