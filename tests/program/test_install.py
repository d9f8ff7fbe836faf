"""The program as a user installs it: cmake --install into a scratch prefix, and the
Debian package that cpack -G DEB makes, unpacked into a scratch directory. Each must hold
gas, gas-export and gas-verify in bin/ and their manual pages in share/man/man1/ and nothing
else, the installed gas must make the golden run, the installed gas-export convert it and the
installed gas-verify find it. The manual pages must render without a warning."""

import gzip
import os
import re
import stat
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_program import GOLDEN, ProgramTest, read, run_gas  # noqa: E402

BUILD = os.environ.get("GAS_BUILD_DIR", "")
MANUAL = os.environ.get("GAS_MANUAL", "")
MANUALS = {name: os.path.join(os.path.dirname(MANUAL), name + ".1")
           for name in ("gas", "gas-export", "gas-verify")}
CMAKE = os.environ.get("CMAKE_COMMAND", "cmake")
CPACK = os.environ.get("CPACK_COMMAND", "cpack")
DPKG_DEB = os.environ.get("DPKG_DEB", "dpkg-deb")
GROFF = os.environ.get("GROFF", "groff")
MANDOC = os.environ.get("MANDOC", "mandoc")

INSTALLED = {"bin/gas", "bin/gas-export", "bin/gas-verify", "share/man/man1/gas.1.gz",
             "share/man/man1/gas-export.1.gz", "share/man/man1/gas-verify.1.gz"}
# The golden run's clock second, 2026-01-01 00:00:00 UTC.
GOLDEN_SECOND = 1767225600


def checked(command, cwd=None):
    """Runs command; returns its standard output, or fails with everything it said."""
    done = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise AssertionError("%s exited with status %d:\n%s%s" % (
            " ".join(command), done.returncode, done.stdout.decode(errors="replace"),
            done.stderr.decode(errors="replace")))
    return done.stdout.decode(errors="replace")


def files_under(root):
    return {os.path.relpath(os.path.join(d, f), root)
            for d, _, files in os.walk(root) for f in files}


class Installed(ProgramTest):
    def install(self):
        prefix = os.path.join(self.dir, "prefix")
        checked([CMAKE, "--install", BUILD, "--prefix", prefix])
        return prefix

    def package(self):
        """Makes the package, checks what dpkg-deb says of it, and unpacks it; returns the
        /usr of the unpacked tree."""
        out = os.path.join(self.dir, "package")
        checked([CPACK, "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
                 "-B", out])
        debs = [f for f in os.listdir(out) if f.endswith(".deb")]
        self.assertEqual(len(debs), 1, debs)
        deb = os.path.join(out, debs[0])

        fields = checked([DPKG_DEB, "--field", deb, "Package", "Version", "Section", "Depends"])
        self.assertIn("Package: gas\n", fields)
        version = re.search(r"^Version: (.*)$", fields, re.M).group(1)
        for name, manual in MANUALS.items():
            with open(manual, encoding="utf-8") as f:
                title = f.readline()
            self.assertIn('"gas %s"' % version, title, "%s(1) names the version" % name)
        self.assertIn("Section: science\n", fields)
        self.assertRegex(fields, r"Depends: .*\blibc6 \(>= ", "shared libraries found")
        self.assertIn("Description: ", checked([DPKG_DEB, "--info", deb]))

        entries = [line.split() for line in checked([DPKG_DEB, "--contents", deb]).splitlines()]
        self.assertEqual({e[1] for e in entries}, {"root/root"}, "owned by root")
        modes = {e[5]: e[0] for e in entries if not e[0].startswith("d")}
        self.assertEqual(modes, {"./usr/bin/gas": "-rwxr-xr-x",
                                 "./usr/bin/gas-export": "-rwxr-xr-x",
                                 "./usr/bin/gas-verify": "-rwxr-xr-x",
                                 "./usr/share/man/man1/gas.1.gz": "-rw-r--r--",
                                 "./usr/share/man/man1/gas-export.1.gz": "-rw-r--r--",
                                 "./usr/share/man/man1/gas-verify.1.gz": "-rw-r--r--"})

        tree = os.path.join(self.dir, "unpacked")
        checked([DPKG_DEB, "--extract", deb, tree])
        return os.path.join(tree, "usr")

    def test_installed_program_and_manual(self):
        for way, install in (("cmake --install", self.install), ("cpack -G DEB", self.package)):
            with self.subTest(way=way):
                root = install()
                self.assertEqual(files_under(root), INSTALLED)
                program = os.path.join(root, "bin", "gas")
                for name, manual in MANUALS.items():
                    self.assertTrue(os.stat(os.path.join(root, "bin", name)).st_mode
                                    & stat.S_IXOTH, "%s executable by all" % name)
                    with gzip.open(os.path.join(root, "share/man/man1", name + ".1.gz")) as f, \
                            open(manual, "rb") as source:
                        self.assertEqual(f.read(), source.read())

                where = tempfile.mkdtemp(dir=self.dir)
                status, out, err = run_gas(where, "3\n", "2026-01-01 00:00:00", binary=program)
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(out, read(os.path.join(GOLDEN, "console.txt")))
                self.assertEqual(read(os.path.join(where, "result.txt")),
                                 read(os.path.join(GOLDEN, "result.txt")))
                dump = checked([os.path.join(root, "bin", "gas-export"), "lammps",
                                os.path.join(where, "result.txt")])
                self.assertEqual(dump.count("ITEM: TIMESTEP\n"), 4)
                self.assertTrue(dump.endswith("\n100 1 " + read(os.path.join(
                    GOLDEN, "result.txt")).splitlines()[-2][:-1] + "\n"), dump[-200:])

                result = os.path.join(where, "result.txt")
                os.utime(result, (GOLDEN_SECOND, GOLDEN_SECOND))
                done = subprocess.run([os.path.join(root, "bin", "gas-verify"), result],
                                      stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE)
                self.assertEqual((done.returncode, done.stderr), (0, b""))
                self.assertTrue(done.stdout.startswith(
                    b"reproduces: all 4 states (the initial one and 3 steps) are the run of "
                    b"clock second 1767225600 (2026-01-01 00:00:00 UTC), byte for byte\n"),
                    done.stdout)

    def test_manual_renders_without_warnings(self):
        for manual in MANUALS.values():
            for command in ([GROFF, "-ww", "-man", "-z", manual],
                            [MANDOC, "-T", "lint", manual]):
                with self.subTest(command=command[0], manual=os.path.basename(manual)):
                    done = subprocess.run(command, stdout=subprocess.PIPE,
                                          stderr=subprocess.STDOUT)
                    self.assertEqual((done.returncode, done.stdout.decode(errors="replace")),
                                     (0, ""))


if __name__ == "__main__":
    unittest.main(verbosity=2)
