#!/usr/bin/env python3
"""scripts/check-layers run on small trees made for each case.

Usage: test_check_layers.py PATH_TO_CHECK_LAYERS
"""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = None

LAYERS = """# layer folders
core util
core clip
core loudness
core checks
jobs tools
top  app cli
"""

# A tree that keeps every rule: each folder includes only folders listed
# above it, and app and cli both stand on tools.
TREE = {
    "layers.txt": LAYERS,
    "util/u.h": "#pragma once\n",
    "clip/k.h": '#pragma once\n\n#include "util/u.h"\n',
    "clip/k.cpp": '#include "clip/k.h"\n',
    "loudness/m.h": '#pragma once\n\n#include "util/u.h"\n',
    "loudness/m.cpp": '#include "loudness/m.h"\n\n#include <vector>\n',
    "checks/c.h": '#pragma once\n\n#include "clip/k.h"\n#include "loudness/m.h"\n',
    "tools/t.h": '#pragma once\n\n#include "checks/c.h"\n',
    "app/w.cpp": '#include "tools/t.h"\n',
    "cli/main.h": "#pragma once\n",
    "cli/main.cpp": '#include "cli/main.h"\n#include "tools/t.h"\n',
}

UP = '#include "loudness/m.h"\n\n#include "{}"\n'

# name, files changed or added, fails, what the output must say, what it must not
CASES = [
    ("correct tree", {}, False, ["no upward include, no circle"], []),
    ("core folder includes one ranked above it",
     {"clip/k.cpp": '#include "clip/k.h"\n\n#include "loudness/m.h"\n'}, True,
     ["src/clip/k.cpp:3: includes loudness/m.h", "core 'clip' -> core 'loudness'"], ["circle"]),
    ("folder circle", {"loudness/m.cpp": UP.format("checks/c.h")}, True,
     ["folder circle: 'checks', 'loudness'", "src/checks/c.h:4 ('checks' -> 'loudness')",
      "src/loudness/m.cpp:3 ('loudness' -> 'checks')"], ["include circle"]),
    ("core includes the jobs", {"loudness/m.cpp": UP.format("tools/t.h")}, True,
     ["src/loudness/m.cpp:3: includes tools/t.h", "core 'loudness' -> jobs 'tools'"], []),
    ("side by side folders", {"app/w.cpp": '#include "tools/t.h"\n#include "cli/main.h"\n'}, True,
     ["src/app/w.cpp:2: includes cli/main.h", "top 'app' -> top 'cli'"], ["circle"]),
    ("files in a circle inside a folder",
     {"util/u.h": '#pragma once\n#include "v.h"\n', "util/v.h": '#pragma once\n#include "u.h"\n'},
     True, ["include circle: src/util/u.h <-> src/util/v.h"], ["folder circle"]),
    ("folder missing from the list", {"extra/x.cpp": "int x;\n"}, True,
     ["src/extra/x.cpp: folder 'extra' has no layer"], []),
    ("folder listed twice", {"layers.txt": LAYERS + "core util\n"}, True,
     ["layers.txt:8: folder 'util' is listed twice"], []),
]


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for rel, text in {**TREE, **files}.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as out:
                out.write(text)
        done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True,
                              timeout=60)
        return done.returncode, done.stdout + done.stderr


class CheckLayers(unittest.TestCase):
    def test_cases(self):
        for name, files, fails, says, never in CASES:
            with self.subTest(name):
                code, output = run(files)
                self.assertEqual(code != 0, fails, output)
                for text in says:
                    self.assertIn(text, output)
                for text in never:
                    self.assertNotIn(text, output)


if __name__ == "__main__":
    SCRIPT = sys.argv.pop(1)
    unittest.main()
