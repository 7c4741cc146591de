#!/usr/bin/env python3
"""Differential sweep of `fieldfile check` against the checkers, inspect and a model of reading.

For many generated and hand-made example files (all three encodings, all five operations,
spoiled near the edges of blocks and segments, cut inside an example, without a final line
feed, with carriage returns, malformed lines, limbs out of width, negative values, lines longer
than a block, empty and one-byte files) it runs `fieldfile check --max all -j N` for several N
and compares:
  - the reports and exit statuses of every N with each other;
  - the failing examples with those the checker names: the checker stops at the first, so it is
    run again on the file from the example after it, and so on, until it names none;
  - the examples read and where and why the reading ends with this script's own model of the
    checkers' line rules, and with `fieldfile inspect`;
  - the warnings with the warning lines of inspect.

usage: tools/check-sweep.py BUILD_DIR [--seed S] [--files N] [--dir DIR] [--jobs 1,2,3,...]
                             [--sizes KIB,KIB,...]
Prints one line a file that disagrees and a summary; exits 1 when any disagrees.
"""
import argparse
import os
import random
import re
import subprocess
import sys

sys.set_int_max_str_digits(0)
P = 2**256 - 2**32 - 977
LAYOUT = {"narrow": (30, 9), "wide": (62, 5)}
VALUES = {"add": 3, "mul": 3, "mul2": 2, "mul3": 2, "square": 2}
CHECKER = {"narrow": "narrowcheck", "wide": "widecheck", "dec": "refcheck"}


def result(op, a, b):
    return {"add": a + b, "mul": a * b, "mul2": 2 * a, "mul3": 3 * a, "square": a * a}[op] % P


def limbs(v, e):
    bits, count = LAYOUT[e]
    return [(v >> (bits * (count - 1 - i))) & ((1 << bits) - 1) for i in range(count)]


# The checkers' line rules, written from their description.
def text_to_int_ok(line):
    m = re.fullmatch(rb"([+-]?)(0[xXoObBuU])?(.*)", line, re.S)
    sign, prefix, rest = m.group(1), m.group(2), m.group(3)
    base = {b"x": 16, b"o": 8, b"b": 2, b"u": 10}[prefix[1:2].lower()] if prefix else 10
    digits = "0123456789abcdef"[:base]
    if not rest or chr(rest[0]).lower() not in digits:
        return False
    value = 0
    for ch in rest:
        c = chr(ch)
        if c == "_":
            continue
        if c.lower() not in digits:
            return False
        value = value * base + digits.index(c.lower())
        if value >= 2**64:
            return False
    if prefix:
        return value < 2**63
    return value <= (2**62 if sign == b"-" else 2**62 - 1)


def integer_line_ok(line):
    m = re.fullmatch(rb"-?\+?(0[xXoObB])?(.*)", line, re.S)
    prefix, rest = m.group(1), m.group(2)
    base = {b"x": 16, b"o": 8, b"b": 2}[prefix[1:2].lower()] if prefix else 10
    allowed = set(b"0123456789abcdefABCDEF"[: base if base <= 10 else 22])
    return all(ch in allowed for ch in rest)


def split_lines(data):
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return lines


def model_end(data, e, op):
    """(examples, ends words without a malformed line's reason)."""
    per_value = 1 if e == "dec" else LAYOUT[e][1]
    per_example = per_value * VALUES[op]
    ok = integer_line_ok if e == "dec" else text_to_int_ok
    lines = split_lines(data)
    for i, line in enumerate(lines):
        if not ok(line):
            return i // per_example, "malformed line %d" % (i + 1)
    n = len(lines) // per_example
    if len(lines) % per_example:
        return n, "partial example at line %d" % (n * per_example + 1)
    return n, "end of file"


def run(args, **kw):
    return subprocess.run(args, capture_output=True, **kw)


def checker_failures(build, e, op, data, tmp):
    """Every failing example as the checker reads them: it names the first, then it is run on
    the file from the example after that one."""
    per = (1 if e == "dec" else LAYOUT[e][1]) * VALUES[op]
    lines = data.split(b"\n")
    found, start = [], 0
    while True:
        with open(tmp, "wb") as f:
            f.write(b"\n".join(lines[start * per:]))
        r = run([os.path.join(build, CHECKER[e]), op, tmp])
        m = re.fullmatch(rb"Example (\d+) failed\.\n", r.stderr)
        if r.returncode != 0 or (r.stderr and not m):
            raise RuntimeError("checker: %r" % r.stderr)
        if not m:
            return found
        start += int(m.group(1))
        found.append(start)
        if len(found) > 200:
            return found


# Generating files.
def value_lines(v, e, rng, style):
    if e == "dec":
        return [b"%d" % v]
    out = []
    for limb in limbs(v, e):
        if style and rng.random() < 0.05:
            out.append(rng.choice([b"0x%x" % limb, b"%07d" % limb, b"+%d" % limb, b"0u%d" % limb]))
        else:
            out.append(b"%d" % limb)
    return out


def edge_value(rng):
    return rng.choice([0, 1, 2, P - 1, P - 2, P // 2, 2**255, 2**64 - 1, rng.randrange(P)])


def examples(e, op, n, rng, style):
    """n correct examples, as a list of examples, each a list of values' lines."""
    out = []
    for _ in range(n):
        a = edge_value(rng) if rng.random() < 0.1 else rng.randrange(P)
        b = rng.randrange(P)
        vals = [a, b, result(op, a, b)] if VALUES[op] == 3 else [a, result(op, a, b)]
        out.append([value_lines(v, e, rng, style) for v in vals])
    return out


def flatten(exs):
    return [line for ex in exs for val in ex for line in val]


def spoil_line(lines, i, rng, e, kind):
    if kind == "wrong":
        line = lines[i]
        lines[i] = b"%d" % (int(line) + 1) if re.fullmatch(rb"\d+", line) else b"1"
    elif kind == "cr":
        lines[i] += b"\r"
    elif kind == "malformed":
        lines[i] = rng.choice([b"1e3", b" 5", b"5 ", b"x", b"+-5", b"0x1G", b"--5"])
    elif kind == "wide-limb":
        lines[i] = b"%d" % (2**30 + 5 if e == "narrow" else 2**62 - 1)
    elif kind == "negative":
        lines[i] = b"-" + lines[i] if not lines[i].startswith(b"-") else lines[i][1:]
    elif kind == "blank":
        lines[i] = b""
    elif kind == "huge":
        lines[i] = (b"1" + b"_" * 70000 + lines[i]) if e != "dec" else b"0" * 70000 + lines[i]
    elif kind == "huge-value" and e == "dec" and re.fullmatch(rb"\d+", lines[i]):
        lines[i] = b"%d" % (int(lines[i]) + P * 10**21000)


def line_at(lines, offset):
    at = 0
    for i, line in enumerate(lines):
        at += len(line) + 1
        if at > offset:
            return i
    return len(lines) - 1


def make_file(rng, e, op, jobs, sizes):
    style = rng.random() < 0.3
    target = rng.choice(sizes)
    per_ex_bytes = {"dec": 80, "narrow": 95, "wide": 95}[e] * VALUES[op]
    exs = examples(e, op, max(1, target // per_ex_bytes), rng, style)
    lines = flatten(exs)
    size = sum(len(x) + 1 for x in lines)
    # Offsets where blocks and segments of some number of jobs meet.
    edges = [1024 * k for k in range(1, 8)] + [65536 * k for k in range(1, 4)]
    edges += [64512 * k for k in range(1, 4)]
    for n in jobs:
        length = max(min(-(-size // (16 * n)), 64512), 1024)
        edges += [length * k for k in (1, 2, 3, 16 * n - 1)]
    edges = [x for x in edges if x < size]
    kinds = ["wrong"] * 14 + ["cr", "malformed", "wide-limb", "negative", "huge", "huge-value",
                             "blank"]
    spoils = []
    for _ in range(rng.choice([0, 1, 2, 3, 4])):
        kind = rng.choice(kinds)
        if kind == "blank" and e != "dec":
            kind = "wrong"
        offset = rng.choice(edges) + rng.choice([-2, -1, 0, 1, 2]) if edges else 0
        i = line_at(lines, max(offset, 0))
        spoil_line(lines, i, rng, e, kind)
        spoils.append("%s@%d" % (kind, i + 1))
    data = b"\n".join(lines) + b"\n"
    if rng.random() < 0.15:
        data = data[:-1]
        spoils.append("no-final-lf")
    if rng.random() < 0.15:
        cut = rng.choice(edges + [len(data) - 3]) if edges else len(data) // 2
        data = data[:max(cut, 0)]
        spoils.append("cut@%d" % cut)
    if rng.random() < 0.03:
        data = data.replace(b"\n", b"\r\n")
        spoils.append("crlf")
    return data, ",".join(spoils)


HAND = [b"", b"5", b"\n", b"x", b"\r", b"0\n", b"5\n\n5\n", b"-\n", b"5\n10"]


def parse_report(text):
    r = {"failing": []}
    for line in text.splitlines():
        if m := re.fullmatch(r"example (\d+) fails \(lines \d+-\d+\)", line):
            r["failing"].append(int(m.group(1)))
        elif ": " in line:
            key, value = line.split(": ", 1)
            r[key] = value
    return r


def inspect_report(build, e, op, path):
    r = run([os.path.join(build, "fieldfile"), "inspect", "-e", e, op, path])
    text = r.stdout.decode(errors="replace")
    examples = re.search(r"^examples: (\d+)$", text, re.M)
    ends = re.search(r"^ends: (.*)$", text, re.M)
    more = re.findall(r"^warning: and (\d+) more ", text, re.M)
    warnings = len(re.findall(r"^warning: ", text, re.M)) - len(more) + sum(map(int, more))
    return (int(examples.group(1)) if examples else None, ends.group(1) if ends else None,
            warnings)


def sweep_one(build, e, op, data, jobs, path):
    with open(path, "wb") as f:
        f.write(data)
    problems = []
    outs = {}
    for n in jobs:
        r = run([os.path.join(build, "fieldfile"), "check", "--max", "all", "-e", e, "-j", str(n),
                 op, path])
        outs[n] = (r.stdout, r.stderr, r.returncode)
    first = outs[jobs[0]]
    for n in jobs[1:]:
        if outs[n] != first:
            problems.append("-j %d differs from -j %d: %r vs %r" % (n, jobs[0], outs[n], first))
    stdout, stderr, status = first
    if stderr:
        problems.append("stderr %r" % stderr)
        return problems
    rep = parse_report(stdout.decode(errors="replace"))
    examples, ends = model_end(data, e, op)
    failing = checker_failures(build, e, op, data, path + ".rest")
    if int(rep.get("examples", -1)) != examples:
        problems.append("examples %s, model %d" % (rep.get("examples"), examples))
    got_ends = rep.get("ends", "")
    if not (got_ends == ends or (ends.startswith("malformed") and got_ends.startswith(ends + ":"))):
        problems.append("ends %r, model %r" % (got_ends, ends))
    if rep["failing"] != failing or int(rep.get("failed", -1)) != len(failing):
        problems.append("failing %s (failed %s), checker %s" % (rep["failing"][:8],
                                                               rep.get("failed"), failing[:8]))
    i_examples, i_ends, i_warnings = inspect_report(build, e, op, path)
    if (i_examples, i_ends) != (int(rep.get("examples", -1)), got_ends):
        problems.append("inspect says %s examples, ends %r" % (i_examples, i_ends))
    if int(rep.get("warnings", -1)) != i_warnings:
        problems.append("warnings %s, inspect %d" % (rep.get("warnings"), i_warnings))
    holds = ends == "end of file" and examples > 0 and not failing and i_warnings == 0
    if status != (0 if holds else 1):
        problems.append("status %d" % status)
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--files", type=int, default=200)
    ap.add_argument("--dir", default="/tmp/check-sweep")
    ap.add_argument("--jobs", default="1,2,3,4,5,7,16")
    ap.add_argument("--sizes", default="3,20,70,200,1100", help="sizes of files in KiB")
    a = ap.parse_args()
    jobs = [int(x) for x in a.jobs.split(",")]
    sizes = [int(x) << 10 for x in a.sizes.split(",")]
    os.makedirs(a.dir, exist_ok=True)
    rng = random.Random(a.seed)
    bad = 0
    cases = [(e, op, d, "hand") for d in HAND for e in ("narrow", "wide", "dec")
             for op in ("add", "mul2")]
    for k in range(a.files):
        e = rng.choice(["narrow", "wide", "dec"])
        op = rng.choice(list(VALUES))
        cases.append((e, op, None, k))
    for e, op, data, what in cases:
        if data is None:
            data, what = make_file(rng, e, op, jobs, sizes)
        path = os.path.join(a.dir, "f." + e)
        problems = sweep_one(a.build, e, op, data, jobs, path)
        if problems:
            bad += 1
            keep = os.path.join(a.dir, "bad%d.%s" % (bad, e))
            with open(keep, "wb") as f:
                f.write(data)
            print("DISAGREES %s %s %s (%d bytes, kept as %s): %s" %
                  (e, op, what, len(data), keep, "; ".join(problems)[:600]))
    print("%d files, %d disagree" % (len(cases), bad))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
