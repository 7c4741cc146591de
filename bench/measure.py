"""The measuring half of the benchmark suite: generates example files in a temporary folder,
runs the benchmarks and the programs on them, and gives the table's rows, the notes under it
and the figures the report draws. `bench/suite.py` runs it and hands the result to
`bench/report.py`, which only formats.

Every figure is measured several times and kept as a Figure of its repetitions, shown as its
median with its minimum and maximum; a figure whose spread, (max - min) / median, exceeds 20 %
is flagged with "!". Throughput is set beside a floor measured in the same run on the same file
(reading it into a 64 KiB buffer, and `wc -l`), run alternately with the checker, so that
figures from different machines or loads stay comparable. Progress goes to standard error.

Adding rows
-----------
The table is made by the functions of SECTIONS, in that order. Each takes the Suite (the
programs, the example files, the measurements shared between sections) and returns a list of
rows: a section title (a str) first, then tuples (label, narrowcheck, widecheck, refcheck).
A cell is a Figure (repeated measurements: the table shows median, min and max and flags the
spread), a str such as "skipped", or None for "-". A function that has nothing to measure
returns [] and its section is left out, silently. So adding a row is: write

    def my_rows(suite):
        seconds = suite.seconds([suite.programs["narrowcheck"], "add", path])  # a Figure
        return ["My section", ("MB/s, my row", seconds.map(lambda s: mb / s, 0), None, None)]

and add my_rows to SECTIONS. Suite.seconds, Suite.alternate (commands run in turn, so that
all see the same load), Suite.benchmarks (the repetitions of the Google Benchmark benchmarks
whose names match a pattern, from every *_bench program of the build) and Suite.cut (the first
examples of a generated file) do the measuring; Figure.map and Figure.combine derive a figure
from others, repetition by repetition.

What the report draws
---------------------
Suite.results holds, by key, the figures that the report's drawings and texts use, each a dict
by layout ("30-bit", "62-bit") unless said otherwise:
  product, zero, addition   Figures: µs per random product, µs of a random operand times 0,
                            ns per modular addition on its own
  additions                 Figure: the modular additions of the random product
  cost                      {"random": points, "edge": points}, a point (additions, Figure of
                            µs, operands' name)
  intercept, slope          Figures: the cost line through each round of repetitions (µs, ns)
  fastest_line              (intercept µs, slope ns) of the line through the fastest repetitions
  inside, marginal          Figures: ns per addition, with and without the product of no addition
  fastest                   str: the fastest repetitions' ns per addition beside the slope
  per_example               by operation ("mul", "square"), then by layout: Figure of µs per example
  reading                   by checker: examples (Figure, million/s), per_example (s), floor and
                            wc (million/s), share (% of the read floor)
"""

import datetime
import json
import os
import re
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
COLUMNS = [p for p, _ in CHECKERS]

# A figure whose spread, (max - min) / median, exceeds this is flagged as noisy.
NOISY_SPREAD = 0.20

# Google Benchmark runs the repetitions of all its benchmarks in a random order, so that a burst
# of load falls on different benchmarks' repetitions rather than on all of one benchmark.
INTERLEAVE = "--benchmark_enable_random_interleaving=true"

# The settings of a full run and of a quick run (--quick): one row a setting, the full value first.
SETTINGS = {
    "runs": (5, 3),
    "repetitions": (5, 3),
    "min_time": ("0.1", "0.002"),
    # Enough add examples that the smallest of the three files (the decimal one) passes 1 GB.
    "big_add_examples": (4_300_000, 20_000),
    "big_label": ("1 GB", "5 MB"),
    "small_bytes": (1_000_000, 200_000),
    "small_label": ("1 MB", "0.2 MB"),
    "throughput_bytes": (100_000_000, 2_000_000),
    "throughput_label": ("100 MB", "2 MB"),
    "ref_examples": (100_000, 10_000),
    "product_examples": (1000, 50),
}


def configuration(quick):
    """The settings of a quick run or of a full one, with the arguments they give Google Benchmark."""
    cfg = {name: values[quick] for name, values in SETTINGS.items()}
    cfg["quick"] = quick
    cfg["bench_args"] = [f"--benchmark_repetitions={cfg['repetitions']}",
                         f"--benchmark_min_time={cfg['min_time']}", INTERLEAVE]
    return cfg


FULL = configuration(False)
QUICK = configuration(True)


def progress(text):
    print(f"bench: {text}", file=sys.stderr, flush=True)


class Figure:
    """The repeated measurements of one figure, shown as median [min, max]. Figures made from
    others keep the order of their repetitions, so that the k-th values of figures measured
    alternately were measured in the same round."""

    def __init__(self, values, digits=1, unit=""):
        self.values = list(values)
        self.digits = digits
        self.unit = unit

    @property
    def median(self):
        return statistics.median(self.values)

    @property
    def low(self):
        return min(self.values)

    @property
    def high(self):
        return max(self.values)

    @property
    def spread(self):
        """(max - min) / median, 0 for one measurement."""
        return (self.high - self.low) / self.median if self.median else 0.0

    @property
    def noisy(self):
        return self.spread > NOISY_SPREAD

    def map(self, f, digits=None, unit=None):
        return Figure((f(v) for v in self.values), self.digits if digits is None else digits,
                      self.unit if unit is None else unit)

    @staticmethod
    def combine(f, figures, digits=1, unit=""):
        """f of the figures' k-th values, for every k they all have."""
        return Figure((f(*vs) for vs in zip(*(x.values for x in figures))), digits, unit)

    def number(self, value):
        return f"{value:,.{self.digits}f}"

    def text(self):
        median = self.number(self.median) + self.unit
        if self.low == self.high:
            return median
        return (f"{median} [{self.number(self.low)}, {self.number(self.high)}]"
                + (" !" if self.noisy else ""))


def ratio(numerator, denominator, digits=2):
    """numerator / denominator round by round: a time ratio > 1 means the denominator's
    command is the faster."""
    return Figure.combine(lambda a, b: a / b, [numerator, denominator], digits, " x")


def percent(numerator, denominator):
    return Figure.combine(lambda a, b: a / b * 100, [numerator, denominator], 1, " %")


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


def read_floor(path):
    """The floor of any reader of the file: read() of the page-cached file into a 64 KiB
    buffer, as a whole command like the checkers."""
    return ["dd", f"if={path}", "of=/dev/null", "bs=64K", "status=none"]


def head_examples(src, dst, encoding, op, examples):
    """Writes the first `examples` examples of src to dst."""
    lines = examples * lines_per_example(encoding, op)
    with open(dst, "wb") as out:
        subprocess.run(["head", "-n", str(lines), str(src)], stdout=out, check=True)


def examples_for_bytes(path, examples, size):
    """How many of the `examples` examples of the file at path fill about `size` bytes."""
    per_example = path.stat().st_size / examples
    return max(1, min(examples, round(size / per_example)))


def processor_list(processors):
    """0-3,8,12-14 for {0, 1, 2, 3, 8, 12, 13, 14}."""
    spans = []
    for p in sorted(processors):
        if spans and p == spans[-1][1] + 1:
            spans[-1][1] = p
        else:
            spans.append([p, p])
    return ",".join(f"{a}" if a == b else f"{a}-{b}" for a, b in spans)


def machine():
    model, mhz = "unknown processor", ""
    with open("/proc/cpuinfo") as info:
        for line in info:
            key, _, value = line.partition(":")
            if key.strip() == "model name" and model == "unknown processor":
                model = value.strip()
            elif key.strip() == "cpu MHz" and not mhz:
                mhz = f" at {float(value):.0f} MHz"
    allowed = os.sched_getaffinity(0)
    load = os.getloadavg()[0]
    return (f"{model}{mhz}; the run may use processors {processor_list(allowed)} "
            f"({len(allowed)} of {os.cpu_count()}); load average {load:.1f} at start")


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


class Suite:
    """What the sections share: the configuration, the programs, the generated files, the
    measuring helpers, notes under the table, and figures that later sections or the drawings
    use (results)."""

    def __init__(self, cfg, folder, programs):
        self.cfg = cfg
        self.runs = cfg["runs"]
        self.folder = folder
        self.programs = programs
        self.notes = []
        self.results = {}
        self.big = cfg["big_add_examples"]
        self.n_products = max(cfg["ref_examples"], cfg["product_examples"])
        self.sources = {"add-big": self.big, "mul-all": self.n_products,
                        "square": cfg["product_examples"]}
        self._benchmark_names = None

    def generate(self):
        gen = [self.programs["fieldfile"], "generate"]
        progress(f"generating {self.big:,} add examples (the {self.cfg['big_label']} files)")
        run([*gen, "add", self.big, 1, self.folder / "add-big"])
        progress(f"generating {self.n_products:,} mul and {self.cfg['product_examples']:,} "
                 "square examples")
        run([*gen, "mul", self.n_products, 2, self.folder / "mul-all"])
        run([*gen, "square", self.cfg["product_examples"], 3, self.folder / "square"])

    def source(self, stem, encoding):
        return self.folder / f"{stem}.{encoding}"

    def cut(self, stem, encoding, op, examples, name):
        """The first `examples` examples of the generated file stem.encoding, in name.encoding;
        returns its path and its number of examples."""
        examples = min(examples, self.sources[stem])
        dst = self.folder / f"{name}.{encoding}"
        head_examples(self.source(stem, encoding), dst, encoding, op, examples)
        return dst, examples

    def add_file(self, encoding, size, name):
        """An add file of about `size` bytes: its path and its number of examples."""
        examples = examples_for_bytes(self.source("add-big", encoding), self.big, size)
        return self.cut("add-big", encoding, "add", examples, name)

    def seconds(self, cmd):
        """The wall time of cmd, run `runs` times."""
        return Figure(run(cmd) for _ in range(self.runs))

    def alternate(self, *cmds):
        """The wall times of the commands, run in turn `runs` times so that all see the same
        load: one Figure each, whose k-th values are of the same round."""
        times = [[] for _ in cmds]
        for _ in range(self.runs):
            for t, cmd in zip(times, cmds):
                t.append(run(cmd))
        return [Figure(t) for t in times]

    def benchmark_programs(self):
        """The Google Benchmark programs of the build (bench/*_bench) and their benchmarks."""
        if self._benchmark_names is None:
            self._benchmark_names = {}
            folder = BUILD / "bench"
            for path in sorted(folder.glob("*_bench")) if folder.is_dir() else []:
                if not (path.is_file() and os.access(path, os.X_OK)):
                    continue
                listed = subprocess.run([path, "--benchmark_list_tests"], capture_output=True,
                                        text=True)
                if listed.returncode == 0:
                    self._benchmark_names[path] = listed.stdout.split()
        return self._benchmark_names

    def benchmarks(self, pattern, args=None):
        """The benchmarks whose names match the regular expression pattern, run with args
        (by default the configuration's repetitions): for each, by its name, the list of its
        repetitions as Google Benchmark's JSON gives them, seconds_per_iteration added. {}
        when no benchmark of the build matches."""
        args = self.cfg["bench_args"] if args is None else args
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
        result = {}
        for path, names in self.benchmark_programs().items():
            if not any(re.search(pattern, n) for n in names):
                continue
            out = self.folder / "benchmarks.json"
            run([path, f"--benchmark_filter={pattern}", f"--benchmark_out={out}",
                 "--benchmark_out_format=json", *args], check_silent=False)
            for b in json.loads(out.read_text())["benchmarks"]:
                if b.get("run_type", "iteration") != "iteration":
                    continue
                b["seconds_per_iteration"] = b["real_time"] * scale[b["time_unit"]]
                result.setdefault(b["run_name"], []).append(b)
        return result


# ---- The limb arithmetic and the cost of a product ----


def theil_sen(points):
    """The line y = intercept + slope x through (x, y) points, robust to a few disturbed ones:
    the slope is the median of the slopes between every two points, the intercept the median
    of y - slope x. A burst of load that slows one product down moves an ordinary least-squares
    line by much, the more so the more additions that product has; this line hardly."""
    slopes = [(y2 - y1) / (x2 - x1) for i, (x1, y1) in enumerate(points)
              for x2, y2 in points[i + 1:] if x2 != x1]
    slope = statistics.median(slopes)
    return statistics.median(y - slope * x for x, y in points), slope


def cost_lines(points):
    """The cost line through points (additions, Figure of µs, operands): the lines fitted
    through one repetition of each point at a time, as Figures of their intercepts (µs) and
    slopes (ns per addition), and the line through each point's fastest repetition, the one
    least disturbed by load, as (intercept, slope) in the same units."""
    fits = [theil_sen([(a, f.values[k]) for a, f, _ in points])
            for k in range(min(len(f.values) for _, f, _ in points))]
    intercept, slope = theil_sen([(a, f.low) for a, f, _ in points])
    return (Figure((i for i, _ in fits), 2), Figure((s * 1e3 for _, s in fits), 2),
            (intercept, slope * 1e3))


def limb_rows(suite):
    """Products, the product of no addition, modular additions, and the cost line fitted
    through the cost benchmarks, all from one run of interleaved repetitions."""
    progress("running the limb benchmarks (products from 0 to 65,025 additions)")
    per_run = suite.benchmarks("^(product|zero|addition|cost)/")
    if not per_run:
        return []
    per_iteration = lambda name, key, scale, digits: Figure(
        (b[key] * scale for b in per_run[name]), digits)
    us = lambda name, digits=1: per_iteration(name, "seconds_per_iteration", 1e6, digits)
    r = {key: {} for key in ("product", "additions", "zero", "addition", "cost", "intercept",
                             "slope", "fastest_line", "inside", "marginal", "fastest")}
    for _, _, layout in LAYOUTS:
        product = r["product"][layout] = us(f"product/{layout}")
        additions = r["additions"][layout] = per_iteration(f"product/{layout}", "additions", 1,
                                                           0)
        zero = r["zero"][layout] = us(f"zero/{layout}", 2)
        r["addition"][layout] = Figure(b["seconds_per_iteration"] / b["additions"] * 1e9
                                       for b in per_run[f"addition/{layout}"])
        # The cost points by kind of operands: (additions, Figure of µs, operands) each.
        cost = r["cost"][layout] = {"random": [], "edge": []}
        for name in per_run:
            parts = name.split("/", 3)
            if parts[0] == "cost" and parts[1] == layout and parts[2] in cost:
                cost[parts[2]].append((per_run[name][0]["additions"], us(name), parts[3]))
        r["intercept"][layout], r["slope"][layout], r["fastest_line"][layout] = cost_lines(
            cost["random"])
        r["inside"][layout] = Figure.combine(lambda t, a: t / a * 1e3, [product, additions], 2)
        r["marginal"][layout] = Figure.combine(lambda t, z, a: (t - z) / a * 1e3,
                                               [product, zero, additions], 2)
        # Load only ever adds time, so the fastest repetitions are the ones to compare.
        fastest = (product.low - zero.low) / additions.median * 1e3
        line = r["fastest_line"][layout][1]
        apart = abs(fastest / line - 1) * 100
        r["fastest"][layout] = f"{fastest:.2f} vs {line:.2f}, {apart:.0f} % apart"
    suite.results.update(r)
    suite.notes += [
        "The limb benchmarks run their repetitions interleaved in a random order, so that a "
        "burst of load is spread over many benchmarks instead of moving all of one.",
        "ns per addition: the product's time over its additions includes the product's fixed "
        "part (its 256 bit tests, half of them mispredicted), which the product of no addition "
        "measures; less that part it is the marginal cost of an addition, which the slope of "
        "the cost line estimates too. The lines are fitted through the random cost products "
        "(16 to 248 set bits each) by the median of the slopes between every two points, which "
        "one disturbed point cannot tilt: once through each round of repetitions (the median "
        "[min, max] of those lines), and once through each product's fastest repetition. Load "
        "only ever adds time, in bursts that move the median of one benchmark and not of "
        "another, so medians may put the two figures far apart; the fastest repetitions, the "
        "least disturbed, bring them together. The intercept lies below the product of no "
        "addition because the cost products of few additions have operands of 16 set bits, "
        "whose bit tests are mostly predicted; a random operand's are not.",
    ]
    layouts = [l for _, _, l in LAYOUTS]
    row = lambda label, key: (label, *(r[key][l] for l in layouts), None)
    reps = len(r["product"][layouts[0]].values)
    return [
        f"Limb arithmetic (Google Benchmark, median [min, max] of {reps} repetitions)",
        row("µs per random product (mul_reg_reg_intp)", "product"),
        row("  modular additions per product", "additions"),
        row("  µs, random operand times 0: no addition, measured", "zero"),
        row("  µs at no addition, intercept of the cost line", "intercept"),
        row("ns per addition: the product's time / its additions", "inside"),
        row("  the same, less the product of no addition", "marginal"),
        row("  slope of the cost line, one line a round of repetitions", "slope"),
        row("  fastest repetitions: product less no addition vs slope", "fastest"),
        row("ns per modular addition on its own (add_reg_intp)", "addition"),
    ]


# ---- The programs ----


def whole_program_rows(suite):
    n = suite.cfg["product_examples"]
    rows = [f"Whole program, {n:,} examples, median [min, max] of {suite.runs}"]
    per_example = {}
    for op, stem in (("mul", "mul-all"), ("square", "square")):
        cells = []
        for program, encoding, layout in LAYOUTS:
            progress(f"{program} {op}, {n:,} examples")
            path, count = suite.cut(stem, encoding, op, n, f"{op}-{n}")
            figure = suite.seconds([suite.programs[program], op, path]).map(
                lambda s: s / count * 1e6)
            per_example.setdefault(op, {})[layout] = figure
            cells.append(figure)
        rows.append((f"µs per example, {op} file", *cells, None))
    suite.results["per_example"] = per_example
    return rows


def reading_rows(suite):
    """Each checker's add against the read floor and wc -l on the same file, run in turn."""
    label = suite.cfg["throughput_label"]
    rows = [f"Reading: add file of {label}, median [min, max] of {suite.runs}, the checker, "
            "the read floor and wc -l run in turn"]
    cells = {k: [] for k in ("mb", "examples", "floor_mb", "floor_share", "wc_mb", "wc")}
    reading = {}
    for program, encoding in CHECKERS:
        if suite.programs[program] is None:
            for column in cells.values():
                column.append("skipped")
            continue
        path, examples = suite.add_file(encoding, suite.cfg["throughput_bytes"],
                                        "add-throughput")
        mb = path.stat().st_size / 1e6
        progress(f"{program} add, {mb:.0f} MB")
        run(["wc", "-l", path])  # into the page cache
        ours, floor, wc = suite.alternate([suite.programs[program], "add", path],
                                          read_floor(path), ["wc", "-l", path])
        per_second = lambda s: examples / s / 1e6
        reading[program] = {"examples": ours.map(per_second, 3),
                            "per_example": ours.map(lambda s: s / examples),
                            "floor": floor.map(per_second, 3),
                            "wc": wc.map(per_second, 3), "share": percent(floor, ours)}
        cells["mb"].append(ours.map(lambda s: mb / s, 0))
        cells["examples"].append(reading[program]["examples"])
        cells["floor_mb"].append(floor.map(lambda s: mb / s, 0))
        cells["floor_share"].append(reading[program]["share"])
        cells["wc_mb"].append(wc.map(lambda s: mb / s, 0))
        cells["wc"].append(percent(wc, ours))
    suite.results["reading"] = reading
    suite.notes.append("The read floor is dd reading the page-cached file into a 64 KiB buffer "
                       "(bs=64K): no reader of the file can be faster. Its share is the floor's "
                       "time over the checker's.")
    rows += [("MB/s, checker add", *cells["mb"]),
             ("million examples/s, checker add", *cells["examples"]),
             ("MB/s, read floor (read() into 64 KiB)", *cells["floor_mb"]),
             ("  share of the read floor: floor's time / checker's", *cells["floor_share"]),
             ("MB/s, wc -l on the same file", *cells["wc_mb"]),
             ("  wc -l's time / checker's", *cells["wc"])]
    return rows


# Column of a layout or reader benchmark's layout name.
LAYOUT_COLUMN = {"30-bit": 0, "narrow": 0, "narrowcheck": 0,
                 "62-bit": 1, "wide": 1, "widecheck": 1}
# The reader the others are measured against, the first of these that a layout has.
BASELINE_READERS = ("portable", "general")


def reader_rows(suite):
    """MB/s of every line reader and its ratio to the portable one, from the benchmarks named
    BM_read_limb/<layout>/<reader> and BM_read_decimal/<reader> (with SetBytesProcessed), if
    the build has them."""
    per_run = suite.benchmarks("^BM_read_(limb|decimal)/")
    if not per_run:
        return []
    speeds = {}  # (column, reader) -> Figure of MB/s
    for name, reps in per_run.items():
        parts = name.split("/")
        if parts[0] == "BM_read_limb" and len(parts) >= 3 and parts[1] in LAYOUT_COLUMN:
            column, reader = LAYOUT_COLUMN[parts[1]], parts[2]
        elif parts[0] == "BM_read_decimal" and len(parts) >= 2:
            column, reader = 2, parts[1]
        else:
            continue
        if all("bytes_per_second" in b for b in reps):
            speeds[(column, reader)] = Figure((b["bytes_per_second"] / 1e6 for b in reps), 0)
    if not speeds:
        return []
    reps = max(len(f.values) for f in speeds.values())
    rows = [f"Line readers (Google Benchmark, median [min, max] of {reps} repetitions)"]
    baselines = {}  # column -> the name of its baseline reader
    for column in range(len(COLUMNS)):
        baselines.update({column: r for r in reversed(BASELINE_READERS) if (column, r) in speeds})
    named = " or ".join(sorted(set(baselines.values())))
    readers = sorted({r for _, r in speeds}, key=lambda r: (r not in BASELINE_READERS, r))
    slower = []
    for reader in readers:
        figures = [speeds.get((c, reader)) for c in range(len(COLUMNS))]
        rows.append((f"MB/s, {reader} reader", *figures))
        ratios = [ratio(f, speeds[(c, baselines[c])])
                  if f is not None and baselines.get(c) not in (None, reader) else None
                  for c, f in enumerate(figures)]
        if any(ratios):
            rows.append((f"  {reader} / {named} (above 1: faster)", *ratios))
        # The general rule is what the readers fall back on, never a reader to choose.
        if reader not in BASELINE_READERS:
            slower.extend(f"{reader} ({COLUMNS[c]})" for c, f in enumerate(ratios)
                          if f is not None and f.median < 1)
    if slower:
        suite.notes.append(f"READERS SLOWER THAN THE {named.upper()} ONE: {', '.join(slower)}.")
    return rows


def remainder_rows(suite):
    """ns per remainder modulo p of a product, as refcheck's checks take it and by GMP's
    division, from the benchmarks named BM_remainder/<form> (with SetItemsProcessed), if the
    build has them."""
    per_run = suite.benchmarks("^BM_remainder/")
    times = {name.split("/", 1)[1]: Figure((1e9 / b["items_per_second"] for b in reps), 1)
             for name, reps in per_run.items() if all("items_per_second" in b for b in reps)}
    if "fold" not in times:
        return []
    reps = len(times["fold"].values)
    rows = [f"refcheck's remainder of a product (Google Benchmark, median [min, max] of {reps} "
            "repetitions)", ("ns, by folding", None, None, times["fold"])]
    if "division" in times:
        rows.append(("ns, by GMP's division", None, None, times["division"]))
        rows.append(("  division / folding (above 1: folding faster)", None, None,
                     ratio(times["division"], times["fold"])))
    return rows


def layout_ratio_rows(suite):
    """The 62-bit layout against the 30-bit one, figure by figure."""
    r = suite.results
    if "product" not in r:
        return []
    narrow, wide = (l for _, _, l in LAYOUTS)
    pairs = [("random product", r["product"]), ("product of no addition", r["zero"]),
             ("modular addition on its own", r["addition"]),
             ("slope of the cost line", r["slope"])]
    for op, figures in r.get("per_example", {}).items():
        pairs.append((f"whole program, {op} file, per example", figures))
    reading = r.get("reading", {})
    if "narrowcheck" in reading and "widecheck" in reading:
        # Time per example is the inverse of examples per second.
        pairs.append((f"add file of {suite.cfg['throughput_label']}, per example",
                      {narrow: reading["narrowcheck"]["per_example"],
                       wide: reading["widecheck"]["per_example"]}))
    return ["62-bit against 30-bit: widecheck's time / narrowcheck's (below 1: 62-bit faster)",
            *((label, None, ratio(figures[wide], figures[narrow]), None)
              for label, figures in pairs)]


def fieldfile_rows(suite):
    """fieldfile inspect and convert on the add files of the reading rows and on the big ones:
    MB/s beside the checker's add on the same file, run alternately, and peak memory."""
    fieldfile = suite.programs["fieldfile"]
    convert_to = {"narrow": "wide", "wide": "dec", "dec": "narrow"}
    rows = [f"fieldfile: add file of {suite.cfg['throughput_label']}, median [min, max] of "
            f"{suite.runs}, the checker run alternately"]
    cells = {"inspect": [], "inspect_ratio": [], "convert": [], "convert_ratio": []}
    for program, encoding in CHECKERS:
        if suite.programs[program] is None:
            for c in cells.values():
                c.append(None)
            continue
        path, _ = suite.add_file(encoding, suite.cfg["throughput_bytes"], "add-throughput")
        mb = path.stat().st_size / 1e6
        checker = [suite.programs[program], "add", path]
        progress(f"fieldfile inspect and convert, {encoding}, {mb:.0f} MB")
        theirs, ours = suite.alternate(checker, [fieldfile, "inspect", "add", path])
        cells["inspect"].append(ours.map(lambda s: mb / s, 0))
        cells["inspect_ratio"].append(ratio(theirs, ours))
        out = suite.folder / f"converted.{convert_to[encoding]}"
        theirs, ours = suite.alternate(checker, [fieldfile, "convert", "add", path, out])
        cells["convert"].append(ours.map(lambda s: mb / s, 0))
        cells["convert_ratio"].append(ratio(theirs, ours))
    rows += [("MB/s, inspect add", *cells["inspect"]),
             ("  checker's add time / inspect's", *cells["inspect_ratio"]),
             ("MB/s, convert (narrow to wide, wide to dec, dec to narrow)", *cells["convert"]),
             ("  checker's add time / convert's", *cells["convert_ratio"])]
    if GNU_TIME.is_file():
        rows += peak_rows(suite, [[fieldfile, "inspect", "add"]] * len(CHECKERS), "inspect")
    return rows


def check_rows(suite):
    """fieldfile check with one job, on two processors and with every processor this run may
    use, beside the checker on the same big add file, run alternately: seconds, and the
    checker's time over check's. On two processors both commands run under taskset, on the
    first two processors this run may use."""
    fieldfile = suite.programs["fieldfile"]
    allowed = sorted(os.sched_getaffinity(0))
    cores = len(allowed)
    taskset = shutil.which("taskset")
    two = ([taskset, "-c", f"{allowed[0]},{allowed[1]}"] if taskset and cores >= 2 else None)
    rows = [f"fieldfile check: add file of {suite.cfg['big_label']}, median [min, max] of "
            f"{suite.runs}, the checker run alternately"]
    cells = {"checker": [], "one": [], "one_ratio": [], "two": [], "two_ratio": [], "all": [],
             "all_ratio": []}
    for program, encoding in CHECKERS:
        if suite.programs[program] is None:
            for c in cells.values():
                c.append(None)
            continue
        path = suite.source("add-big", encoding)
        checker = [suite.programs[program], "add", path]
        progress(f"fieldfile check, {encoding}, 1 job and {cores} jobs")
        theirs, one = suite.alternate(checker, [fieldfile, "check", "--jobs", "1", "add", path])
        theirs_too, every = suite.alternate(checker, [fieldfile, "check", "add", path])
        cells["checker"].append(theirs.map(lambda s: s, 3))
        cells["one"].append(one.map(lambda s: s, 3))
        cells["one_ratio"].append(ratio(theirs, one))
        cells["all"].append(every.map(lambda s: s, 3))
        cells["all_ratio"].append(ratio(theirs_too, every))
        if two is None:
            cells["two"].append(None)
            cells["two_ratio"].append(None)
            continue
        theirs_on_two, on_two = suite.alternate(two + checker,
                                                two + [fieldfile, "check", "add", path])
        cells["two"].append(on_two.map(lambda s: s, 3))
        cells["two_ratio"].append(ratio(theirs_on_two, on_two))
    return rows + [("s, checker add", *cells["checker"]),
                   ("s, check --jobs 1", *cells["one"]),
                   ("  checker's time / check's", *cells["one_ratio"]),
                   ("s, check on 2 processors", *cells["two"]),
                   ("  checker's time / check's, both on 2 processors", *cells["two_ratio"]),
                   (f"s, check on all {cores} processors", *cells["all"]),
                   ("  checker's time / check's", *cells["all_ratio"])]


def peak_rows(suite, commands, label):
    """Peak memory of each column's command with an add file of its encoding appended, a small
    and the big one, one run each, and their difference; "-" where the command is None."""
    peaks = []
    for which in ("small", "big"):
        cells = []
        for (_, encoding), command in zip(CHECKERS, commands):
            if command is None:
                cells.append(None)
                continue
            path = suite.source("add-big", encoding)
            if which == "small":
                path, _ = suite.add_file(encoding, suite.cfg["small_bytes"], "add-small")
            progress(f"{label}, peak memory, {path.stat().st_size / 1e6:,.1f} MB")
            cells.append(peak_kib([*command, path], suite.folder))
        peaks.append(cells)
    mib = lambda k: None if k is None else f"{k / 1024:,.2f}"
    return [(f"peak MiB, {label}, {suite.cfg['small_label']} file", *map(mib, peaks[0])),
            (f"peak MiB, {label}, {suite.cfg['big_label']} file", *map(mib, peaks[1])),
            ("  difference (KiB)", *(None if a is None else f"{b - a:,}"
                                     for a, b in zip(*peaks)))]


def refcheck_rows(suite):
    refcheck, plain = suite.programs["refcheck"], suite.programs["refcheck_plain"]
    m = suite.cfg["ref_examples"]
    rows = [f"refcheck: {m:,} random examples (.dec), median [min, max] of {suite.runs}"]
    if refcheck is None:
        suite.notes.append(f"refcheck rows skipped: {BUILD / 'refcheck'} is not built")
        return rows + [("million examples/s", None, None, "skipped")]
    if plain is None:
        suite.notes.append("refcheck_plain rows skipped: no refcheck_plain is built")
    for op, stem in (("add", "add-big"), ("mul", "mul-all")):
        path, count = suite.cut(stem, "dec", op, m, f"{op}-ref")
        progress(f"refcheck {op}, {count:,} examples")
        run(["wc", "-l", path])
        commands = [[refcheck, op, path], ["wc", "-l", path]]
        if plain is not None:
            commands.append([plain, op, path])
        ours, wc, *base = suite.alternate(*commands)
        per_second = lambda s: count / s / 1e6
        rows.append((f"million examples/s, {op}", None, None, ours.map(per_second, 3)))
        rows.append(("  wc -l on the same file", None, None, wc.map(per_second, 3)))
        rows.append(("  wc -l's time / refcheck's", None, None, percent(wc, ours)))
        if base:
            rows.append(("  refcheck_plain", None, None, base[0].map(per_second, 3)))
            rows.append(("  refcheck_plain's time / refcheck's", None, None,
                         ratio(base[0], ours)))
    return rows


def memory_rows(suite):
    if not GNU_TIME.is_file():
        suite.notes.append(f"peak memory rows skipped: {GNU_TIME} is missing (Debian package "
                           "time)")
        return []
    sizes = ", ".join(f"{e} {suite.source('add-big', e).stat().st_size / 1e6:,.0f} MB"
                      for _, e in CHECKERS)
    suite.notes.append(f"The {suite.cfg['big_label']} add files: {sizes}.")
    commands = [None if suite.programs[p] is None else [suite.programs[p], "add"]
                for p, _ in CHECKERS]
    return ["Peak resident memory, add file, one run each",
            *peak_rows(suite, commands, "checker add")]


# The sections of the table, in order. Add a function returning rows here (see the top).
SECTIONS = [limb_rows, whole_program_rows, reading_rows, reader_rows, remainder_rows,
            layout_ratio_rows, fieldfile_rows, check_rows, refcheck_rows, memory_rows]



class Measurements:
    """One run of the suite: facts (what ran where, as (label, text) pairs, in order), the
    table's rows, the notes under it and the figures the report draws (Suite.results)."""

    def __init__(self, cfg, facts, rows, notes, results):
        self.cfg = cfg
        self.facts = facts
        self.rows = rows
        self.notes = notes
        self.results = results


def build_facts():
    """The compiler and the flags of the release build: those that compiled narrowcheck's entry
    point, as build.ninja gives them."""
    compiler, flags = "unknown", "unknown"
    cache = BUILD / "CMakeCache.txt"
    if cache.is_file():
        found = re.search(r"^CMAKE_CXX_COMPILER:\w+=(.*)$", cache.read_text(), re.M)
        if found:
            try:
                version = subprocess.run([found.group(1), "--version"], capture_output=True,
                                         text=True, check=True).stdout.splitlines()[0]
                compiler = f"{version} ({found.group(1)})"
            except (OSError, subprocess.CalledProcessError, IndexError):
                compiler = found.group(1)
    ninja = BUILD / "build.ninja"
    if ninja.is_file():
        block = re.search(r"^build programs/CMakeFiles/narrowcheck\.dir/\S+\.o: .*\n((?:  .*\n)*)",
                          ninja.read_text(), re.M)
        if block:
            parts = dict(re.findall(r"^  (\w+) = (.*)$", block.group(1), re.M))
            flags = " ".join(parts[k] for k in ("DEFINES", "FLAGS") if parts.get(k))
    return compiler, flags


def measure(cfg, programs):
    """Runs every section of the table with the configuration cfg (FULL or QUICK) and the
    programs found by find_program, in a temporary folder removed at the end."""
    compiler, flags = build_facts()
    facts = [("Date", datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")),
             ("Machine", machine()), ("Compiler", compiler), ("Flags", flags),
             ("Commit", revision())]
    folder = Path(tempfile.mkdtemp(prefix="fieldcheck-bench-"))
    rows = []
    try:
        suite = Suite(cfg, folder, programs)
        suite.generate()
        for section in SECTIONS:
            rows += section(suite)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return Measurements(cfg, facts, rows, suite.notes, suite.results)
