#!/usr/bin/env python3
"""The layering check on a copy of the project's sources, with includes planted into it: the copy as it is
passes, and each planted break of the feature rule fails with its own message."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
CHECK = os.path.join(ROOT, "scripts", "check-layers")
SOURCES = ("editor-core/src", "editor-raw", "editor-app/src", "editor-core/tests", "editor-app/tests")


def write(root, rel, text):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as fh:
        fh.write(text)


class CheckLayersTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp()
        cls.base = os.path.join(cls.tmp, "base")
        for sub in SOURCES:
            src = os.path.join(ROOT, sub)
            if os.path.isdir(src):
                shutil.copytree(src, os.path.join(cls.base, sub),
                                ignore=shutil.ignore_patterns("*.png", "*.dng", "*.tif*", "*.psd", "*.jpg"))
        # Two small features of the copy's own, so the planted cases do not hang on which features exist today.
        write(cls.base, "editor-app/src/features/alpha/alpha_state.h", '#pragma once\n#include "host/feature.h"\n')
        write(cls.base, "editor-app/src/features/alpha/alpha.cpp",
              '#include "features/alpha/alpha_state.h"\n#include "kit/commands.h"\n')
        write(cls.base, "editor-app/src/features/beta/beta_state.h", '#pragma once\n')

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def run_on(self, plants):
        root = os.path.join(self.tmp, "case")
        shutil.rmtree(root, ignore_errors=True)
        shutil.copytree(self.base, root)
        for rel, text in plants.items():
            write(root, rel, text)
        done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return done.returncode, done.stdout

    def test_the_copy_with_its_features_passes(self):
        code, out = self.run_on({})
        self.assertEqual(code, 0, out)

    def test_planted_includes_fail(self):
        cases = [
            ("a feature includes another feature",
             {"editor-app/src/features/alpha/cross.cpp": '#include "features/beta/beta_state.h"\n'},
             "a feature never includes another feature"),
            ("a feature includes a host header that is no seam",
             {"editor-app/src/features/beta/beta.cpp": '#include "host/app.h"\n'},
             "not kit, shell, parts, its own folder nor a seam"),
            ("a generic folder includes a feature",
             {"editor-app/src/kit/uses_feature.cpp": '#include "features/alpha/alpha_state.h"\n'},
             "generic folders never include one"),
            ("a host file other than the feature list includes a feature",
             {"editor-app/src/host/planted.cpp": '#include "features/alpha/alpha_state.h"\n'},
             "only host/features.cpp includes a feature"),
            ("a part includes a host header beyond the seams every feature reads",
             {"editor-app/src/parts/planted.cpp": '#include "host/app.h"\n'},
             "a part reads of host only the seams every feature reads"),
            ("a part includes a folder above it",
             {"editor-app/src/parts/planted.cpp": '#include "tools/options_bar.h"\n'},
             "a feature folder is not below parts/"),
            ("a part includes a feature",
             {"editor-app/src/parts/planted.cpp": '#include "features/alpha/alpha_state.h"\n'},
             "generic folders never include one"),
            ("a file in features/ outside any feature's folder",
             {"editor-app/src/features/loose.cpp": '#include "kit/commands.h"\n'},
             "outside a feature's own folder"),
        ]
        for name, plants, message in cases:
            with self.subTest(name):
                code, out = self.run_on(plants)
                self.assertEqual(code, 1, out)
                self.assertIn(message, out)


if __name__ == "__main__":
    unittest.main()
