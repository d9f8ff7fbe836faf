#!/usr/bin/env python3
"""The source folders include one way: each only from itself and the floors below it, and
no file reaches itself through its includes."""

import pathlib
import re
import sys
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]

# Each program folder and the floors it may include from, itself first.
FLOORS = {
    "format": {"format"},
    "gas": {"gas", "format"},
    "native": {"native", "gas", "format"},
    # The page's module holds gas-export's and gas-verify's rules of the file as well.
    "engine": {"engine", "gas", "format", "export", "verify"},
    "export": {"export", "format"},
    "verify": {"verify", "gas", "format"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def project_includes(path):
    return INCLUDE.findall(path.read_text(encoding="utf-8"))


def sources():
    for folder in FLOORS:
        for path in sorted((ROOT / folder).glob("*")):
            if path.suffix in (".h", ".cpp"):
                yield path


def upward(includes):
    """Of includes (file -> files it includes), those that reach a folder not below the
    file's own."""
    found = []
    for name, included in sorted(includes.items()):
        folder = name.split("/")[0]
        for other in included:
            if other.split("/")[0] not in FLOORS[folder]:
                found.append(f"{name} includes {other}")
    return found


def includes_of(files):
    return {str(path.relative_to(ROOT)): project_includes(path) for path in files}


def circles(graph):
    """Every include chain of graph (file -> files it includes) that comes back to a file
    already on it."""
    found, done, chain = [], set(), []

    def visit(node):
        if node in chain:
            found.append(" -> ".join(chain[chain.index(node):] + [node]))
            return
        if node in done:
            return
        chain.append(node)
        for nxt in graph.get(node, ()):
            visit(nxt)
        chain.pop()
        done.add(node)

    for node in sorted(graph):
        visit(node)
    return found


def unit_graph(includes):
    """The graph of units (file -> files it includes, for the files that exist), where a
    source and its header are one unit that the header stands for, whichever of the two
    comes first."""
    graph = {}
    for name in sorted(includes):
        unit = name[:-4] + ".h" if name.endswith(".cpp") and name[:-4] + ".h" in includes else name
        edges = graph.setdefault(unit, [])
        edges += [n for n in includes[name] if n in includes and n != unit and n not in edges]
    return graph


def include_graph(files):
    return unit_graph(includes_of(files))


class Includes(unittest.TestCase):
    def test_no_folder_includes_from_one_above_it(self):
        self.assertEqual(upward(includes_of(sources())), [])

    def test_no_file_reaches_itself_through_its_includes(self):
        self.assertEqual(circles(include_graph(sources())), [])

    def test_the_checks_see_an_upward_include_and_a_circle(self):
        # The checks themselves, on made-up trees: two headers of gas that include each
        # other, format reaching up into gas and native across into engine.
        self.assertEqual(circles({"gas/a.h": ["gas/b.h"], "gas/b.h": ["gas/a.h"]}),
                         ["gas/a.h -> gas/b.h -> gas/a.h"])
        self.assertEqual(circles({"gas/a.h": ["gas/b.h"], "gas/b.h": []}), [])
        # A circle through sources: each source includes the other's header. Whichever of
        # a source and its header is read first, the pair is one unit.
        tree = {"gas/step.cpp": ["gas/step.h", "gas/dialogue.h"], "gas/step.h": [],
                "gas/dialogue.cpp": ["gas/dialogue.h", "gas/step.h"], "gas/dialogue.h": []}
        for names in (sorted(tree), sorted(tree, reverse=True)):
            self.assertEqual(circles(unit_graph({n: tree[n] for n in names})),
                             ["gas/dialogue.h -> gas/step.h -> gas/dialogue.h"])
        # A source that includes its own header, and a header included by the source of
        # another, are no circle.
        self.assertEqual(circles(unit_graph({"gas/a.cpp": ["gas/a.h", "gas/b.h"], "gas/a.h": [],
                                             "gas/b.h": []})), [])
        self.assertEqual(upward({"format/a.h": ["format/b.h", "gas/state.h"],
                                 "native/c.cpp": ["gas/state.h", "engine/engine.h"]}),
                         ["format/a.h includes gas/state.h", "native/c.cpp includes engine/engine.h"])


if __name__ == "__main__":
    sys.exit(0 if unittest.main(exit=False).result.wasSuccessful() else 1)
