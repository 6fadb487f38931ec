#!/usr/bin/python3
"""Sums the test results of the given build folders into one line: "N passed, M failed".

GoogleTest binaries write one XML file each (counted case by case); any other CTest test (a tool run
on reference data, or a libFuzzer target's brief run on its seeds in the fuzz build) counts as one case. A test binary that crashed or timed out before writing
its results counts as one failure.
"""
import glob
import os
import sys
import xml.etree.ElementTree as ET


def main():
    args = sys.argv[1:]
    build_failures = 0
    if "--build-failures" in args:
        i = args.index("--build-failures")
        build_failures = int(args[i + 1])
        del args[i:i + 2]
    passed = failed = 0
    for build in args:
        results = os.path.join(build, "test-results")
        junit = os.path.join(results, "ctest.xml")
        if not os.path.exists(junit):
            continue
        gtest = {}
        for path in glob.glob(os.path.join(results, "*.xml")):
            if os.path.basename(path) == "ctest.xml":
                continue
            try:
                root = ET.parse(path).getroot()
            except ET.ParseError:
                continue
            total = int(root.get("tests", 0)) - int(root.get("disabled", 0))
            bad = int(root.get("failures", 0)) + int(root.get("errors", 0))
            skipped = sum(1 for tc in root.iter("testcase") if tc.find("skipped") is not None)
            gtest[os.path.splitext(os.path.basename(path))[0]] = (total - bad - skipped, bad)
        for case in ET.parse(junit).getroot().iter("testcase"):
            name = case.get("name")
            ok = case.get("status") in ("run", "pass", "passed") and case.find("failure") is None
            if name in gtest:
                p, f = gtest[name]
                if not ok and f == 0:
                    f = 1
                passed += p
                failed += f
            elif case.get("status") == "disabled" or case.find("skipped") is not None and ok:
                continue
            elif ok:
                passed += 1
            else:
                failed += 1
    failed += build_failures
    print(f"{passed} passed, {failed} failed")


if __name__ == "__main__":
    main()
