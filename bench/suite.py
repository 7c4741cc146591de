#!/usr/bin/env python3
"""The benchmark suite: measures (bench/measure.py), prints the table and, with --report DIR,
writes DIR/report.html with its figures (bench/report.py). Run it through `bash bench/run`,
which builds the release preset first. docs/benchmarks.md describes the table and the report.
"""

import argparse
import shutil
import sys
from pathlib import Path

import measure
import report


def main():
    parser = argparse.ArgumentParser(description="Runs the benchmark suite and prints a table.")
    parser.add_argument("--quick", action="store_true",
                        help="small files and few, short runs, to check that the suite works")
    parser.add_argument("--report", metavar="DIR", type=Path,
                        help="also write DIR/report.html with the table and its figures")
    args = parser.parse_args()
    cfg = measure.QUICK if args.quick else measure.FULL
    if args.report is not None:
        if shutil.which("gnuplot") is None:
            sys.exit("bench: --report draws its figures with gnuplot, which is missing "
                     "(Debian package gnuplot-nox)")
        args.report.mkdir(parents=True, exist_ok=True)

    programs = {name: measure.find_program(name) for name in
                ("narrowcheck", "widecheck", "refcheck", "refcheck_plain", "fieldfile")}
    for name in ("narrowcheck", "widecheck", "fieldfile"):
        if programs[name] is None:
            sys.exit(f"bench: {measure.BUILD / name} is missing; build the release preset")
    measurements = measure.measure(cfg, programs)
    print(report.format_table(measurements))
    if args.report is not None:
        measure.progress(f"drawing the figures into {args.report}")
        report.write_report(args.report, measurements)
        measure.progress(f"report: {args.report / 'report.html'}")


if __name__ == "__main__":
    main()
