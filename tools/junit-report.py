#!/usr/bin/env python3
"""Reads CTest's JUnit reports (ctest --output-junit) for tools/ci.sh.

    junit-report.py REPORT...            names each skipped test with its reason
    junit-report.py --summary REPORT...  one line of counts over all the reports

The reason of a skipped test is the message of GoogleTest's GTEST_SKIP, or else the test's last
line of output.
"""
import re
import sys
import xml.etree.ElementTree as ET


def skip_reason(case):
    out = case.findtext("system-out") or ""
    reason = re.search(r": Skipped\n(.*?)\n\[  SKIPPED \]", out, re.S)
    if reason:
        return reason.group(1).strip()
    lines = [line for line in out.splitlines() if line.strip()]
    return lines[-1] if lines else "no reason"


def main(args):
    summary = bool(args) and args[0] == "--summary"
    counts = {"passed": 0, "failed": 0, "skipped": 0}
    for report in args[summary:]:
        for case in ET.parse(report).getroot().iter("testcase"):
            if case.get("status") == "skipped" or case.find("skipped") is not None:
                counts["skipped"] += 1
                if not summary:
                    print(f"SKIPPED {case.get('name')}: {skip_reason(case)}")
            elif case.find("failure") is not None or case.find("error") is not None:
                counts["failed"] += 1
            else:
                counts["passed"] += 1
    if summary:
        print("ci: {passed} passed, {failed} failed, {skipped} skipped".format(**counts))


if __name__ == "__main__":
    main(sys.argv[1:])
