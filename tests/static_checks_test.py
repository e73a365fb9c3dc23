#!/usr/bin/env python3
"""tools/check-layers and tools/check-core-quiet on a small tree of planted
faults: each is found, printed exactly, accepted once pending, and a pending
line no longer found fails."""
import os
import subprocess
import sys
import tempfile

TOOLS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tools")
TREE = {
    "system/low.h": '#include "io/up.h"\n',                     # up a layer
    "io/up.h": "#pragma once\n",
    "io/model.h": "// MDT and PRS in a comment are no finding\nenum class ArchiveFormat { A, B };\n",
    "text/ok.h": 'const char* const s = "MDT";  // nor in a string\n',
    "io/a.h": '#include "io/b.h"\n',                            # a cycle
    "io/b.h": '#include "io/a.h"\n',
    "mdt/m.h": '#include "prs/p.h"\n#include "system/low.h"\n',  # between the formats
    "prs/p.h": "#pragma once\n",
    "mdtpack/main.cpp": '#include "prspack/main.h"\n',         # between programs
    "prspack/main.h": "#pragma once\n",
    "tests/t.cpp": '#include "mdtprs/x.h"\n#include <iostream>\n',  # the top sees all
    "mdtprs/x.h": '#include "console/say.h"\n',
    "console/say.h": "#pragma once\n",
    "model/new.h": "#pragma once\n",                            # a folder of no layer
    "pack/speak.cpp": "\n".join([
        "#include <iostream>", '#include "console/say.h"', "#include <cstdio>",
        "// printf(\"a comment\") and stderr are no findings",
        'static const char* name = "a.bin";',
        "void f(int fd) {",
        '    std::fprintf(stderr, "%d", 1);',
        "    (void)write(2, name, 1);",
        "    (void)write(fd, name, 1);",
        '    puts("x");',
        "    bool t = isatty(STDERR_FILENO);",
        '    const char* m = "cannot be read";',
        "}", ""]),
}
LAYERS = [
    "cycle: io/a.h -> io/b.h -> io/a.h",
    "io/model.h: knows the formats",
    "mdt/m.h: includes prs/p.h",
    "mdtpack/main.cpp: includes prspack/main.h",
    "model/new.h: in a folder of no layer (rank it in tools/check-layers)",
    "pack/speak.cpp: includes console/say.h",
    "system/low.h: includes io/up.h",
]
QUIET = [
    "pack/speak.cpp: calls puts",
    "pack/speak.cpp: holds a message text",
    "pack/speak.cpp: includes <iostream>",
    "pack/speak.cpp: includes console/say.h",
    "pack/speak.cpp: names stderr",
    "pack/speak.cpp: writes to descriptor 2",
]


def run(tool, root):
    r = subprocess.run([sys.executable, os.path.join(TOOLS, tool)], capture_output=True, text=True,
                       env=dict(os.environ, CHECK_ROOT=root))
    found = [l for l in r.stdout.splitlines() if not l.startswith("    ") and ": failed" not in l]
    return r.returncode, found


def expect(what, got, want):
    if got != want:
        print(f"{what}:\n  got  {got}\n  want {want}")
        return False
    return True


def main():
    ok = True
    with tempfile.TemporaryDirectory() as root:
        for path, text in TREE.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        ok &= expect("check-layers", run("check-layers", root), (1, LAYERS))
        ok &= expect("check-core-quiet", run("check-core-quiet", root), (1, QUIET))
        os.makedirs(os.path.join(root, "tools"))
        pending = os.path.join(root, "tools", "layers-pending.txt")
        with open(pending, "w") as f:
            f.write("# pending\n" + "\n".join(sorted(set(LAYERS + QUIET))) + "\n")
        ok &= expect("check-layers, all pending", run("check-layers", root), (0, []))
        ok &= expect("check-core-quiet, all pending", run("check-core-quiet", root), (0, []))
        os.remove(os.path.join(root, "io/b.h"))
        stale = "tools/layers-pending.txt: no longer found, take it out: "
        ok &= expect("check-layers, a cycle mended", run("check-layers", root),
                     (1, [stale + LAYERS[0]]))
        ok &= expect("check-core-quiet, unaffected", run("check-core-quiet", root), (0, []))
    print("static checks: " + ("as expected" if ok else "FAILED"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
