"""Every recipe of docs/tools.md, taken from the page and run exactly as written there in a
directory holding a real run's result.txt and report.txt (and the trajectory files that
the page's own gas-export commands make from them), and what each one gives compared with
the files' text read number by number: numpy, pandas and ASE under the system's python3,
whose modules they are, with Debian's gnuplot, LAMMPS (lmp), MDAnalysis and Open Babel
(obabel). The shell recipes run under sh -e, so that a failing command fails its recipe."""

import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import warnings

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_program import ENV, GAS, pinned, read, run_gas  # noqa: E402

SKIP_STATUS = 77  # CTest counts it as a skip


def missing_packages():
    """The Debian packages of the recipes' tools that are not here, each with its reason."""
    missing = []
    for module, package in (("numpy", "python3-numpy"), ("pandas", "python3-pandas"),
                            ("ase.io", "python3-ase"), ("MDAnalysis", "python3-mdanalysis")):
        try:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")  # MDAnalysis's own DeprecationWarnings
                __import__(module)
        except ImportError as error:
            missing.append("%s (%s)" % (package, error))
    for variable, package in (("GAS_GNUPLOT", "gnuplot-nox"), ("GAS_LMP", "lammps"),
                              ("GAS_OBABEL", "openbabel")):
        value = os.environ.get(variable, "")
        if not value or not os.path.exists(value):
            missing.append("%s (%s=%r)" % (package, variable, value))
    return missing


# Only where the Debian packages are really absent: the test is then skipped, naming them.
if missing_packages():
    print("skipped: needs " + ", ".join(missing_packages()), file=sys.stderr)
    sys.exit(SKIP_STATUS)

import numpy  # noqa: E402

EXPORT = os.environ.get("GAS_EXPORT_BIN", "")
TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs",
                     "tools.md")
STEPS = 2000
CLOCK = "2026-01-01 00:00:00"
PARTICLES = 100
# The page's blocks: a marker line, then a fenced block.
BLOCK = re.compile(r"<!-- (recipe: ([\w-]+)|shown, not run: [^>]+) -->\n```(\w+)\n(.*?)```", re.S)


def page():
    with open(TOOLS, encoding="utf-8") as f:
        return f.read()


def recipes():
    """The page's recipes, by name: {name: (language, code)}."""
    return {name: (language, code) for marker, name, language, code in BLOCK.findall(page())
            if name}


def by_hand(text):
    """The states of a snapshot file's text, read number by number without numpy's readers."""
    states = [[[float(v) for v in line.split(" ")[:-1]] for line in block.split("\n")]
              for block in text.split("\n\n")[:-1]]
    return numpy.array(states).reshape(-1, PARTICLES, 6)


def report_by_hand(text):
    """The steps of a console report's text whose difference line is whole: steps x (F, p, D).
    The first report line of a step is "F p", the second " D"."""
    lines = text.split("\n")
    whole = lines[1:-1]  # after the prompt; the last piece has no line end
    steps = []
    for first, second in zip(whole[0::2], whole[1::2]):
        f, p = first.split(" ")
        assert second.startswith(" "), second
        steps.append((float(f), float(p), float(second[1:])))
    return numpy.array(steps, dtype=float).reshape(-1, 3)


def svg_points(path):
    """The points of a gnuplot SVG picture, by point symbol (one per plotted series), each
    as the pixel positions in drawing order; the last of each is the key's sample."""
    with open(path, encoding="utf-8") as f:
        svg = f.read()
    points = {}
    for symbol, x, y in re.findall(
            r"<use xlink:href='#(gpPt\d+)' transform='translate\(([-\d.]+),([-\d.]+)\)", svg):
        points.setdefault(symbol, []).append((float(x), float(y)))
    return {symbol: numpy.array(xy) for symbol, xy in points.items()}


class Recipes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.recipes = recipes()
        cls.run_dir = tempfile.mkdtemp(prefix="gas-recipes-")
        with open(os.path.join(cls.run_dir, "report.txt"), "wb") as report:
            status, _, err = run_gas(cls.run_dir, "%d\n" % STEPS, CLOCK,
                                     stdout=report)
        assert (status, err) == (0, ""), (status, err)
        cls.text = read(os.path.join(cls.run_dir, "result.txt"))
        cls.report_text = read(os.path.join(cls.run_dir, "report.txt"))
        cls.expected = by_hand(cls.text)
        cls.expected_report = report_by_hand(cls.report_text)
        assert cls.expected.shape == (STEPS + 1, PARTICLES, 6), cls.expected.shape
        assert cls.expected_report.shape == (STEPS, 3), cls.expected_report.shape
        # The page's own commands make the trajectory files that the later recipes read.
        assert "export" in cls.recipes, "docs/tools.md has lost its gas-export commands"
        assert EXPORT and os.path.exists(EXPORT), "set GAS_EXPORT_BIN to gas-export"
        cls.export_status = cls.shell_in(cls.run_dir, cls.recipes["export"][1])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.run_dir, True)

    @staticmethod
    def shell_in(directory, code):
        """Runs a shell recipe in directory with the tools on PATH: (status, stdout, stderr)."""
        tools = [os.path.dirname(os.path.abspath(p)) for p in
                 (EXPORT, os.environ["GAS_LMP"], os.environ["GAS_OBABEL"])]
        env = dict(os.environ, PATH=os.pathsep.join(tools + [os.environ.get("PATH", "")]))
        done = subprocess.run(["sh", "-e"], input=code.encode(), cwd=directory, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
        return done.returncode, done.stdout.decode(errors="replace"), \
            done.stderr.decode(errors="replace")

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="gas-recipes-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def recipe(self, name, language):
        self.assertIn(name, self.recipes, "docs/tools.md has lost its %s recipe" % name)
        self.assertEqual(self.recipes[name][0], language)
        return self.recipes[name][1]

    def with_file(self, name, text):
        with open(os.path.join(self.dir, name), "w", encoding="latin-1", newline="") as f:
            f.write(text)

    def with_run_files(self, *names):
        for name in names:
            shutil.copy(os.path.join(self.run_dir, name), os.path.join(self.dir, name))

    def python(self, name, *wanted):
        """Runs a python recipe in the scratch directory; returns the variables wanted."""
        code = self.recipe(name, "python")
        here = os.getcwd()
        os.chdir(self.dir)
        try:
            scope = {}
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")  # loadtxt's "no data"; MDAnalysis's own
                exec(compile(code, "docs/tools.md:" + name, "exec"), scope)
        finally:
            os.chdir(here)
        for variable in wanted:
            self.assertIn(variable, scope, "%s no longer sets %s" % (name, variable))
        return [scope[variable] for variable in wanted]

    def shell(self, name):
        status, out, err = self.shell_in(self.dir, self.recipe(name, "sh"))
        self.assertEqual(status, 0, "%s failed:\n%s%s" % (name, out, err))
        return out, err

    def gnuplot(self, script):
        done = subprocess.run([os.environ["GAS_GNUPLOT"]], input=script.encode(), cwd=self.dir,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
        return done.returncode, done.stderr.decode(errors="replace")

    def assertSame(self, actual, expected, what):
        """Equal bit for bit: -0 is not 0, and nan is the nan that Python's float reads."""
        actual = numpy.ascontiguousarray(actual, dtype=expected.dtype)
        self.assertEqual(actual.shape, expected.shape, what)
        bits = numpy.uint64 if expected.dtype == numpy.float64 else numpy.uint32
        if not numpy.array_equal(actual.view(bits), numpy.ascontiguousarray(expected).view(bits)):
            self.fail("%s differ" % what)

    def assertPlotted(self, points, values, what):
        """points (pixels) are values (data) drawn on linear axes, to the SVG's 0.01 px."""
        self.assertEqual(points.shape, values.shape, what)
        for axis in range(2):
            fit = numpy.polyfit(values[:, axis], points[:, axis], 1)
            worst = numpy.abs(numpy.polyval(fit, values[:, axis]) - points[:, axis]).max()
            self.assertLess(worst, 0.02, "%s: axis %d strays %.3f px" % (what, axis, worst))

    # The page

    def test_every_block_is_a_recipe_run_here_or_marked_shown(self):
        text = page()
        fences = len(re.findall(r"^```\w", text, re.M))
        self.assertEqual(len(BLOCK.findall(text)), fences,
                         "a code block of docs/tools.md without a recipe or shown marker")
        self.assertEqual(fences, len(re.findall(r"^```$", text, re.M)))
        run_here = {"export", "numpy-whole", "numpy-cut", "report-numpy", "report-pandas",
                    "gnuplot-plots", "gnuplot-tables", "gnuplot-report", "ase-xyz",
                    "ase-lammps", "lammps-input", "lammps-run", "mdanalysis", "obabel",
                    "obabel-exyz"}
        self.assertEqual(set(self.recipes), run_here, "a recipe that no test here runs, or "
                         "one that the page has lost")
        # Indented blocks would escape the marker: the page has none.
        self.assertFalse(re.search(r"\n\n    \S", text), "an indented code block")

    def test_export_commands_write_both_files_whole(self):
        self.assertEqual(self.export_status[0], 0, self.export_status)
        for name, frame in (("run.xyz", "100\nLattice="), ("run.lammpstrj", "ITEM: TIMESTEP\n")):
            with self.subTest(file=name):
                with open(os.path.join(self.run_dir, name), encoding="latin-1") as f:
                    written = f.read()
                self.assertTrue(written.startswith(frame), written[:80])
                # (the frames themselves are read back by the recipes below)
                self.assertEqual(written.count(frame), STEPS + 1)

    # numpy and pandas

    def test_numpy_recipes_on_whole_and_cut_files(self):
        self.with_file("result.txt", self.text)
        self.assertSame(self.python("numpy-whole", "states")[0], self.expected, "whole file")
        self.assertSame(self.python("numpy-cut", "states")[0], self.expected,
                        "cut recipe, whole file")
        state = len(self.text) // (STEPS + 1)
        # (where the file is cut, the states kept)
        for cut, kept in [(1500 * state + 4321, None), (len(self.text) - 1, STEPS),
                          (17, 0), (0, 0)]:
            with self.subTest(cut=cut):
                part = self.text[:cut]
                self.with_file("result.txt", part)
                if kept is None:
                    kept = part.count("\n\n")
                self.assertSame(self.python("numpy-cut", "states")[0], self.expected[:kept],
                                "cut file")

    def report_recipes(self, text):
        """Both report recipes on text: [(recipe, steps x (F, p, D) it gives)]."""
        self.with_file("report.txt", text)
        report, F, p, D = self.python("report-numpy", "report", "F", "p", "D")
        for column, values in enumerate((F, p, D)):
            self.assertSame(values, numpy.asarray(report)[:, column], "numpy recipe's columns")
        table, = self.python("report-pandas", "report")
        self.assertEqual(list(table.columns), ["F", "p", "D"])
        self.assertEqual(list(table.index), list(range(1, len(table) + 1)), "index is the step")
        return [("report-numpy", report), ("report-pandas", table.to_numpy())]

    def test_report_recipes_on_whole_cut_and_empty_reports(self):
        text = self.report_text
        lines = text.split("\n")
        prompt = len(lines[0]) + 1
        # The offset where the report of step s (from 1) begins.
        begins = [prompt]
        for s in range(STEPS):
            begins.append(begins[-1] + len(lines[1 + 2 * s]) + 1 + len(lines[2 + 2 * s]) + 1)
        self.assertTrue(text[begins[-1]:] == "Hello world!\n")
        second_line = text.index("\n", begins[1000]) + 1  # of step 1001
        # (what the report is cut to, the steps whole in it)
        cases = [("whole", text, STEPS),
                 ("without its closing line", text[:begins[-1]], STEPS),
                 ("closing line cut", text[:begins[-1] + 5], STEPS),
                 ("after a step's first line", text[:second_line], 1000),
                 ("inside a step's first line", text[:begins[1000] + 4], 1000),
                 ("inside a step's difference", text[:second_line + 4], 1000),
                 ("before its difference's line end", text[:begins[1001] - 1], 1000),
                 ("after a whole step", text[:begins[1001]], 1001),
                 ("after the prompt", text[:prompt], 0),
                 ("inside the prompt", text[:7], 0),
                 ("empty", "", 0)]
        for what, part, steps in cases:
            with self.subTest(report=what):
                for name, got in self.report_recipes(part):
                    self.assertSame(got, self.expected_report[:steps], name)
        # A real run of 0 steps: the prompt and the closing line.
        run0 = os.path.join(self.dir, "zero")
        os.mkdir(run0)
        status, out, err = run_gas(run0, "0\n")
        self.assertEqual((status, out, err), (0, "Enter number of steps\nHello world!\n", ""))
        for name, got in self.report_recipes(out):
            self.assertSame(got, numpy.zeros((0, 3)), name + ", 0 steps")

    def test_recipes_on_the_files_of_a_killed_run(self):
        # A run stopped as a user stops `gas > report.txt`, with both its files cut where
        # the kill found them; it is the run of the same clock, so its steps and states
        # are the first of the whole run's.
        proc = subprocess.Popen(pinned(CLOCK) + [GAS], cwd=self.dir, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=ENV)
        proc.stdin.write(b"1000000\n")
        proc.stdin.close()
        report = b""
        while len(report) < 20000:
            chunk = proc.stdout.read1(4096)
            self.assertTrue(chunk, "gas ended before it was killed")
            report += chunk
        proc.kill()
        report += proc.stdout.read()
        proc.stdout.close()
        proc.wait()
        report = report.decode("latin-1")
        steps = len(report_by_hand(report))
        self.assertTrue(0 < steps < STEPS and "Hello" not in report, steps)
        for name, got in self.report_recipes(report):
            self.assertSame(got, self.expected_report[:steps], name + ", killed run")
        # Its result.txt holds at least the states of the steps reported, and its last
        # state may be cut.
        states, = self.python("numpy-cut", "states")
        self.assertGreaterEqual(len(states), steps + 1)
        self.assertSame(states, self.expected[:len(states)], "killed run's states")

    def test_report_recipes_read_numbers_to_the_last_bit(self):
        # The forms the number text takes, each in all three places of a step.
        forms = ["1.23457e+006", "5e-005", "-0", "nan", "inf", "-inf", "-2.5e-005", "0.1"]
        text = "Enter number of steps\n" + "".join(
            "%s %s\n %s\n" % (forms[i % 8], forms[(i + 3) % 8], forms[(i + 5) % 8])
            for i in range(8)) + "Hello world!\n"
        expected = report_by_hand(text)
        self.assertTrue(numpy.isnan(expected).any() and numpy.isinf(expected).any())
        self.assertTrue(numpy.signbit(expected[expected == 0]).any(), "-0 is there")
        for name, got in self.report_recipes(text):
            self.assertSame(got, expected, name)

    def test_what_the_page_says_of_numpys_own_readers_on_a_report(self):
        self.with_file("report.txt", self.report_text)
        path = os.path.join(self.dir, "report.txt")
        with self.assertRaisesRegex(ValueError,
                                    "the number of columns changed from 2 to 1 at row 2"):
            numpy.loadtxt(path, skiprows=1)
        with warnings.catch_warnings(record=True) as said:
            warnings.simplefilter("always")
            read = numpy.genfromtxt(path, skip_header=1, invalid_raise=False)
        self.assertEqual(read.shape, (STEPS + 1, 2), "F and p, and the closing line")
        self.assertSame(read[:-1], self.expected_report[:, :2], "F and p")
        self.assertTrue(numpy.isnan(read[-1]).all())
        self.assertTrue(said, "a warning for the lines left out")

    # gnuplot

    def test_gnuplot_tables_pick_the_state_and_the_particle_numpy_picks(self):
        self.with_file("result.txt", self.text)
        status, err = self.gnuplot(self.recipe("gnuplot-tables", "gnuplot"))
        self.assertEqual((status, err), (0, ""))
        picked = {"state5.txt": self.expected[5], "particle7.txt": self.expected[:, 7]}
        for name, expected in picked.items():
            with self.subTest(table=name):
                table = numpy.loadtxt(os.path.join(self.dir, name))
                self.assertSame(table, expected, name)

    def test_gnuplot_plots_draw_the_state_and_the_particle_in_files(self):
        self.with_file("result.txt", self.text)
        status, err = self.gnuplot(self.recipe("gnuplot-plots", "gnuplot"))
        self.assertEqual((status, err), (0, ""))
        track = self.expected[:, 7]
        steps = numpy.arange(STEPS + 1, dtype=float)
        pictures = {"state5.svg": self.expected[5][:, :2],
                    "particle7-x.svg": numpy.column_stack([steps, track[:, 0]]),
                    "particle7-speed.svg": numpy.column_stack(
                        [steps, numpy.sqrt((track[:, 3:] ** 2).sum(axis=1))])}
        for name, values in pictures.items():
            with self.subTest(picture=name):
                points = svg_points(os.path.join(self.dir, name))
                self.assertEqual(len(points), 1, "one series")
                self.assertPlotted(list(points.values())[0][:-1], values, name)

    def test_gnuplot_report_plot_draws_every_step(self):
        self.with_file("report.txt", self.report_text)
        status, err = self.gnuplot(self.recipe("gnuplot-report", "gnuplot"))
        self.assertEqual((status, err), (0, ""))
        points = svg_points(os.path.join(self.dir, "pressures.svg"))
        self.assertEqual(len(points), 3, "F, p and D")
        series = [points[symbol][:-1] for symbol in sorted(points, key=lambda s: int(s[4:]))]
        steps = numpy.arange(1, STEPS + 1, dtype=float)
        # The three share the axes: one fit over all of them.
        drawn = numpy.concatenate(series)
        values = numpy.concatenate([numpy.column_stack([steps, self.expected_report[:, c]])
                                    for c in range(3)])
        self.assertPlotted(drawn, values, "pressures.svg")

    def test_what_the_page_says_of_gnuplot(self):
        self.with_file("result.txt", self.text)
        # Without a terminal of a file type, gnuplot-nox draws nothing.
        status, err = self.gnuplot("plot 'result.txt' every :::5::5 using 1:2\n")
        # gnuplot 5 (Debian 12) and 6 (Debian 13) word it differently.
        self.assertRegex(err, r"Plotting with (an )?'unknown' terminal")
        # One empty line does not start a data set: index 1 finds nothing.
        status, err = self.gnuplot("set terminal dumb\nset output '/dev/null'\n"
                                   "plot 'result.txt' index 1 using 1:2\n")
        self.assertIn("x range is invalid", err)

    # The trajectory files

    def test_ase_reads_every_frame_of_both_files(self):
        self.with_run_files("run.xyz", "run.lammpstrj")
        positions, velocities, frames = self.python("ase-xyz", "positions", "velocities",
                                                    "frames")
        self.assertSame(positions, self.expected[..., :3], "extended XYZ positions")
        self.assertSame(velocities, self.expected[..., 3:], "extended XYZ velocities")
        self.assertEqual(frames[5].info["step"], 5)
        self.assertSame(frames[5].arrays["velo"], self.expected[5, :, 3:], "velo column")
        velocities, = self.python("ase-lammps", "velocities")
        # The metal scaling rounds once each way: within a few units in the last place.
        numpy.testing.assert_allclose(velocities, self.expected[..., 3:], rtol=1e-15, atol=0)
        self.assertEqual(velocities.shape, self.expected[..., 3:].shape)

    def lammps_frames(self, path):
        """The frames of a dump that LAMMPS wrote: [(timestep, id x y z vx vy vz rows)]."""
        with open(path) as f:
            frames = f.read().split("ITEM: TIMESTEP\n")[1:]
        return [(int(frame.split("\n")[0]), numpy.loadtxt(io.StringIO(frame), skiprows=8))
                for frame in frames]

    def test_lammps_reruns_every_frame_and_gives_it_back_to_the_bit(self):
        self.with_run_files("run.lammpstrj")
        self.with_file("read-run.lmp", self.recipe("lammps-input", "lammps"))
        self.shell("lammps-run")
        frames = self.lammps_frames(os.path.join(self.dir, "again.lammpstrj"))
        self.assertEqual([step for step, _ in frames], list(range(STEPS + 1)))
        again = numpy.array([rows for _, rows in frames])
        self.assertSame(again[..., 0], numpy.tile(numpy.arange(1.0, PARTICLES + 1),
                                                  (STEPS + 1, 1)), "ids")
        self.assertSame(again[..., 1:], self.expected, "positions and velocities")
        # What the page says of LAMMPS's own fixed box: the rerun stops a few frames in.
        fixed = self.recipe("lammps-input", "lammps").replace("boundary m m m",
                                                              "boundary f f f")
        self.with_file("read-run.lmp", fixed)
        status, out, err = self.shell_in(self.dir, self.recipe("lammps-run", "sh"))
        self.assertNotEqual(status, 0)
        with open(os.path.join(self.dir, "read-run.out")) as f:
            said = f.read()
        self.assertTrue("ERROR: Duplicate atom IDs exist" in said or
                        "ERROR: Lost atoms" in said, said[-400:])
        written = self.lammps_frames(os.path.join(self.dir, "again.lammpstrj"))
        self.assertLess(len(written), 10)

    def test_mdanalysis_reads_every_frame_of_both_files_in_float32(self):
        self.with_run_files("run.xyz", "run.lammpstrj")
        positions, velocities, xyz_positions = self.python(
            "mdanalysis", "positions", "velocities", "xyz_positions")
        single = self.expected.astype(numpy.float32)
        self.assertSame(positions, single[..., :3], "dump positions")
        self.assertSame(velocities, single[..., 3:], "dump velocities")
        self.assertSame(xyz_positions, single[..., :3], "extended XYZ positions")

    def test_open_babel_reads_every_frame_as_plain_xyz_and_not_as_its_exyz(self):
        self.with_run_files("run.xyz")
        self.shell("obabel")
        with open(os.path.join(self.dir, "frames.txt")) as f:
            self.assertIn("%d molecules converted" % (STEPS + 1), f.read())
        with open(os.path.join(self.dir, "state5.xyz")) as f:
            count, title, *atoms = f.read().split("\n")[:-1]
        with open(os.path.join(self.dir, "run.xyz")) as f:
            comment = f.read().split("\n")[(PARTICLES + 2) * 5 + 1]
        self.assertEqual((count, title), ("100", comment))
        self.assertTrue(comment.endswith(" step=5"), comment)
        expected = [["*"] + ["%.5f" % v for v in particle[:3]] for particle in self.expected[5]]
        self.assertEqual([line.split() for line in atoms], expected)
        # -iexyz: Open Babel's format of that name, which reads one frame.
        self.shell("obabel-exyz")
        with open(os.path.join(self.dir, "exyz.txt")) as f:
            said = f.read()
        self.assertIn("Problems reading an E-XYZ file", said)
        self.assertIn("1 molecule converted", said)


if __name__ == "__main__":
    unittest.main(verbosity=2)
