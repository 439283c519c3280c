#!/usr/bin/env python3
"""The layering check on a copy of the project's sources, with includes planted into it: the copy as it is
passes, and each planted break of the feature rule fails with its own message."""
import importlib.machinery
import importlib.util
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

    def run_on(self, plants, rows=None):
        """The check's exit status and findings on the copy with `plants` written into it; `rows` are lines of
        FEATURE_SEAMS added to the check's own table."""
        root = os.path.join(self.tmp, "case")
        shutil.rmtree(root, ignore_errors=True)
        shutil.copytree(self.base, root)
        for rel, text in plants.items():
            write(root, rel, text)
        check = CHECK
        if rows:
            with open(CHECK) as fh:
                text = fh.read()
            self.assertIn("\nFEATURE_SEAMS = {\n", text)
            check = os.path.join(self.tmp, "check-layers")
            with open(check, "w") as fh:
                fh.write(text.replace("\nFEATURE_SEAMS = {\n", "\nFEATURE_SEAMS = {\n" + "".join(rows), 1))
        done = subprocess.run([sys.executable, check, root], capture_output=True, text=True)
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

    def test_a_feature_reads_only_the_seams_named_for_it(self):
        # A light host header of the copy's own, named as a seam for beta only.
        seam = {"editor-app/src/host/planted_seam.h": "#pragma once\n"}
        beta_reads = {"editor-app/src/features/beta/beta_reads.cpp": '#include "host/planted_seam.h"\n'}
        alpha_reads = {"editor-app/src/features/alpha/alpha_reads.cpp": '#include "host/planted_seam.h"\n'}
        row = ['    "beta": {"host/planted_seam.h": "planted"},\n']
        code, out = self.run_on({**seam, **beta_reads}, row)
        self.assertEqual(code, 0, out)
        cases = [
            ("another feature's seam", {**seam, **beta_reads, **alpha_reads}, row,
             "feature alpha includes host/planted_seam.h (not kit, shell, parts, its own folder nor a seam "
             "FEATURE_SEAMS names for alpha)"),
            ("a seam with no row", {**seam, **beta_reads}, None,
             "feature beta includes host/planted_seam.h (not kit, shell, parts, its own folder nor a seam"),
            ("a row its feature does not read", seam, row,
             "FEATURE_SEAMS lets beta read host/planted_seam.h, which none of its files includes"),
            ("a row for no feature", seam, ['    "gamma": {"host/planted_seam.h": "planted"},\n'],
             "FEATURE_SEAMS has a row for gamma, which is no feature folder"),
            ("a row naming a seam every feature reads", {**seam, **beta_reads},
             row + ['    "alpha": {"host/feature.h": "planted"},\n'],
             "FEATURE_SEAMS names host/feature.h for alpha, which comes with the seams every feature reads"),
            ("a seam that brings in the App", {"editor-app/src/host/planted_seam.h": '#include "host/app.h"\n',
                                               **beta_reads}, row,
             "the seam host/planted_seam.h brings in host/app.h"),
        ]
        for name, plants, rows, message in cases:
            with self.subTest(name):
                code, out = self.run_on(plants, rows)
                self.assertEqual(code, 1, out)
                self.assertIn(message, out)

    def test_a_seam_in_another_features_folder_is_read_only_where_named(self):
        beta_seam = "features/beta/beta_state.h"
        alpha_reads = {"editor-app/src/features/alpha/alpha_reads.cpp": f'#include "{beta_seam}"\n'}
        code, out = self.run_on(alpha_reads, [f'    "alpha": {{"{beta_seam}": "planted"}},\n'])
        self.assertEqual(code, 0, out)
        code, out = self.run_on(alpha_reads)
        self.assertEqual(code, 1, out)
        self.assertIn("a feature never includes another feature", out)

    def test_each_seam_of_the_table_is_refused_to_a_feature_it_is_not_named_for(self):
        loader = importlib.machinery.SourceFileLoader("check_layers", CHECK)
        spec = importlib.util.spec_from_loader("check_layers", loader)
        table = importlib.util.module_from_spec(spec)
        loader.exec_module(table)
        seams = sorted({seam for row in table.FEATURE_SEAMS.values() for seam in row})
        self.assertTrue(seams)
        plants = {f"editor-app/src/features/alpha/reads_{i}.cpp": f'#include "{seam}"\n'
                  for i, seam in enumerate(seams)}
        code, out = self.run_on(plants)
        self.assertEqual(code, 1, out)
        for i, seam in enumerate(seams):
            self.assertIn(f"editor-app/src/features/alpha/reads_{i}.cpp:1: feature alpha includes {seam}", out)


if __name__ == "__main__":
    unittest.main()
