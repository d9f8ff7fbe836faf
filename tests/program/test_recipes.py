"""The numpy and gnuplot recipes of docs/tools.md, taken from the page and run exactly as
written there in a directory holding a real run's result.txt, and the numbers they pick
compared: with each other, and with the file's text read number by number. Runs under
the system's python3, whose module numpy is, with Debian's gnuplot."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import warnings

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_program import read, run_gas  # noqa: E402

SKIP_STATUS = 77  # CTest counts it as a skip
try:
    import numpy
except ImportError as missing:
    print("skipped: needs python3-numpy (%s)" % missing, file=sys.stderr)
    sys.exit(SKIP_STATUS)
GNUPLOT = os.environ.get("GAS_GNUPLOT", "")
if not GNUPLOT or not os.path.exists(GNUPLOT):
    print("skipped: needs gnuplot (package gnuplot-nox); GAS_GNUPLOT=%r" % GNUPLOT,
          file=sys.stderr)
    sys.exit(SKIP_STATUS)

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs",
                     "tools.md")
STEPS = 2000


def recipes():
    """The page's marked code blocks, by name: {name: (language, code)}."""
    with open(TOOLS, encoding="utf-8") as f:
        page = f.read()
    found = re.findall(r"<!-- recipe: ([\w-]+) -->\n```(\w+)\n(.*?)```", page, re.S)
    return {name: (language, code) for name, language, code in found}


def by_hand(text):
    """The states of a snapshot file's text, read number by number without numpy's readers."""
    states = [[[float(v) for v in line.split(" ")[:-1]] for line in block.split("\n")]
              for block in text.split("\n\n")[:-1]]
    return numpy.array(states).reshape(-1, 100, 6)


class Recipes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.recipes = recipes()
        cls.run_dir = tempfile.mkdtemp(prefix="gas-recipes-")
        status, _, err = run_gas(cls.run_dir, "%d\n" % STEPS, "2026-01-01 00:00:00",
                                 stdout=subprocess.DEVNULL)
        assert (status, err) == (0, ""), (status, err)
        cls.text = read(os.path.join(cls.run_dir, "result.txt"))
        cls.expected = by_hand(cls.text)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.run_dir, True)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="gas-recipes-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def recipe(self, name, language):
        self.assertIn(name, self.recipes, "docs/tools.md has lost its %s recipe" % name)
        self.assertEqual(self.recipes[name][0], language)
        return self.recipes[name][1]

    def with_result(self, text):
        with open(os.path.join(self.dir, "result.txt"), "w", encoding="latin-1",
                  newline="") as f:
            f.write(text)

    def python(self, name):
        """Runs a python recipe in the scratch directory; returns its states."""
        code = self.recipe(name, "python")
        here = os.getcwd()
        os.chdir(self.dir)
        try:
            scope = {}
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")  # loadtxt's "no data" for an empty part
                exec(compile(code, "docs/tools.md:" + name, "exec"), scope)
        finally:
            os.chdir(here)
        return scope["states"]

    def gnuplot(self, script):
        done = subprocess.run([GNUPLOT], input=script.encode(), cwd=self.dir,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
        return done.returncode, done.stderr.decode(errors="replace")

    def assertSame(self, actual, expected, what):
        self.assertEqual(actual.shape, expected.shape, what)
        self.assertTrue(numpy.array_equal(actual, expected), what)

    def test_numpy_recipes_on_whole_and_cut_files(self):
        self.with_result(self.text)
        self.assertSame(self.python("numpy-whole"), self.expected, "whole file")
        self.assertSame(self.python("numpy-cut"), self.expected, "cut recipe, whole file")
        state = len(self.text) // (STEPS + 1)
        # (where the file is cut, the states kept)
        for cut, kept in [(1500 * state + 4321, None), (len(self.text) - 1, STEPS),
                          (17, 0), (0, 0)]:
            with self.subTest(cut=cut):
                part = self.text[:cut]
                self.with_result(part)
                if kept is None:
                    kept = part.count("\n\n")
                self.assertSame(self.python("numpy-cut"), self.expected[:kept], "cut file")

    def test_gnuplot_tables_pick_the_state_and_the_particle_numpy_picks(self):
        self.with_result(self.text)
        status, err = self.gnuplot(self.recipe("gnuplot-tables", "gnuplot"))
        self.assertEqual((status, err), (0, ""))
        states = self.python("numpy-whole")
        picked = {"state5.txt": states[5], "particle7.txt": states[:, 7]}
        for name, expected in picked.items():
            with self.subTest(table=name):
                table = numpy.loadtxt(os.path.join(self.dir, name))
                self.assertSame(table, expected, name)

    def test_gnuplot_plots_run_and_index_does_not(self):
        self.with_result(self.text)
        terminal = "set terminal dumb\nset output '/dev/null'\n"
        status, err = self.gnuplot(terminal + self.recipe("gnuplot-plots", "gnuplot"))
        self.assertEqual((status, err), (0, ""))
        # What the page says of index: one empty line does not start a data set.
        status, err = self.gnuplot(terminal + "plot 'result.txt' index 1 using 1:2\n")
        self.assertIn("x range is invalid", err)


if __name__ == "__main__":
    unittest.main(verbosity=2)
