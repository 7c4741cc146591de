#!/usr/bin/env python3
"""The benchmark suite: generates example files in a temporary folder, runs the limb
benchmarks and the programs on them, and prints one table. Run it through `bash bench/run`,
which builds the release preset first. With --report DIR it also writes DIR/report.html, the
table and two figures drawn by gnuplot: the cost of a product against its number of additions
(DIR/cost.png) and the reading speed of each checker beside `wc -l` (DIR/reading.png).

Every figure is the median of several runs. Throughput is set beside `wc -l` on the same file,
measured in the same run, so that figures from different machines or loads stay comparable.
Progress goes to standard error, the table to standard output.
"""

import argparse
import html
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build" / "release"

LINES_PER_VALUE = {"narrow": 9, "wide": 5, "dec": 1}
VALUES_PER_EXAMPLE = {"add": 3, "mul": 3, "square": 2}
LAYOUTS = [("narrowcheck", "narrow", "30-bit"), ("widecheck", "wide", "62-bit")]
CHECKERS = [(p, e) for p, e, _ in LAYOUTS] + [("refcheck", "dec")]

FULL = {
    "runs": 5,
    "bench_args": ["--benchmark_repetitions=5"],
    "cost_args": ["--benchmark_repetitions=3", "--benchmark_min_time=0.05"],
    # Enough add examples that the smallest of the three files (the decimal one) passes 1 GB.
    "big_add_examples": 4_300_000,
    "big_label": "1 GB",
    "small_bytes": 1_000_000,
    "small_label": "1 MB",
    "throughput_bytes": 100_000_000,
    "throughput_label": "100 MB",
    "ref_examples": 100_000,
    "product_examples": 1000,
}
QUICK = {
    "runs": 1,
    "bench_args": ["--benchmark_repetitions=1", "--benchmark_min_time=0.05"],
    "cost_args": ["--benchmark_repetitions=1", "--benchmark_min_time=0.002"],
    "big_add_examples": 20_000,
    "big_label": "5 MB",
    "small_bytes": 200_000,
    "small_label": "0.2 MB",
    "throughput_bytes": 2_000_000,
    "throughput_label": "2 MB",
    "ref_examples": 10_000,
    "product_examples": 50,
}


def progress(text):
    print(f"bench: {text}", file=sys.stderr, flush=True)


def lines_per_example(encoding, op):
    return LINES_PER_VALUE[encoding] * VALUES_PER_EXAMPLE[op]


def find_program(name):
    for path in (BUILD / name, BUILD / "bench" / name):
        if path.is_file() and os.access(path, os.X_OK):
            return path
    return None


# GNU time reports the peak resident memory of the program alone. The rusage of a child of
# this script would not: a child forked from the interpreter keeps the interpreter's peak.
GNU_TIME = Path("/usr/bin/time")


def run(cmd, check_silent=True):
    """Runs cmd with no input and its standard output discarded; returns the wall time in
    seconds. A checker must stay silent and exit with 0 on the correct files of the suite;
    anything else makes its figures worthless."""
    cmd = [str(c) for c in cmd]
    with tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        status = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=err).returncode
        seconds = time.perf_counter() - start
        err.seek(0)
        written = err.read().decode(errors="replace")
    if status != 0 or (check_silent and written):
        sys.exit(f"bench: {' '.join(cmd)} exited with {status}: {written}")
    return seconds


def peak_kib(cmd, folder):
    """Peak resident memory of cmd in KiB, measured by GNU time."""
    report = folder / "peak"
    run([GNU_TIME, "-f", "%M", "-o", report, *cmd])
    return int(report.read_text().split()[-1])


def median_seconds(cmd, runs):
    return statistics.median(run(cmd) for _ in range(runs))


def paired_medians(cmd, baseline, runs):
    """Median seconds of cmd and of baseline, run alternately so that both see the same load."""
    ours, theirs = [], []
    for _ in range(runs):
        theirs.append(run(baseline))
        ours.append(run(cmd))
    return statistics.median(ours), statistics.median(theirs)


def head_examples(src, dst, encoding, op, examples):
    """Writes the first `examples` examples of src to dst."""
    lines = examples * lines_per_example(encoding, op)
    with open(dst, "wb") as out:
        subprocess.run(["head", "-n", str(lines), str(src)], stdout=out, check=True)


def examples_for_bytes(path, examples, size):
    """How many of the `examples` examples of the file at path fill about `size` bytes."""
    per_example = path.stat().st_size / examples
    return max(1, min(examples, round(size / per_example)))


def machine():
    model = "unknown CPU"
    with open("/proc/cpuinfo") as info:
        for line in info:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    mhz = ""
    with open("/proc/cpuinfo") as info:
        for line in info:
            if line.startswith("cpu MHz"):
                mhz = f" at {float(line.split(':', 1)[1]):.0f} MHz"
                break
    cores = os.cpu_count()
    load = os.getloadavg()[0]
    return f"{model}{mhz}, {cores} cores, load average {load:.1f} at start"


def revision():
    try:
        head = subprocess.run(["git", "-C", str(ROOT), "rev-parse", "--short", "HEAD"],
                              capture_output=True, text=True, check=True).stdout.strip()
        dirty = subprocess.run(["git", "-C", str(ROOT), "status", "--porcelain",
                                "--untracked-files=no"],
                               capture_output=True, text=True, check=True).stdout.strip()
        return head + (" with uncommitted changes" if dirty else "")
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def run_limb_bench(folder, pattern, args):
    """Runs the limb benchmarks whose names match pattern; returns, for each, the list of its
    repetitions as (seconds per iteration, additions per iteration)."""
    out = folder / "limb_bench.json"
    cmd = [BUILD / "bench" / "limb_bench", f"--benchmark_filter={pattern}",
           f"--benchmark_out={out}", "--benchmark_out_format=json", *args]
    run(cmd, check_silent=False)
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    per_run = {}
    for b in json.loads(out.read_text())["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration":
            continue
        seconds = b["real_time"] * scale[b["time_unit"]]
        per_run.setdefault(b["run_name"], []).append((seconds, b["additions"]))
    return per_run


def limb_benchmarks(cfg, folder):
    """Medians over the repetitions: µs per product, additions per product, ns per addition
    inside the product, ns per modular addition on its own; keyed by layout."""
    per_run = run_limb_bench(folder, "^(product|addition)/", cfg["bench_args"])
    result = {}
    for _, _, layout in LAYOUTS:
        products = per_run[f"product/{layout}"]
        additions = per_run[f"addition/{layout}"]
        result[layout] = {
            "product_us": statistics.median(s for s, _ in products) * 1e6,
            "product_additions": statistics.median(a for _, a in products),
            "product_ns_per_addition": statistics.median(s / a for s, a in products) * 1e9,
            "addition_ns": statistics.median(s / a for s, a in additions) * 1e9,
            "product_range": (min(s for s, _ in products) * 1e6,
                              max(s for s, _ in products) * 1e6),
        }
    return result


def cost_benchmarks(cfg, folder):
    """The products of the cost benchmarks, keyed by layout then by the kind of operands
    ("random", "edge"): a list of (additions, median µs per product, name) for each."""
    result = {layout: {"random": [], "edge": []} for _, _, layout in LAYOUTS}
    for name, repetitions in run_limb_bench(folder, "^cost/", cfg["cost_args"]).items():
        _, layout, kind, operands = name.split("/", 3)
        result[layout][kind].append((statistics.median(a for _, a in repetitions),
                                     statistics.median(s for s, _ in repetitions) * 1e6,
                                     operands))
    return result


def fit_line(points):
    """Least-squares line y = intercept + slope x through the (x, y, ...) points."""
    n = len(points)
    mean_x = sum(p[0] for p in points) / n
    mean_y = sum(p[1] for p in points) / n
    sxx = sum((p[0] - mean_x) ** 2 for p in points)
    sxy = sum((p[0] - mean_x) * (p[1] - mean_y) for p in points)
    slope = sxy / sxx
    return mean_y - slope * mean_x, slope


def fmt(value, digits=1):
    if value is None:
        return "-"
    if isinstance(value, str):
        return value
    return f"{value:,.{digits}f}"


def fieldfile_rows(cfg, folder, programs, big, cut, rows):
    """fieldfile inspect and convert on the add files of the reading rows and on the big ones:
    MB/s beside the checker's add on the same file, run alternately, and peak memory."""
    fieldfile = programs["fieldfile"]
    runs = cfg["runs"]
    files = [(p, e) for p, e, _ in LAYOUTS] + [("refcheck", "dec")]
    convert_to = {"narrow": "wide", "wide": "dec", "dec": "narrow"}
    label = cfg["throughput_label"]
    rows.append(f"fieldfile: add file of {label}, median of {runs}, the checker run alternately")
    cells = {"inspect": [], "inspect_ratio": [], "convert": [], "convert_ratio": []}
    for program, encoding in files:
        if programs[program] is None:
            for c in cells.values():
                c.append(None)
            continue
        source = folder / f"add-big.{encoding}"
        examples = examples_for_bytes(source, big, cfg["throughput_bytes"])
        path = cut("add-big", encoding, "add", examples, big, "add-throughput")
        mb = path.stat().st_size / 1e6
        checker = [programs[program], "add", path]
        progress(f"fieldfile inspect and convert, {encoding}, {mb:.0f} MB")
        ours, theirs = paired_medians([fieldfile, "inspect", "add", path], checker, runs)
        cells["inspect"].append(fmt(mb / ours, 0))
        cells["inspect_ratio"].append(f"{theirs / ours:.2f} x")
        out = folder / f"converted.{convert_to[encoding]}"
        ours, theirs = paired_medians([fieldfile, "convert", "add", path, out], checker, runs)
        cells["convert"].append(fmt(mb / ours, 0))
        cells["convert_ratio"].append(f"{theirs / ours:.2f} x")
    rows.append(("MB/s, inspect add", *cells["inspect"]))
    rows.append(("  checker's add time / inspect's", *cells["inspect_ratio"]))
    rows.append(("MB/s, convert (narrow to wide, wide to dec, dec to narrow)", *cells["convert"]))
    rows.append(("  checker's add time / convert's", *cells["convert_ratio"]))
    if not GNU_TIME.is_file():
        return
    peaks = []
    for which in ("small", "big"):
        cells = []
        for _, encoding in files:
            source = folder / f"add-big.{encoding}"
            path = source
            if which == "small":
                examples = examples_for_bytes(source, big, cfg["small_bytes"])
                path = cut("add-big", encoding, "add", examples, big, "add-small")
            progress(f"fieldfile inspect, peak memory, {path.stat().st_size / 1e6:,.1f} MB")
            cells.append(peak_kib([fieldfile, "inspect", "add", path], folder))
        peaks.append(cells)
    rows.append((f"peak MiB, inspect, {cfg['small_label']} file",
                 *(fmt(k / 1024, 2) for k in peaks[0])))
    rows.append((f"peak MiB, inspect, {cfg['big_label']} file",
                 *(fmt(k / 1024, 2) for k in peaks[1])))
    rows.append(("  difference (KiB)", *(fmt(b - a, 0) for a, b in zip(*peaks))))


def decimal_reader_rows(cfg, folder, rows):
    """refcheck's readers of plain decimal lines and the integer-line rule alone, each timed in
    one process on the same text (decimal_bench): MB/s, and each one's speed against the
    portable reader's, which a reader chosen on this machine must not fall below."""
    program = BUILD / "bench" / "decimal_bench"
    if not program.is_file():
        return
    out = folder / "decimal_bench.json"
    run([program, f"--benchmark_out={out}", "--benchmark_out_format=json",
         *cfg["bench_args"]], check_silent=False)
    speeds = {}
    for b in json.loads(out.read_text())["benchmarks"]:
        if b.get("run_type", "iteration") == "iteration":
            reader = b["run_name"].split("/", 1)[1]
            speeds.setdefault(reader, []).append(b["bytes_per_second"] / 1e6)
    portable = statistics.median(speeds["portable"])
    rows.append(f"refcheck's readers of plain decimal lines (decimal_bench, median of "
                f"{cfg['runs']})")
    for reader, figures in speeds.items():
        mb = statistics.median(figures)
        rows.append((f"MB/s, read_decimal/{reader}", None, None, fmt(mb, 0)))
        if reader != "portable":
            rows.append((f"  {reader} / portable", None, None, f"{mb / portable:.2f} x"))


def main():
    parser = argparse.ArgumentParser(description="Runs the benchmark suite and prints a table.")
    parser.add_argument("--quick", action="store_true",
                        help="small files and one run each, to check that the suite works")
    parser.add_argument("--report", metavar="DIR", type=Path,
                        help="also write DIR/report.html with the table and its figures")
    args = parser.parse_args()
    cfg = QUICK if args.quick else FULL
    runs = cfg["runs"]
    if args.report is not None:
        if shutil.which("gnuplot") is None:
            sys.exit("bench: --report draws its figures with gnuplot, which is missing "
                     "(Debian package gnuplot-nox)")
        args.report.mkdir(parents=True, exist_ok=True)

    programs = {name: find_program(name) for name in
                ("narrowcheck", "widecheck", "refcheck", "refcheck_plain", "fieldfile")}
    for name in ("narrowcheck", "widecheck", "fieldfile"):
        if programs[name] is None:
            sys.exit(f"bench: {BUILD / name} is missing; build the release preset")
    refcheck, plain = programs["refcheck"], programs["refcheck_plain"]
    header = [f"Machine: {machine()}", f"Revision: {revision()}"]

    rows = []  # (label, narrowcheck, widecheck, refcheck), or a section title alone
    notes = []
    folder = Path(tempfile.mkdtemp(prefix="fieldcheck-bench-"))
    try:
        gen = [programs["fieldfile"], "generate"]
        big = cfg["big_add_examples"]
        progress(f"generating {big:,} add examples (the {cfg['big_label']} files)")
        run([*gen, "add", big, 1, folder / "add-big"])
        n_products = max(cfg["ref_examples"], cfg["product_examples"])
        progress(f"generating {n_products:,} mul and {cfg['product_examples']:,} square examples")
        run([*gen, "mul", n_products, 2, folder / "mul-all"])
        run([*gen, "square", cfg["product_examples"], 3, folder / "square"])

        def cut(stem, encoding, op, examples, source_examples, name):
            dst = folder / f"{name}.{encoding}"
            head_examples(folder / f"{stem}.{encoding}", dst, encoding, op,
                          min(examples, source_examples))
            return dst

        progress("running the limb benchmarks")
        bench = limb_benchmarks(cfg, folder)

        rows.append(f"Limb arithmetic (Google Benchmark, median of {runs})")
        rows.append(("µs per random product (mul_reg_reg_intp)",
                     *(fmt(bench[l]["product_us"]) for _, _, l in LAYOUTS), None))
        rows.append(("  modular additions per product",
                     *(fmt(bench[l]["product_additions"], 0) for _, _, l in LAYOUTS), None))
        rows.append(("  ns per addition inside the product",
                     *(fmt(bench[l]["product_ns_per_addition"]) for _, _, l in LAYOUTS), None))
        rows.append(("ns per modular addition (add_reg_intp)",
                     *(fmt(bench[l]["addition_ns"]) for _, _, l in LAYOUTS), None))

        progress("running the cost benchmarks (products from 0 to 65,025 additions)")
        cost = cost_benchmarks(cfg, folder)
        fits = {layout: fit_line(cost[layout]["random"]) for _, _, layout in LAYOUTS}
        rows.append(("  ns per addition, slope of the cost line",
                     *(fmt(fits[l][1] * 1e3, 2) for _, _, l in LAYOUTS), None))
        rows.append(("  µs per product of no addition, its intercept",
                     *(fmt(fits[l][0], 2) for _, _, l in LAYOUTS), None))
        notes.append("The cost line is fitted through the products of random operands with "
                     "16 to 248 set bits each (cost/<layout>/random benchmarks).")

        if runs > 1:
            notes.append("Spread of the product over the repetitions: " + ", ".join(
                f"{l} {bench[l]['product_range'][0]:.0f} ... {bench[l]['product_range'][1]:.0f} µs"
                for _, _, l in LAYOUTS) + ".")

        n = cfg["product_examples"]
        rows.append(f"Whole program, {n:,} examples, median of {runs}")
        for op, stem, count in (("mul", "mul-all", n_products), ("square", "square", n)):
            cells = []
            for program, encoding, _ in LAYOUTS:
                progress(f"{program} {op}, {n:,} examples")
                path = cut(stem, encoding, op, n, count, f"{op}-{n}")
                seconds = median_seconds([programs[program], op, path], runs)
                cells.append(fmt(seconds / n * 1e6))
            rows.append((f"µs per example, {op} file", *cells, None))

        label = cfg["throughput_label"]
        rows.append(f"Reading: add file of {label}, median of {runs}, wc -l run alternately")
        speeds = {"checker": [], "wc": [], "ratio": []}
        reading = []  # (program, MB/s of the checker, MB/s of wc -l)
        for program, encoding in CHECKERS:
            if programs[program] is None:
                for column in speeds.values():
                    column.append("skipped")
                continue
            source = folder / f"add-big.{encoding}"
            examples = examples_for_bytes(source, big, cfg["throughput_bytes"])
            path = cut("add-big", encoding, "add", examples, big, "add-throughput")
            progress(f"{program} add, {path.stat().st_size / 1e6:.0f} MB")
            run(["wc", "-l", path])  # into the page cache
            ours, theirs = paired_medians([programs[program], "add", path], ["wc", "-l", path],
                                          runs)
            mb = path.stat().st_size / 1e6
            speeds["checker"].append(fmt(mb / ours, 0))
            speeds["wc"].append(fmt(mb / theirs, 0))
            speeds["ratio"].append(f"{theirs / ours * 100:.1f} %")
            reading.append((program, mb / ours, mb / theirs))
        rows.append(("MB/s, checker", *speeds["checker"]))
        rows.append(("MB/s, wc -l on the same file", *speeds["wc"]))
        rows.append(("checker / wc -l", *speeds["ratio"]))

        fieldfile_rows(cfg, folder, programs, big, cut, rows)

        m = cfg["ref_examples"]
        rows.append(f"refcheck: {m:,} random examples (.dec), median of {runs}")
        if refcheck is None:
            notes.append(f"refcheck rows skipped: {BUILD / 'refcheck'} is not built")
        for op, stem, count in (("add", "add-big", big), ("mul", "mul-all", n_products)):
            if refcheck is None:
                rows.append((f"examples/s, {op}", None, None, "skipped"))
                continue
            path = cut(stem, "dec", op, m, count, f"{op}-ref")
            progress(f"refcheck {op}, {m:,} examples")
            run(["wc", "-l", path])
            ours, theirs = paired_medians([refcheck, op, path], ["wc", "-l", path], runs)
            rows.append((f"examples/s, {op}", None, None, fmt(m / ours, 0)))
            rows.append((f"  wc -l on the same file, examples/s", None, None,
                         fmt(m / theirs, 0)))
            rows.append(("  refcheck / wc -l", None, None, f"{theirs / ours * 100:.1f} %"))
            if plain is not None:
                progress(f"refcheck_plain {op}, {m:,} examples")
                base = median_seconds([plain, op, path], runs)
                rows.append((f"  refcheck_plain, examples/s", None, None, fmt(m / base, 0)))
                rows.append(("  refcheck / refcheck_plain", None, None, f"{base / ours:.2f} x"))
        if refcheck is not None and plain is None:
            notes.append("refcheck_plain rows skipped: no refcheck_plain is built")
        progress("running the decimal reader benchmarks")
        decimal_reader_rows(cfg, folder, rows)

        rows.append("Peak resident memory (MiB), add file, one run each")
        sizes = []
        peaks = {}
        checkers = CHECKERS
        if not GNU_TIME.is_file():
            notes.append(f"peak memory rows skipped: {GNU_TIME} is missing (Debian package time)")
        for which, label in (("small", cfg["small_label"]), ("big", cfg["big_label"])):
            cells = []
            for program, encoding in checkers:
                if programs[program] is None or not GNU_TIME.is_file():
                    cells.append(None)
                    continue
                source = folder / f"add-big.{encoding}"
                if which == "small":
                    examples = examples_for_bytes(source, big, cfg["small_bytes"])
                    path = cut("add-big", encoding, "add", examples, big, "add-small")
                else:
                    path = source
                    sizes.append(f"{encoding} {path.stat().st_size / 1e6:,.0f} MB")
                progress(f"{program} add, peak memory, {path.stat().st_size / 1e6:,.1f} MB")
                peak = peak_kib([programs[program], "add", path], folder)
                peaks.setdefault(program, []).append(peak)
                cells.append(fmt(peak / 1024, 2))
            rows.append((f"{label} file", *cells))
        rows.append(("difference (KiB)", *(
            fmt(peaks[p][1] - peaks[p][0], 0) if p in peaks else None for p, _ in checkers)))
        if sizes:
            notes.append(f"The {cfg['big_label']} add files: " + ", ".join(sizes) + ".")
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    table = format_table(header, rows, notes)
    print(table)
    if args.report is not None:
        progress(f"drawing the figures into {args.report}")
        write_report(args.report, table, cost, fits, reading, cfg)
        progress(f"report: {args.report / 'report.html'}")


def format_table(header, rows, notes):
    columns = ("narrowcheck", "widecheck", "refcheck")
    width = max(len(r[0]) for r in rows if isinstance(r, tuple)) + 2
    cell = max(12, *(len(fmt(c)) + 2 for r in rows if isinstance(r, tuple) for c in r[1:]))
    line = "-" * (width + cell * len(columns))
    out = [*header, line, " " * width + "".join(c.rjust(cell) for c in columns)]
    for r in rows:
        if isinstance(r, str):
            out += [line, r]
            continue
        out.append(r[0].ljust(width) + "".join(fmt(c).rjust(cell) for c in r[1:]))
    out.append(line)
    out += notes
    return "\n".join(out)


# The two layouts' colours in the figures: points, and the fitted line in the same colour.
COLOURS = {"30-bit": "#1f77b4", "62-bit": "#d62728"}


def write_report(folder, table, cost, fits, reading, cfg):
    """Writes cost.png, reading.png and report.html, which shows the table and the two
    figures, into folder. The data and the gnuplot script stay beside them."""
    script = ['set terminal pngcairo size 960,600 font "sans,11"', "set encoding utf8",
              "set grid",
              "set key top left box opaque"]

    plots = []
    for _, _, layout in LAYOUTS:
        for kind, point in (("random", 7), ("edge", 8)):
            data = folder / f"cost-{layout}-{kind}.dat"
            data.write_text("".join(f"{a:.0f} {us:.6g} # {name}\n"
                                    for a, us, name in sorted(cost[layout][kind])))
            label = "random operands" if kind == "random" else "edge operands"
            plots.append(f"'{data.name}' using 1:2 with points pt {point} ps 1.2 "
                         f"lc rgb '{COLOURS[layout]}' title '{layout}, {label}'")
        intercept, slope = fits[layout]
        plots.append(f"{intercept:.6g} + {slope:.6g} * x with lines lw 2 "
                     f"lc rgb '{COLOURS[layout]}' title '{layout}, fitted line: "
                     f"{slope * 1e3:.2f} ns per addition'")
    script += ["set output 'cost.png'",
               "set title 'Cost of a product: time against the number of modular additions A·B'",
               "set xlabel 'modular additions per product (A·B, A and B the set bits of the "
               "operands)'",
               "set ylabel 'µs per product'", "set xrange [0:*]", "set yrange [0:*]",
               "plot " + ", \\\n     ".join(plots)]

    data = folder / "reading.dat"
    data.write_text("".join(f"{program} {ours:.6g} {theirs:.6g}\n"
                            for program, ours, theirs in reading))
    script += ["set output 'reading.png'", f"set xrange [-0.6:{len(reading) - 0.4}]",
               "set yrange [0:*]",
               f"set title 'Reading an add file of {cfg['throughput_label']}: each checker "
               "beside wc -l on the same file'",
               "set xlabel ''", "set ylabel 'MB/s'", "set key top right box opaque",
               "set style data histogram", "set style histogram clustered gap 1",
               "set style fill solid 0.8 border -1", "set boxwidth 0.9",
               f"plot '{data.name}' using 2:xtic(1) title 'checker add' lc rgb '#2ca02c', "
               "'' using 3 title 'wc -l' lc rgb '#7f7f7f', "
               # Two bars a cluster and a gap of one bar: the bars' centres are 1/6 off it.
               "'' using ($0 - 1/6.):2:(sprintf('%.0f', $2)) with labels offset 0,0.7 notitle, "
               "'' using ($0 + 1/6.):3:(sprintf('%.0f', $3)) with labels offset 0,0.7 notitle"]
    (folder / "figures.gp").write_text("\n".join(script) + "\n")
    subprocess.run(["gnuplot", "figures.gp"], cwd=folder, check=True)

    (folder / "report.html").write_text(f"""<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>fieldcheck benchmarks</title>
<style>body {{ font-family: sans-serif; margin: 2em; }} pre {{ font-size: 0.9em; }}</style>
</head>
<body>
<h1>fieldcheck benchmarks</h1>
<h2>Cost of a product</h2>
<p>A product makes one modular addition per pair of set bits of its operands, A·B in all, so
its time against A·B is a line whose slope is the cost of one addition. The lines are fitted
through the products of random operands; the edge operands are boundary values such as 1,
2<sup>255</sup>, 2<sup>64</sup> &minus; 1 and p &minus; 1.</p>
<img src="cost.png" alt="µs per product against modular additions per product, both layouts">
<h2>Reading</h2>
<img src="reading.png" alt="MB/s of each checker's add reading beside wc -l">
<h2>Table</h2>
<pre>{html.escape(table)}</pre>
</body>
</html>
""")


if __name__ == "__main__":
    main()
