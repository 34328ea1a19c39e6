#!/usr/bin/env python3
"""Every test of the build has a timeout, and it is the one of its label.

Reads the build's test list as ctest gives it (ctest --show-only=json-v1, which runs
nothing) and the label table of cmake/Halocast.cmake (HALOCAST_TIMEOUT_<label>). A test
with several labels has the largest of theirs. Tests that keep a timeout of their own
are named below.

    TestTimeoutsTest.py CTEST BUILD_DIR
"""
import json
import pathlib
import re
import subprocess
import sys
import unittest

TABLE = pathlib.Path(__file__).resolve().parents[2] / "cmake" / "Halocast.cmake"
# The download of a Debian root takes what the mirror gives it.
OWN_TIMEOUTS = {"PackageInstall"}


def label_table():
    text = TABLE.read_text()
    return {m.group(1): float(m.group(2)) for m in re.finditer(r"set\(HALOCAST_TIMEOUT_(\w+) (\d+)\)", text)}


def build_tests(ctest, build):
    out = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"], check=True, capture_output=True,
                         text=True).stdout
    tests = []
    for t in json.loads(out)["tests"]:
        # An executable a build leaves out (the sanitizer builds make only some) stands in
        # the list as NAME_NOT_BUILT, a placeholder that no label runs.
        if t["name"].endswith("_NOT_BUILT"):
            continue
        props = {p["name"]: p["value"] for p in t.get("properties", [])}
        tests.append((t["name"], props.get("LABELS", []), props.get("TIMEOUT")))
    return tests


class Timeouts(unittest.TestCase):
    def test_each_test_has_the_timeout_of_its_label(self):
        table = label_table()
        self.assertTrue(table, "no HALOCAST_TIMEOUT_ lines in " + str(TABLE))
        tests = build_tests(CTEST, BUILD)
        self.assertTrue(tests, "the build lists no tests")
        for name, labels, timeout in tests:
            with self.subTest(test=name):
                self.assertTrue(labels, "no label")
                self.assertIsNotNone(timeout, "no timeout")
                unknown = [l for l in labels if l not in table]
                self.assertEqual(unknown, [], "labels without a timeout")
                if name not in OWN_TIMEOUTS:
                    self.assertEqual(float(timeout), max(table[l] for l in labels))


if __name__ == "__main__":
    CTEST, BUILD = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1])
