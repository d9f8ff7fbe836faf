"""gas against the plain implementation of the same rules in bench/plain_gas.cpp: whole
runs from the same pinned clock, the console text and result.txt compared byte for byte.

The re-computation in oracle.py checks every byte of runs of up to a few hundred steps; a
run of 20,000 steps is the one that tools/compare-run times, and by then the gas has
spread far beyond the box, so the numbers take forms that short runs never show.
"""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_program import BLOCK_LINES, ENV, GAS, ProgramTest, pinned  # noqa: E402

PLAIN = os.environ.get("GAS_PLAIN_BIN", "")
CHUNK = 1 << 20


def first_difference(path_a, path_b):
    """None when the two files hold the same bytes, else (line number, line of a, line of
    b) of the first line in which they differ."""
    with open(path_a, "rb") as a, open(path_b, "rb") as b:
        while True:
            chunk_a, chunk_b = a.read(CHUNK), b.read(CHUNK)
            if chunk_a != chunk_b:
                break
            if not chunk_a:
                return None
        a.seek(0)
        b.seek(0)
        line = 1
        for line_a, line_b in zip(a, b):
            if line_a != line_b:
                return line, line_a, line_b
            line += 1
        return line, a.readline(), b.readline()  # one file is a prefix of the other


class AgainstPlainGas(ProgramTest):
    # The clock is the one of tools/compare-run, which checks the same agreement before it
    # times the two.
    CASES = [("2026-01-01 00:00:00", 20000)]

    def start(self, binary, where, clock, k):
        """Starts binary in where with the clock pinned and k as the step count."""
        console = open(os.path.join(where, "console.txt"), "wb")
        self.addCleanup(console.close)
        proc = subprocess.Popen(pinned(clock) + [binary], cwd=where, stdin=subprocess.PIPE,
                                stdout=console, stderr=subprocess.PIPE, env=ENV)
        self.addCleanup(self.stop, proc)
        proc.stdin.write(b"%d\n" % k)
        proc.stdin.close()
        return proc

    @staticmethod
    def stop(proc):
        """Ends a run that a failed check left going."""
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        proc.stderr.close()

    def test_whole_runs_write_the_same_bytes(self):
        self.assertTrue(PLAIN and os.path.exists(PLAIN), "set GAS_PLAIN_BIN to plain_gas")
        for clock, k in self.CASES:
            with self.subTest(clock=clock, k=k):
                dirs = {name: tempfile.mkdtemp(prefix="gas-" + name + "-", dir=self.dir)
                        for name in ("gas", "plain_gas")}
                # Both at once: under the sanitizers each takes a while.
                procs = {name: self.start(binary, dirs[name], clock, k)
                         for name, binary in (("gas", GAS), ("plain_gas", PLAIN))}
                for name, proc in procs.items():
                    err = proc.stderr.read()
                    proc.stderr.close()
                    self.assertEqual((proc.wait(timeout=800), err), (0, b""), name)
                with open(os.path.join(dirs["gas"], "result.txt"), "rb") as f:
                    self.assertEqual(sum(chunk.count(b"\n") for chunk in iter(
                        lambda: f.read(CHUNK), b"")), (k + 1) * BLOCK_LINES)
                for file_name in ("console.txt", "result.txt"):
                    difference = first_difference(os.path.join(dirs["gas"], file_name),
                                                  os.path.join(dirs["plain_gas"], file_name))
                    self.assertIsNone(difference, "%s differs at line %s: gas %r, plain_gas %r"
                                      % ((file_name,) + (difference or (None, None, None))))


if __name__ == "__main__":
    unittest.main(verbosity=2)
