"""gas-verify on trial files made from real runs of gas at pinned clock seconds: the file as
written, cut, edited, rewritten by another generator or in another number text, with
CRLF line ends, with a line appended; a report of the same run and of another one; bad
input. Each gets its verdict, in its words, and its exit status. The viewer's check
(gas-verify's code in the engine's module, viewer/lib/engine.js, run under Node.js by
tests/engine/verify_node.js) must say the same, word for word, of every file whose second
lies within a day of its time."""

import os
import pty
import random
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import oracle  # noqa: E402
from test_program import ENV, ProgramTest, read, run_gas  # noqa: E402

VERIFY = os.environ.get("GAS_VERIFY_BIN", "")
NODE = os.environ.get("GAS_NODE", "")
VIEWER = os.environ.get("GAS_VIEWER", "")
VERIFY_NODE = os.environ.get("GAS_VERIFY_NODE", "")
# verify_node.js's status for a file whose second is not within a day of its time.
NOT_NEAR = 6

REPRODUCES, DIFFERS, CUT_SHORT, NOT_THIS_PROGRAM, TOO_LITTLE, TROUBLE = range(6)
FIELDS = ["x", "y", "z", "Vi", "Vj", "Vk"]
BLOCK_LINES = 101
YEAR = 365 * 86400

CLOCK = "2026-01-01 00:00:00"
SECOND = 1767225600
RUN = "the run of clock second 1767225600 (2026-01-01 00:00:00 UTC)"
STEPS = 1000
ALL_STATES = "all 1,001 states (the initial one and 1,000 steps)"
OTHER_CLOCK = "2026-01-01 00:00:01"


def write(path, text):
    with open(path, "w", encoding="latin-1", newline="") as f:
        f.write(text)


def lines_of(text):
    """The file's lines with their line ends."""
    return text.splitlines(keepends=True)


def state_start(text, state):
    """The offset of the first byte of a state's block."""
    return len("".join(lines_of(text)[:state * BLOCK_LINES]))


def grouped(n):
    return "{:,}".format(n)


def c_rand_draws(count, seed=1):
    """The C standard's example rand(), with an unsigned long of 64 bits."""
    value = seed
    draws = []
    for _ in range(count):
        value = (value * 1103515245 + 12345) % 2 ** 64
        draws.append(value // 65536 % 32768)
    return draws


def other_draw_text(text, field, step):
    """The text of another draw of the same field, step draws away."""
    span, offset = oracle._DRAW_MAPS[field]
    r = oracle.recover_draw(text, span, offset)
    return oracle.number_text(oracle._from_draw((r + step) % 32768, span, offset))


def NearestSecondDistance(out, mtime):
    """How far the second a verdict names lies from the file's time; 2^32 when it names none."""
    named = re.search(r"clock second (-?\d+) ", out)
    return int(named.group(1)) - mtime if named else 2 ** 32


class Verify(ProgramTest):
    @classmethod
    def setUpClass(cls):
        cls.result = cls.console = cls.other_console = None

    def setUp(self):
        super().setUp()
        self.assertTrue(VERIFY and os.path.exists(VERIFY), "set GAS_VERIFY_BIN to gas-verify")
        self.assertTrue(NODE and VIEWER and VERIFY_NODE, "run with ctest, which sets GAS_NODE, "
                        "GAS_VIEWER and GAS_VERIFY_NODE")
        if Verify.result is None:
            Verify.console, Verify.result = self.undisturbed(STEPS, CLOCK)
            Verify.other_console = self.undisturbed(3, OTHER_CLOCK)[0]
        self.result, self.console = Verify.result, Verify.console

    def verify(self, text, mtime=SECOND, report=None, name="result.txt", page=True):
        """Writes the trial file (and report), runs gas-verify; returns (status, out, err).
        With page, the viewer's check must say the same."""
        path = self.path(name)
        write(path, text)
        os.utime(path, (mtime, mtime))
        command = [VERIFY, path]
        if report is not None:
            write(self.path("report.txt"), report)
            command.append(self.path("report.txt"))
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env=ENV, timeout=600)
        out = done.stdout.decode("latin-1")
        if not page:
            return done.returncode, out, done.stderr.decode("latin-1")
        # The viewer's check, on the same files.
        page = subprocess.run([NODE, VERIFY_NODE, VIEWER] + command[1:], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=600)
        if page.returncode != NOT_NEAR:
            self.assertEqual((page.returncode, page.stdout.decode("latin-1"), page.stderr),
                             (done.returncode, out, b""), "the viewer's check says otherwise")
        else:
            self.assertGreater(abs(NearestSecondDistance(out, mtime)), 86400, out)
        return done.returncode, out, done.stderr.decode("latin-1")

    def changed_field(self, state, particle, field, new):
        """The run's file with one field of one line replaced; also the field's old text."""
        lines = lines_of(self.result)
        index = state * BLOCK_LINES + particle
        numbers = lines[index].split(" ")
        old = numbers[field]
        numbers[field] = new
        lines[index] = " ".join(numbers)
        return "".join(lines), old

    def test_trial_files(self):
        whole = self.result
        block0 = lines_of(whole)[:BLOCK_LINES]

        # Cut inside state 700: where, in the run's layout.
        cut_at = state_start(whole, 700) + 4321
        partial = whole[state_start(whole, 700):cut_at].split("\n")
        spaces = partial[-1].count(" ")
        inside = ("after " + FIELDS[spaces - 1] if partial[-1].endswith(" ")
                  else "in the middle of " + FIELDS[spaces])
        mid_block = "state 700, particle %d, %s" % (len(partial) - 1, inside)

        # One byte changed in state 700: the last digit of particle 12's Vj.
        vj = lines_of(whole)[700 * BLOCK_LINES + 12].split(" ")[4]
        new_vj = vj[:-1] + str((int(vj[-1]) + 1) % 10)
        byte_changed, _ = self.changed_field(700, 12, 4, new_vj)

        # A first-block number changed to another draw's text, off the anchors and on one.
        vk_line = block0[5].split(" ")
        edited_vk, old_vk = self.changed_field(0, 5, 5, other_draw_text(vk_line[5], 5, 1))
        x_line = block0[9].split(" ")
        edited_anchor, old_x = self.changed_field(0, 9, 0, other_draw_text(x_line[0], 0, 5))

        # Lines 1 to 3 of block 0 replaced by other valid draw texts.
        replaced = [" ".join(other_draw_text(t, f, 1000) for f, t in enumerate(line.split(" ")[:6]))
                    + " \n" for line in block0[:3]]
        first_replaced = replaced[0].split(" ")[0]
        lines_replaced = "".join(replaced) + whole[len("".join(block0[:3])):]

        # Another generator, written by the program's rules from its initial state.
        draws = c_rand_draws(600)
        state = [[oracle._from_draw(draws[6 * i + f], *oracle._DRAW_MAPS[f]) for f in range(6)]
                 for i in range(100)]
        other_generator = oracle.run(state, 3)[1]

        # The same run in %.8g.
        initial = oracle.initial_state(whole)
        in_g8 = "".join("".join("%.8g " % v for v in q) + "\n" for q in initial) + "\n"
        first_g8 = "%.8g" % initial[0][0]

        cases = [
            ("a real run, mtime at the run", whole, SECOND, REPRODUCES,
             "reproduces: %s are %s, byte for byte" % (ALL_STATES, RUN),
             ["  the file was last modified in that second (2026-01-01 00:00:00 UTC)"]),
            ("a real run, mtime a year later", whole, SECOND + YEAR, REPRODUCES,
             "reproduces: %s are %s, byte for byte" % (ALL_STATES, RUN),
             ["  the file was last modified 31,536,000 s after that second "
              "(2027-01-01 00:00:00 UTC)"]),
            ("a real run, mtime 25 years later", whole, SECOND + 25 * YEAR + 6 * 86400, REPRODUCES,
             "reproduces: %s are %s, byte for byte" % (ALL_STATES, RUN), []),
            ("cut mid-block", whole[:cut_at], SECOND, CUT_SHORT,
             "cut short: everything present is %s, but it stops in %s" % (RUN, mid_block),
             ["  states 0 to 699 are whole (the initial state and 699 steps)"]),
            ("cut after three lines", "".join(block0[:3]), SECOND, CUT_SHORT,
             "cut short: everything present is %s, but it stops in state 0 after particle 2" % RUN,
             ["  no state is whole"]),
            ("one byte changed in state 700", byte_changed, SECOND + 60, DIFFERS,
             'differs: state 700, particle 12, Vj: %s has "%s", the file "%s"' % (RUN, vj, new_vj),
             ["  the file's line %s, byte %s" % (grouped(700 * BLOCK_LINES + 13), grouped(
                 state_start(whole, 700) + len("".join(lines_of(whole)[700 * BLOCK_LINES:][:12]))
                 + len(" ".join(lines_of(whole)[700 * BLOCK_LINES + 12].split(" ")[:4])) + 1
                 + len(vj) - 1)),
              "  states that differ: 700 (1 of 1,001)",
              "  states 0 to 699 are the run's, byte for byte"]),
            ("an edited first-block number", edited_vk, SECOND, DIFFERS,
             'differs: state 0, particle 5, Vk: %s has "%s", the file "%s"'
             % (RUN, old_vk, edited_vk.split("\n")[5].split(" ")[5]),
             ["  states that differ: 0 (1 of 1,001)"]),
            ("an edited first-block anchor", edited_anchor, SECOND, DIFFERS,
             'differs: state 0, particle 9, x: %s has "%s", the file "%s"'
             % (RUN, old_x, edited_anchor.split("\n")[9].split(" ")[0]),
             ["  states that differ: 0 (1 of 1,001)"]),
            ("lines 1-3 of block 0 replaced by other draws", lines_replaced, SECOND, DIFFERS,
             'differs: state 0, particle 0, x: %s has "%s", the file "%s"'
             % (RUN, block0[0].split(" ")[0], first_replaced),
             ["  states that differ: 0 (1 of 1,001)"]),
            ("another generator (the C standard's rand)", other_generator, SECOND,
             NOT_THIS_PROGRAM, "not this program's: no clock second draws this initial state",
             ["  all 600 numbers of the first state are draws' texts, but no seed of this "
              "program's generator draws them in this order"]),
            ("the same run in %.8g", in_g8, SECOND, NOT_THIS_PROGRAM,
             "not this program's: the numbers are the draws of clock second 1767225600 "
             "(2026-01-01 00:00:00 UTC), but not in this program's number text",
             ['  state 0, particle 0, x is "%s" where this program writes "%s"'
              % (first_g8, block0[0].split(" ")[0])]),
            ("CRLF line ends", whole.replace("\n", "\r\n"), SECOND, DIFFERS,
             r"differs: the lines end in CRLF (\r\n), where %s ends them in LF (\n)" % RUN,
             ["  apart from the line ends, %s are %s" % (ALL_STATES, RUN)]),
            ("a line appended", whole + "one more line\n", SECOND, DIFFERS,
             'differs: %s are %s, but 14 bytes follow the last one: "one more line"'
             % (ALL_STATES, RUN), []),
            ("one number only", "12.5\n", SECOND, TOO_LITTLE,
             "too little to tell: the file holds 1 number where it takes 8 to tell one run "
             "from another", []),
        ]
        for what, text, mtime, status, verdict, details in cases:
            with self.subTest(what):
                got_status, out, err = self.verify(text, mtime)
                self.assertEqual((got_status, err), (status, ""), out)
                self.assertEqual(out.split("\n")[0], verdict)
                for line in details:
                    self.assertIn(line, out.split("\n")[1:] if line.startswith("  ") else out)

    def test_a_deleted_or_inserted_line_marks_one_state(self):
        lines = lines_of(self.result)
        target = 300 * BLOCK_LINES + 40
        end = 300 * BLOCK_LINES + 100
        for what, edited, verdict in [
                ("deleted", lines[:target] + lines[target + 1:],
                 'differs: in state 300 the file lacks the line of particle 40 that %s writes: '
                 '"%s"' % (RUN, lines[target].rstrip("\n"))),
                ("inserted", lines[:target] + ["1 2 3 4 5 6 \n"] + lines[target:],
                 'differs: in state 300 the file has a line that %s does not write, before '
                 'particle 40: "1 2 3 4 5 6 "' % RUN),
                ("the empty line deleted", lines[:end] + lines[end + 1:],
                 "differs: in state 300 the file lacks the empty line that ends the state in %s"
                 % RUN),
                ("a line inserted before the empty line", lines[:end] + ["9 \n"] + lines[end:],
                 'differs: in state 300 the file has a line that %s does not write, before the '
                 'empty line that ends the state: "9 "' % RUN)]:
            with self.subTest(what):
                status, out, err = self.verify("".join(edited))
                self.assertEqual((status, err), (DIFFERS, ""), out)
                self.assertEqual(out.split("\n")[0], verdict)
                self.assertIn("  states that differ: 300 (1 of 1,001)\n", out)
                self.assertIn("  states 0 to 299 are the run's, byte for byte\n", out)

    # Lines of the first state deleted, inserted, repeated or joined put the lines after them
    # out of place, the anchors of the search at the top included when the edit is there:
    # the run is found all the same, and the place named, by the viewer's check too, which
    # tries the same readings of the block (its lines shifted back into place) in the same
    # order.
    def test_lines_edited_in_the_first_state(self):
        lines = lines_of(self.result)
        joined = lines[:]
        joined[40] = joined[40][:-1] + " "
        first_joined = lines[:]
        first_joined[0] = first_joined[0][:-1] + " "
        line = lambda i: lines[i].rstrip("\n")
        deleted = ('differs: in state 0 the file lacks the line of particle 0 that %s writes: '
                   '"%s"' % (RUN, line(0)))
        cases = [
            # what, the file's lines, its time, the verdict
            ("particle 0's line deleted", lines[1:], SECOND, deleted),
            ("particle 0's line deleted, the file's time 200 days on", lines[1:],
             SECOND + 200 * 86400, deleted),
            ("a line inserted before particle 30", lines[:30] + ["1 2 3 4 5 6 \n"] + lines[30:],
             SECOND, 'differs: in state 0 the file has a line that %s does not write, before '
                     'particle 30: "1 2 3 4 5 6 "' % RUN),
            ("a line inserted before particle 0", ["1 2 3 4 5 6 \n"] + lines, SECOND,
             'differs: in state 0 the file has a line that %s does not write, before '
             'particle 0: "1 2 3 4 5 6 "' % RUN),
            ("the first line repeated", lines[:1] + lines, SECOND,
             'differs: in state 0 the file has a line that %s does not write, before '
             'particle 1: "%s"' % (RUN, line(0))),
            ("particle 40's line end turned into a space", joined, SECOND,
             'differs: state 0, particle 40: after its numbers the file has " %s" where %s '
             'has ""' % (line(41), RUN)),
            ("particle 0's line end turned into a space", first_joined, SECOND,
             'differs: state 0, particle 0: after its numbers the file has " %s" where %s '
             'has ""' % (line(1), RUN)),
        ]
        for what, edited, mtime, verdict in cases:
            with self.subTest(what):
                status, out, err = self.verify("".join(edited), mtime)
                self.assertEqual((status, err), (DIFFERS, ""), out)
                self.assertEqual(out.split("\n")[0], verdict)
                self.assertIn("  states that differ: 0 (1 of 1,001)\n", out)

    def test_reports(self):
        same = "the console text of %s, line for line" % RUN
        console = self.console
        console_lines = lines_of(console)
        other_lines = lines_of(Verify.other_console)
        cases = [
            ("the same run", console, REPRODUCES, "report: " + same),
            ("cut short", "".join(console_lines[:9]), CUT_SHORT,
             "report: cut short after line 9: everything present is the console text of " + RUN),
            ("another run", Verify.other_console, DIFFERS,
             'report: differs at line 2: the run has "%s", the report "%s"'
             % (console_lines[1].rstrip("\n"), other_lines[1].rstrip("\n"))),
            ("with a file that is no run", console, TOO_LITTLE,
             "report: not checked, since the file is no run to compare it with"),
            ("closing too early", "".join(console_lines[:7]) + "Hello world!\n", DIFFERS,
             "report: differs at line 8: it closes the run after 3 steps, the result holds "
             "1,000"),
        ]
        for what, report, status, verdict in cases:
            with self.subTest(what):
                result = "12.5\n" if status == TOO_LITTLE else self.result
                got_status, out, err = self.verify(result, report=report)
                self.assertEqual((got_status, err), (status, ""), out)
                if result == self.result:
                    self.assertEqual(out.split("\n")[0], "reproduces: %s are %s, byte for byte"
                                     % (ALL_STATES, RUN))
                self.assertIn("\n" + verdict + "\n", out)

    def test_bad_input_gets_a_verdict_or_a_message(self):
        garbage = random.Random(25)
        binary = bytes(garbage.randrange(256) for _ in range(200000)).decode("latin-1")
        words = " ".join("%d" % garbage.randrange(10 ** 6) for _ in range(5000)) + "\n"
        cases = [
            ("empty", "", TOO_LITTLE, "too little to tell: the file is empty"),
            ("binary", binary, None, None),
            ("one long line of numbers", words, NOT_THIS_PROGRAM,
             "not this program's: no clock second draws this initial state"),
            ("no line ends at all", "7" * 3000000, TOO_LITTLE,
             "too little to tell: the file holds 1 number where it takes 8 to tell one run "
             "from another"),
        ]
        for what, text, status, verdict in cases:
            with self.subTest(what):
                got_status, out, err = self.verify(text)
                self.assertEqual(err, "")
                if status is None:
                    self.assertIn(got_status, (NOT_THIS_PROGRAM, TOO_LITTLE), out)
                    self.assertRegex(out, r"^(not this program's|too little to tell): ")
                else:
                    self.assertEqual(got_status, status, out)
                    self.assertEqual(out.split("\n")[0], verdict)

    def test_usage_and_read_errors(self):
        write(self.path(), self.result)
        cases = [
            ([self.path("missing.txt")], "cannot read %s: No such file or directory"
             % self.path("missing.txt")),
            ([self.dir], "cannot read %s: Is a directory" % self.dir),
            ([self.path(), self.path("missing.txt")], "cannot read"),
            ([self.path(), self.path(), self.path()], "too many files"),
            (["--frobnicate"], "unknown option --frobnicate"),
        ]
        for args, said in cases:
            with self.subTest(args=args):
                done = subprocess.run([VERIFY] + args, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, env=ENV, timeout=60)
                self.assertEqual((done.returncode, done.stdout), (TROUBLE, b""))
                self.assertTrue(done.stderr.decode().startswith("gas-verify: " + said),
                                done.stderr)

    def test_help_prints_the_usage_and_reads_nothing(self):
        for flag in ("-h", "--help"):
            with self.subTest(flag):
                done = subprocess.run([VERIFY, flag, self.path("missing.txt")],
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV,
                                      timeout=60)
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 (REPRODUCES, b"usage: gas-verify [result.txt [report.txt]]\n",
                                  b""))

    def test_progress_of_the_search_of_every_seed_on_a_terminal_only(self):
        draws = c_rand_draws(600)
        state = [[oracle._from_draw(draws[6 * i + f], *oracle._DRAW_MAPS[f]) for f in range(6)]
                 for i in range(100)]
        write(self.path(), oracle.block_text(state))
        leader, follower = pty.openpty()
        try:
            proc = subprocess.Popen([VERIFY, self.path()], stdout=subprocess.PIPE,
                                    stderr=follower, env=ENV)
            os.close(follower)
            follower = -1
            said = b""
            while True:
                try:
                    chunk = os.read(leader, 4096)
                except OSError:  # the terminal is gone once the program has ended
                    break
                if not chunk:
                    break
                said += chunk
            out = proc.stdout.read().decode()
            self.assertEqual(proc.wait(timeout=600), NOT_THIS_PROGRAM, out)
        finally:
            os.close(leader)
            if follower >= 0:
                os.close(follower)
        shown = re.findall(rb"searching every clock second: (\d+)%(, about \d+ s left)?", said)
        self.assertGreater(len(shown), 1, said)
        self.assertTrue(any(left for _, left in shown), said)
        self.assertEqual([int(p) for p, _ in shown], sorted(int(p) for p, _ in shown))
        # The line is cleared at the end, and the verdict goes to standard output alone.
        self.assertTrue(said.endswith(b"\r\x1b[K"), said[-40:])
        self.assertTrue(out.startswith("not this program's: no clock second draws this "
                                       "initial state\n"), out)

    def test_a_verdict_that_cannot_be_written_is_trouble(self):
        write(self.path(), self.result)
        os.utime(self.path(), (SECOND, SECOND))
        with open("/dev/full", "wb") as full:
            done = subprocess.run([VERIFY, self.path()], stdout=full, stderr=subprocess.PIPE,
                                  env=ENV, timeout=60)
        self.assertEqual((done.returncode, done.stderr.decode()),
                         (TROUBLE, "gas-verify: cannot write the verdict to standard output: "
                                   "No space left on device\n"))

    def test_reads_result_txt_of_the_working_directory(self):
        path = self.path()
        write(path, self.result)
        os.utime(path, (SECOND, SECOND))
        done = subprocess.run([VERIFY], cwd=self.dir, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=ENV, timeout=60)
        self.assertEqual((done.returncode, done.stderr), (REPRODUCES, b""))
        self.assertTrue(done.stdout.decode().startswith("reproduces: " + ALL_STATES))


if __name__ == "__main__":
    unittest.main(verbosity=2)
