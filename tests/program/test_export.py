"""gas-export as the tools of the field see its output: every file converted to extended
XYZ and to a LAMMPS text dump and read back by ASE frame by frame, each frame's positions,
velocities, cell and pbc held against numpy.loadtxt of the file; cut and damaged files
give their whole states and say where they go wrong; memory stays flat. Runs under the
system's python3, whose modules ase and numpy are."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_program import GOLDEN, ProgramTest, read, run_gas, wait_in_call  # noqa: E402

# Only where the Debian packages are really absent: the test is then skipped (status 77,
# which CTest counts as a skip) with the reason.
SKIP_STATUS = 77
try:
    import numpy
    import ase.io
    from ase.calculators.lammps import convert
except ImportError as missing:
    print("skipped: needs python3-numpy and python3-ase (%s)" % missing, file=sys.stderr)
    sys.exit(SKIP_STATUS)

EXPORT = os.environ.get("GAS_EXPORT_BIN", "")
NODE = os.environ.get("GAS_NODE", "")
VIEWER = os.environ.get("GAS_VIEWER", "")
LOAD_NODE = os.environ.get("GAS_LOAD_NODE", "")
GOLDEN_RESULT = os.path.join(GOLDEN, "result.txt")
PARTICLES = 100
# ASE takes a dump's velocities to be in LAMMPS's metal units and scales them to its own.
METAL_VELOCITY = convert(1.0, "velocity", "metal", "ASE")
FORMATS = {"xyz": "extxyz", "lammps": "lammps-dump-text"}
SPECIAL = "1.23457e+006 nan inf -inf 5e-005 -0 "


def export(fmt, path):
    """Runs gas-export; returns (status, output bytes, standard error text)."""
    done = subprocess.run([EXPORT, fmt, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=600)
    return done.returncode, done.stdout, done.stderr.decode("latin-1")


def states_of(path):
    """numpy.loadtxt of a whole snapshot file, as states x particles x six numbers."""
    return numpy.loadtxt(path).reshape(-1, PARTICLES, 6)


def blocks(text):
    """The states of a snapshot file's text, each as its text."""
    return [b + "\n\n" for b in text.split("\n\n") if b]


def write(directory, name, text):
    path = os.path.join(directory, name)
    with open(path, "w", encoding="latin-1", newline="") as f:
        f.write(text)
    return path


class ReadBackByAse(ProgramTest):
    def setUp(self):
        super().setUp()
        self.assertTrue(EXPORT and os.path.exists(EXPORT), "set GAS_EXPORT_BIN to gas-export")

    def assertSameNumbers(self, actual, expected, what):
        """Equal bit for bit: -0 is not 0, and nan is the nan that numpy reads."""
        actual = numpy.ascontiguousarray(actual, dtype=numpy.float64)
        expected = numpy.ascontiguousarray(expected, dtype=numpy.float64)
        self.assertEqual(actual.shape, expected.shape, what)
        if not numpy.array_equal(actual.view(numpy.uint64), expected.view(numpy.uint64)):
            self.fail("%s differ:\n%s\n%s" % (what, actual, expected))

    def assertFramesEqual(self, fmt, converted, expected):
        """Reads converted with ASE one frame at a time and holds each against the state."""
        count = 0
        for k, atoms in enumerate(ase.io.iread(converted, index=":", format=FORMATS[fmt])):
            self.assertLess(k, len(expected), "more frames than states")
            state = expected[k]
            where = "%s frame %d" % (fmt, k)
            self.assertEqual(len(atoms), PARTICLES, where)
            self.assertSameNumbers(atoms.get_positions(), state[:, :3], where + " positions")
            self.assertSameNumbers(atoms.cell[:], numpy.diag([100.0, 10.0, 10.0]),
                                   where + " cell")
            self.assertEqual(list(atoms.pbc), [False, False, False], where)
            if fmt == "xyz":
                self.assertEqual(atoms.info["step"], k, where)
                self.assertSameNumbers(atoms.get_velocities(), state[:, 3:],
                                       where + " velocities")
                # OVITO's name for the velocities, which ASE keeps as a column of its own.
                self.assertSameNumbers(atoms.arrays["velo"], state[:, 3:],
                                       where + " velo column")
                self.assertSameNumbers(atoms.get_masses(), numpy.ones(PARTICLES),
                                       where + " masses")
            else:
                # The metal scaling and ASE's momenta of mass 1.008 each round once: the
                # values come back to within a few units in the last place, signs, zeros,
                # infinities and nan kept.
                unscaled = atoms.get_velocities() / METAL_VELOCITY
                numpy.testing.assert_allclose(unscaled, state[:, 3:], rtol=1e-15, atol=0,
                                              equal_nan=True, err_msg=where + " velocities")
                self.assertTrue(numpy.array_equal(numpy.signbit(unscaled),
                                                  numpy.signbit(state[:, 3:])), where)
            count += 1
        self.assertEqual(count, len(expected), "%s: every state is a frame" % fmt)

    def convert_and_read(self, path, expected, status=0):
        """Both formats of path: the exit status, and every frame read back."""
        for fmt in FORMATS:
            with self.subTest(file=os.path.basename(path), format=fmt):
                got, out, err = export(fmt, path)
                self.assertEqual(got, status, err)
                converted = os.path.join(self.dir, "converted." + fmt)
                with open(converted, "wb") as f:
                    f.write(out)
                self.assertFramesEqual(fmt, converted, expected)

    def test_golden_run(self):
        self.convert_and_read(GOLDEN_RESULT, states_of(GOLDEN_RESULT))

    def test_state_of_exponents_infinities_nan_and_negative_zero(self):
        # Each of the six numbers once as a position and once as a velocity.
        golden = blocks(read(GOLDEN_RESULT))
        lines = golden[1].split("\n")
        turned = " ".join(SPECIAL.split()[3:] + SPECIAL.split()[:3]) + " "
        lines[0], lines[57] = SPECIAL, turned
        path = write(self.dir, "special.txt", golden[0] + "\n".join(lines) + golden[2])
        expected = states_of(path)
        self.assertTrue(numpy.isnan(expected[1, 0, 1]) and numpy.signbit(expected[1, 0, 5]))
        self.convert_and_read(path, expected)
        for fmt in FORMATS:
            out = export(fmt, path)[1].decode("latin-1")
            self.assertIn(" " + SPECIAL.strip() + ("" if fmt == "lammps" else " "), out)

    def test_cut_file_gives_its_whole_states(self):
        golden = read(GOLDEN_RESULT)
        whole = states_of(GOLDEN_RESULT)
        two = len("".join(blocks(golden)[:2]))
        # (where the file is cut, the states it keeps, the place said)
        cases = [(two + 23, 2, "line 203, field 3: the file ends inside the line"),
                 (golden.index("\n", two) + 2, 2, "line 204, field 1: the file ends inside"),
                 (golden.index("\n", two) + 1, 2, "line 204: the file ends after 1 of the 100"),
                 (len(golden) - 1, 3, "line 404: the file ends before the empty line")]
        for cut, states, said in cases:
            path = write(self.dir, "cut.txt", golden[:cut])
            self.convert_and_read(path, whole[:states], status=1)
            for fmt in FORMATS:
                with self.subTest(cut=cut, format=fmt):
                    status, out, err = export(fmt, path)
                    self.assertIn(said, err)
                    self.assertIn("states 0 to %d were written" % (states - 1), err)
                    self.assertEqual(out, export(fmt, GOLDEN_RESULT)[1][:len(out)])

    def test_real_run_of_2000_steps(self):
        status, _, err = run_gas(self.dir, "2000\n", "2026-01-01 00:00:00",
                                 stdout=subprocess.DEVNULL)
        self.assertEqual((status, err), (0, ""))
        path = self.path()
        expected = states_of(path)
        self.assertEqual(len(expected), 2001)
        self.convert_and_read(path, expected)


class ViewerFixtures(unittest.TestCase):
    """The viewer's tests hold its own export against these files byte for byte."""

    def test_the_viewers_export_fixtures_are_what_gas_export_writes(self):
        fixtures = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "viewer", "test", "fixtures")
        for source, name in (("program/result.txt", "program"),
                             ("odd-values.txt", "odd-values")):
            for fmt, extension in (("xyz", ".xyz"), ("lammps", ".lammpstrj")):
                with self.subTest(source=source, format=fmt):
                    status, out, err = export(fmt, os.path.join(fixtures, source))
                    self.assertEqual((status, err), (0, ""))
                    with open(os.path.join(fixtures, "export", name + extension), "rb") as f:
                        self.assertEqual(out, f.read(), "make viewer/test/fixtures/export/ "
                                         "again with gas-export (see its README)")


class BadInput(ProgramTest):
    def test_damaged_files_say_where_after_their_whole_states(self):
        golden = read(GOLDEN_RESULT)
        state = blocks(golden)
        lines = golden.split("\n")
        # Line 208 is particle 5 of state 2 (203 is its particle 0).
        damaged = [("1.2.3 ", "line 208, field 1: \"1.2.3\" is not a number"),
                   ("5 5 5 5 5 ", "line 208, field 6: the line ends after 5 numbers"),
                   ("5 5 5 5 5 5 5 ", "line 208, field 7: the line goes on"),
                   ("5 5 5 5 5 5", "line 208, field 6: no space after the number"),
                   ("5 5 5 5 5 5 \r", "line 208, field 7: a carriage return"),
                   ("5  5 5 5 5 5 ", "line 208, field 2: a second space"),
                   ("5 5 1e+5 5 5 5 ", "line 208, field 3: \"1e+5\" is not a number"),
                   ("5 5 5 -nan 5 5 ", "line 208, field 4: \"-nan\" is not a number"),
                   ("5 5 5 5 5 " + "9" * 40 + " ", "line 208, field 6: a number of more"),
                   ("", "line 208: an empty line where a particle line should be")]
        for line, said in damaged:
            with self.subTest(line=line):
                text = "\n".join(lines[:207] + [line] + lines[208:])
                path = write(self.dir, "damaged.txt", text)
                for fmt in FORMATS:
                    status, out, err = export(fmt, path)
                    self.assertEqual(status, 1)
                    self.assertIn(said, err)
                    self.assertIn("(particle 5 of state 2); states 0 to 1 were written", err)
                    self.assertEqual(out, export(fmt, write(self.dir, "two.txt",
                                                            "".join(state[:2])))[1])
        extra = write(self.dir, "extra.txt", "".join(state[:2]) + state[2][:-1] + "0 \n")
        status, out, err = export("xyz", extra)
        self.assertEqual((status, out), (1, export("xyz", write(self.dir, "two.txt",
                                                                 "".join(state[:2])))[1]))
        self.assertIn("line 303: \"0\" where the empty line that closes state 2 should be", err)

    def test_empty_binary_and_garbage_files_give_nothing_and_say_why(self):
        with open(os.environ["GAS_BIN"], "rb") as f:
            binary = f.read(4096)
        cases = [(b"", "the file is empty; no state was written"),
                 (binary, 'line 1, field 1: "\\x7fELF'),
                 (bytes(range(256)) * 8, 'line 1, field 1: "\\x00\\x01'),
                 (b"Enter number of steps\n3\n", 'line 1, field 1: "Enter" is not a number'),
                 (b"\n" * 5, "line 1: an empty line where a particle line should be")]
        for data, said in cases:
            path = os.path.join(self.dir, "bad")
            with open(path, "wb") as f:
                f.write(data)
            for fmt in FORMATS:
                with self.subTest(data=data[:12], format=fmt):
                    status, out, err = export(fmt, path)
                    self.assertEqual((status, out), (1, b""))
                    self.assertIn(said, err)
                    self.assertEqual(err.count("\n"), 1, err)

    def test_usage_and_unreadable_files(self):
        cases = [([], "usage: gas-export xyz|lammps [result.txt]"),
                 (["pdb", GOLDEN_RESULT], 'unknown format "pdb"'),
                 (["xyz", GOLDEN_RESULT, "more"], "usage:"),
                 (["xyz", os.path.join(self.dir, "absent")], "cannot be opened"),
                 (["lammps", self.dir], "cannot be read")]
        for args, said in cases:
            with self.subTest(args=args):
                done = subprocess.run([EXPORT] + args, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE)
                self.assertEqual((done.returncode, done.stdout), (2, b""))
                self.assertIn(said, done.stderr.decode())
        with open(GOLDEN_RESULT, "rb") as f:
            done = subprocess.run([EXPORT, "xyz"], stdin=f, stdout=subprocess.PIPE)
        self.assertEqual(done.stdout, export("xyz", GOLDEN_RESULT)[1])
        with open("/dev/full", "wb") as full:
            done = subprocess.run([EXPORT, "lammps", GOLDEN_RESULT], stdout=full,
                                  stderr=subprocess.PIPE)
        self.assertEqual(done.returncode, 2)
        self.assertIn("standard output cannot be written", done.stderr.decode())

    def test_memory_stays_flat_from_2001_to_20001_states(self):
        runs = {}
        for steps in (2000, 20000):
            where = os.path.join(self.dir, str(steps))
            os.mkdir(where)
            status, _, err = run_gas(where, "%d\n" % steps, "2026-01-01 00:00:00",
                                     stdout=subprocess.DEVNULL)
            self.assertEqual((status, err), (0, ""))
            runs[steps] = os.path.join(where, "result.txt")
        peaks = {}
        for steps, path in runs.items():
            with tempfile.TemporaryFile(dir=self.dir) as out, open(path, "rb") as source:
                proc = subprocess.Popen([EXPORT, "xyz"], stdin=subprocess.PIPE, stdout=out,
                                        stderr=subprocess.PIPE)
                while True:
                    chunk = source.read(1 << 20)
                    if not chunk:
                        break
                    proc.stdin.write(chunk)
                proc.stdin.flush()
                # The peak of the program itself, taken once it waits for more input with
                # all of it read, so that the last states' handling is in the peak too.
                wait_in_call(proc.pid, ["read"], "gas-export waiting for the end of its input",
                             first_argument="0x0")
                with open("/proc/%d/status" % proc.pid) as status:
                    peaks[steps] = [int(line.split()[1]) for line in status
                                    if line.startswith("VmHWM:")][0]
                proc.stdin.close()
                with proc.stderr:
                    self.assertEqual((proc.wait(timeout=300), proc.stderr.read()), (0, b""))
                # The last state is there, whole, under its index.
                source.seek(-200, os.SEEK_END)
                last = source.read().split(b"\n")[-3]
                out.seek(-20000, os.SEEK_END)
                tail = out.read()
                self.assertIn(b"step=%d\n" % steps, tail)
                self.assertTrue(tail.endswith(b"\nX " + last +
                                              b" ".join(last.split()[3:]) + b" 1\n"), tail[-200:])
        # Ten times the input (90 MB more) may cost the allocator's own slack, which
        # AddressSanitizer's quarantine makes about a megabyte, but nothing that grows with
        # the states: holding even a tenth of them would take 9 MB more.
        self.assertLess(peaks[20000] - peaks[2000], 4096, peaks)

class ThePageSaysTheSame(ProgramTest):
    """The viewer's reader (tests/engine/load_node.js, viewer/lib/parse.js under Node.js) on
    the same odd files as gas-export: its first message names gas-export's problem in
    gas-export's words, and it shows the whole states that gas-export writes before it."""

    def page(self, path):
        done = subprocess.run([NODE, LOAD_NODE, VIEWER, path], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=600)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        said = done.stdout.decode("utf-8").split("\n")[:-1]
        return said[:-1], int(said[-1].split(": ")[1])

    def test_every_odd_file_is_named_as_gas_export_names_it(self):
        self.assertTrue(NODE and VIEWER and LOAD_NODE, "run with ctest, which sets GAS_NODE, "
                        "GAS_VIEWER and GAS_LOAD_NODE")
        golden = read(GOLDEN_RESULT)
        lines = golden.split("\n")[:-1]  # the file's lines, each without its line end

        def edited(index, *new, drop=1):
            return "".join(line + "\n" for line in lines[:index] + list(new) + lines[index + drop:])

        whole = "".join(line + "\n" for line in lines)
        cases = [
            ("the file as gas wrote it", whole),
            ("CR LF line ends", whole.replace("\n", "\r\n")),
            ("a carriage return in state 1", edited(150, lines[150] + "\r")),
            ("a number gone wrong", edited(207, "1.2.3 " + lines[207].split(" ", 1)[1])),
            ("five numbers", edited(207, "5 5 5 5 5 ")),
            ("seven numbers", edited(207, lines[207] + "7 ")),
            ("a tab between numbers", edited(207, lines[207].replace(" ", "\t", 1))),
            ("a second space", edited(207, lines[207].replace(" ", "  ", 1))),
            ("a number of 40 digits", edited(207, "5 5 5 5 5 " + "9" * 40 + " ")),
            ("a line of 300 characters", edited(207, "5 " * 150)),
            ("a line of 5000 characters", edited(207, "5 " * 2500)),
            ("bytes that are no text", edited(207, "\x00\xff\xe9 5 5 5 5 5 ")),
            ("an empty line inside a block", edited(207, "")),
            ("the empty line after state 0 gone", edited(100)),
            ("an extra empty line after state 0", edited(101, "", drop=0)),
            ("a line of spaces after state 0", edited(101, "  ", drop=0)),
            ("a line in place of state 1's empty line", edited(201, "1 1 1 1 1 1 ")),
            ("a carriage return as state 1's empty line", edited(201, "\r")),
            ("spaces as state 1's empty line", edited(201, " ")),
            ("an empty line after the last state", whole + "\n"),
            ("a carriage return after the last state", whole + "\r\n"),
            ("spaces after the last state", whole + "  "),
            ("cut inside a number", whole[:whole.index("\n", 9000)] + "\n-3."),
            ("cut after a particle line", whole[:whole.index("\n", 9000) + 1]),
            ("cut before the empty line", edited(201)[:-len(lines[202]) - 1]),
            ("cut after a whole line's numbers", whole[:whole.index("\n", 9000)]),
            ("an empty file", ""),
            ("a saved console report", "Enter number of steps\n3\n"),
            ("notes", "notes on the run\n" + whole),
            ("empty lines only", "\n\n\n"),
        ]
        for what, text in cases:
            with self.subTest(what):
                path = write(self.dir, "odd.txt", text)
                status, out, err = export("xyz", path)
                messages, shown = self.page(path)
                problems = [m for m in messages if not m.startswith("info: ")]
                if status == 0:
                    self.assertEqual(problems, [], what)
                    self.assertEqual(shown, out.count(b"\n100\n") + out.startswith(b"100\n"))
                    continue
                prefix = "gas-export: %s: " % path
                self.assertTrue(err.startswith(prefix), err)
                problem = err[len(prefix):err.rindex("; ")]
                self.assertTrue(problems, what)
                first = problems[0].split(": ", 1)[1]
                self.assertTrue(first == problem or first.startswith(problem + "; "),
                                "%s: the page says %r where gas-export says %r" %
                                (what, first, problem))
                # The states before the problem are shown, as gas-export writes them.
                written = out.count(b"\n100\n") + out.startswith(b"100\n")
                self.assertGreaterEqual(shown, written, what)


if __name__ == "__main__":
    unittest.main(verbosity=2)
