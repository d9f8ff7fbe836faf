#!/usr/bin/env python3
"""Writes engine.js: the WebAssembly module as base64 and the JavaScript that runs it, as
one classic script, so that a page opened from disk can load it with a script element.

Usage: make_engine_js.py MODULE.wasm ENGINE-API.js OUT.js TOOLCHAIN

TOOLCHAIN ("clang 19.1.7, wasi-libc 0.0~git20220510.9886d3d-2") goes into the script's
first line, "// Toolchain: ...", where tools/test reads it to decide whether a fresh build
must have the committed one's bytes.
"""
import base64
import sys

HEADER = """\
// The browser's engine: the gas computation compiled to WebAssembly (base64 below) and
// the JavaScript that runs it; it defines window.GasEngine (self.GasEngine in a worker).
// The code installs itself through `install`, whose text GasEngine also keeps
// (GasEngine.source), so that a worker can be built from it. Written by
// tools/build-engine from engine/ and the computation's sources, never by hand: see
// viewer/README.md.
(function (install) {
  "use strict";
  const root = typeof window !== "undefined" ? window : globalThis;
  install(root);
  root.GasEngine.source = "(" + install.toString() + ")(self);\\n";
})(function (root) {
"use strict";
"""


def main(module_path, api_path, out_path, toolchain):
    with open(module_path, "rb") as f:
        encoded = base64.b64encode(f.read()).decode("ascii")
    lines = [encoded[i:i + 100] for i in range(0, len(encoded), 100)]
    with open(api_path, encoding="utf-8") as f:
        api = f.read()
    text = ("// Toolchain: " + toolchain + "\n" + HEADER + "\nconst moduleBase64 = `\n" +
            "\n".join(lines) + "\n`;\n\n" + api + "});\n")
    with open(out_path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
