"""The reporting half of the benchmark suite: formats one run's Measurements (bench/measure.py)
as the text table that `bash bench/run` prints, and with --report as DIR/report.html, which a
browser opens with no network: the run's facts, two figures drawn by gnuplot (DIR/cost.png, the
cost of a product against its number of additions, and DIR/reading.png, the reading speed of
each checker against the read floor), each explained under it, and the table. It measures
nothing; the data and the gnuplot script stay in DIR beside the figures.
"""

import html
import subprocess
import textwrap

from measure import COLUMNS, LAYOUTS, NOISY_SPREAD, Figure

QUICK_WARNING = ("QUICK RUN (--quick): small files and few, short repetitions. It shows that the "
                 "suite works; its figures are not measurements to quote.")

# The two layouts' colours in the figures: points, and the fitted line in the same colour.
COLOURS = {"30-bit": "#1f77b4", "62-bit": "#d62728"}


def header_lines(m):
    return ([QUICK_WARNING] if m.cfg["quick"] else []) + [f"{k}: {v}" for k, v in m.facts]


def spread_note(rows):
    """The note on "!": whether any figure of the table is noise-bound."""
    noisy = any(isinstance(c, Figure) and c.noisy
                for r in rows if isinstance(r, tuple) for c in r[1:])
    limit = f"(max - min) / median, above {NOISY_SPREAD * 100:.0f} %"
    spread = (f"! marks a spread, {limit}: that figure is noise-bound." if noisy else
              f"No figure has a spread, {limit}.")
    return f"Each figure: median [min, max] of its runs. {spread}"


# ---- The text table ----


def cell_text(value):
    if value is None:
        return "-"
    if isinstance(value, Figure):
        return value.text()
    return str(value)


def format_table(m):
    """The table as text: the run's facts, then the rows under the columns' programs, the
    section titles between rules, and the notes."""
    rows = m.rows
    width = max(len(r[0]) for r in rows if isinstance(r, tuple)) + 2
    cell = max(12, *(len(cell_text(c)) + 2 for r in rows if isinstance(r, tuple)
                     for c in r[1:]))
    line = "-" * (width + cell * len(COLUMNS))
    out = [*header_lines(m), line, " " * width + "".join(c.rjust(cell) for c in COLUMNS)]
    for r in rows:
        if isinstance(r, str):
            out += [line, r]
            continue
        out.append(r[0].ljust(width) + "".join(cell_text(c).rjust(cell) for c in r[1:]))
    out.append(line)
    notes = [spread_note(rows), *m.notes]
    out += (textwrap.fill(note, 100, subsequent_indent="  ") for note in notes)
    return "\n".join(out)


# ---- The figures ----


def quick_title(cfg):
    return " — QUICK RUN, not a measurement" if cfg["quick"] else ""


def line_at(results, layout, additions):
    """The µs of the line through the fastest repetitions at a number of additions."""
    intercept, slope = results["fastest_line"][layout]
    return intercept + slope / 1e3 * additions


def cost_figure(folder, results, cfg):
    """cost.png: µs per product against its additions, with the range of its repetitions and
    the fitted lines; below, the 62-bit time over the 30-bit one for the same operands, both
    at their fastest repetitions. Each panel's legend stands under it, clear of the points."""
    cost, zero = results["cost"], results["zero"]
    plots = []
    for _, _, layout in LAYOUTS:
        for kind, point in (("random", 7), ("edge", 8)):
            data = folder / f"cost-{layout}-{kind}.dat"
            data.write_text("".join(
                f"{a:.0f} {f.median:.6g} {f.low:.6g} {f.high:.6g} # {name}\n"
                for a, f, name in sorted(cost[layout][kind], key=lambda p: p[0])))
            plots.append(f"'{data.name}' using 1:2:3:4 with yerrorbars pt {point} ps 1.1 "
                         f"lc rgb '{COLOURS[layout]}' title '{layout}, {kind} operands'")
        z = zero[layout]
        data = folder / f"cost-{layout}-zero.dat"
        data.write_text(f"0 {z.median:.6g} {z.low:.6g} {z.high:.6g}\n")
        plots.append(f"'{data.name}' using 1:2:3:4 with yerrorbars pt 5 ps 1.4 "
                     f"lc rgb '{COLOURS[layout]}' title '{layout}, random operand times 0: "
                     f"{z.median:.2f} µs'")
        intercept, slope = results["fastest_line"][layout]
        plots.append(f"{intercept:.6g} + {slope / 1e3:.6g} * x with lines lw 2 "
                     f"lc rgb '{COLOURS[layout]}' title '{layout}, line: {slope:.2f} ns per "
                     f"addition, {intercept:.2f} µs at 0'")
    narrow, wide = (l for _, _, l in LAYOUTS)
    by_name = {name: f for _, f, name in cost[narrow]["random"]}
    ratios = folder / "cost-ratio.dat"
    ratios.write_text("".join(
        f"{a:.0f} {f.low / by_name[name].low:.6g} # {name}\n"
        for a, f, name in sorted(cost[wide]["random"], key=lambda p: p[0]) if name in by_name))
    product = results["product"][wide].low / results["product"][narrow].low
    # Both panels share the axis of additions, up to the largest product of 256 set bits.
    x_end = 256 * 256 + 1500
    return [
        "set terminal pngcairo size 960,1080 font 'sans,11'", "set output 'cost.png'",
        "set multiplot title 'Cost of a product: time against the number of modular additions "
        f"A·B{quick_title(cfg)}' font 'sans,12'",
        "set lmargin 10", "set rmargin 3", f"set xrange [-1500:{x_end}]", "set grid",
        # Each legend under its panel's axis, where no point can be: a column a layout above.
        "set key below vertical maxrows 4 box font 'sans,10' samplen 2",
        "set size 1,0.66", "set origin 0,0.34", "set tmargin 3",
        "set xlabel ''", "set ylabel 'µs per product (median, bar: min to max)'",
        "set yrange [0:*]",
        "plot " + ", \\\n     ".join(plots),
        "set size 1,0.34", "set origin 0,0", "set tmargin 1", "set bmargin 6", "unset title",
        "set key below horizontal maxrows 1 box font 'sans,10' samplen 2",
        "set xlabel 'modular additions per product (A·B, A and B the set bits of the "
        "operands)'",
        "set ylabel '62-bit / 30-bit'", "set yrange [0:*]", "set ytics 0.25",
        f"plot '{ratios.name}' using 1:2 with linespoints pt 7 lc rgb '#555555' "
        "title '62-bit time / 30-bit time, random operands, fastest repetitions', "
        f"{product:.6g} with lines dt 2 lc rgb '#555555' "
        f"title 'random product below p: {product:.2f}', 1 with lines lc rgb '#000000' notitle",
        "unset multiplot", "reset",
    ]


def reading_figure(folder, results, cfg):
    """reading.png: examples per second of each checker's add beside the read floor and wc -l
    on the same file; beside it, the share of the read floor in the checker's time."""
    reading = results["reading"]
    data = folder / "reading.dat"
    data.write_text("".join(
        f"{p} " + " ".join(f"{x.median:.6g} {x.low:.6g} {x.high:.6g}"
                           for x in (r["examples"], r["floor"], r["wc"], r["share"])) + "\n"
        for p, r in reading.items()))
    n = len(reading)
    return [
        "set terminal pngcairo size 1100,560 font 'sans,11'", "set output 'reading.png'",
        "set multiplot layout 1,2 title 'Reading an add file of "
        f"{cfg['throughput_label']} (median, bar: min to max){quick_title(cfg)}' "
        "font 'sans,12'",
        "set grid ytics", "set style data histogram",
        "set style histogram errorbars gap 1 lw 1", "set style fill solid 0.8 border -1",
        "set boxwidth 0.9", f"set xrange [-0.6:{n - 0.4}]",
        # The legend in one line under the plot, clear of every bar.
        "set key below horizontal maxrows 1 samplen 2 box", "set bmargin 4",
        "set size 0.64,0.94", "set origin 0,0",
        "set title 'Million examples per second; the read floor: read() into a 64 KiB buffer'",
        "set ylabel 'million examples/s'",
        "set yrange [0:*]", "set offsets 0,0,graph 0.08,0",
        # Three bars a cluster and a gap of one bar: the bars' centres are 1/4 apart.
        f"plot '{data.name}' using 2:3:4:xtic(1) title 'checker add' lc rgb '#2ca02c', "
        "'' using 5:6:7 title 'read floor' lc rgb '#7f7f7f', "
        "'' using 8:9:10 title 'wc -l' lc rgb '#c7c7c7', "
        "'' using ($0 - 0.25):4:(sprintf('%.2f', $2)) with labels offset 0,0.7 notitle",
        "set size 0.36,0.94", "set origin 0.64,0", "unset key", "set offsets 0,0,0,0",
        "set title 'Share of the read floor'", "set ylabel \"floor's time / checker's (%)\"",
        "set yrange [0:100]",
        f"plot '{data.name}' using 11:12:13:xtic(1) lc rgb '#2ca02c', "
        "'' using 0:13:(sprintf('%.0f %%', $11)) with labels offset 0,0.7",
        "unset multiplot",
    ]


# ---- What the figures show ----


def farthest_edge(results):
    """The edge point farthest above its layout's line: (times the line, layout, operands)."""
    return max(((f.median / line_at(results, layout, a), layout, name)
                for _, _, layout in LAYOUTS for a, f, name in results["cost"][layout]["edge"]
                if line_at(results, layout, a) > 0), default=None)


def operands(name):
    """'2^64-1*p-1' as HTML: 2<sup>64</sup> − 1 · p − 1."""
    text = html.escape(name).replace("*", " · ").replace("-", " &minus; ")
    for power in ("255", "128", "64"):
        text = text.replace(f"2^{power}", f"2<sup>{power}</sup>")
    return text


def cost_text(results):
    """What every point, line and label of cost.png is, and why the table's two figures of ns
    per addition may differ, with this run's figures."""
    narrow, wide = (l for _, _, l in LAYOUTS)
    product = results["product"][wide].low / results["product"][narrow].low
    additions = results["additions"][narrow].median
    farthest = farthest_edge(results)
    edge_far = ("" if farthest is None else
                f" In this run the farthest lies {farthest[0]:.1f} times above its line "
                f"({farthest[1]}, {operands(farthest[2])}).")
    lines = "".join(
        f"<li>{layout}: the product's time over its additions {results['inside'][layout].text()}"
        f" ns, less the product of no addition {results['marginal'][layout].text()} ns; the "
        f"slope of the lines through each round of repetitions {results['slope'][layout].text()}"
        f" ns; from the fastest repetitions {results['fastest'][layout]}.</li>\n"
        for _, _, layout in LAYOUTS)
    return f"""<h2>Cost of a product</h2>
<img src="cost.png" alt="µs per product against modular additions per product, both layouts,
with the 62-bit over 30-bit ratio below">
<p>A product makes one modular addition per pair of set bits of its operands, A·B in all, and one more that joins the two sums it deals them to, so
its time against A·B is nearly a line whose slope is the cost of one addition. Blue is the
30-bit layout (narrowcheck), red the 62-bit one (widecheck). In the upper panel:</p>
<ul>
<li><strong>random operands</strong> (circles): the product of two operands below p with
exactly A and B set bits at random places, A and B each one of 16, 64, 128, 192 and 248, a
fresh pair every iteration. Each point is the median of its repetitions, its bar the range from
the fastest to the slowest.</li>
<li><strong>edge operands</strong> (triangles): the product of one pair of boundary values,
from 0, 1, 2<sup>255</sup>, 2<sup>64</sup> &minus; 1, 2<sup>128</sup> &minus; 1,
p &minus; 1 and 2<sup>255</sup> &minus; 1, repeated. They lie on the line with the random
points: every step of a sum is exact on any operand, with no slower rule for sums whose words
are all ones or near the top of the low word, so structured operands cost what random ones of
as many additions cost.{edge_far}</li>
<li><strong>random operand times 0</strong> (squares at 0, the time in the legend): the product
of a random operand and 0, measured: all 256 bit tests of a product and none of its
additions.</li>
<li><strong>line</strong>: fitted through the random points,
each at its fastest repetition, the least disturbed by load, by the median of the slopes
between every two points, which one disturbed point cannot tilt. Its slope (ns per addition in
the legend) is the cost of one modular addition, its intercept (µs at 0) the time of a product
of no addition. The intercept lies below the squares: the random points of the fewest additions
have operands of 16 set bits, whose bit tests are mostly predicted, while a random operand has
about 128, mispredicted about every other time. The fixed part of a product depends on its
operand, not only on its additions.</li>
</ul>
<p>In the lower panel:</p>
<ul>
<li><strong>62-bit time / 30-bit time, random operands, fastest repetitions</strong> (grey
points): for each random pair of the upper panel, the 62-bit product's fastest repetition over
the 30-bit one's; below 1 the 62-bit layout is the faster.</li>
<li><strong>random product below p: {product:.2f}</strong> (dashed): the same ratio for the
table's random product, <code>mul_reg_reg_intp</code> on two random operands below p, about 128
set bits each and {additions:,.0f} additions, at its fastest repetitions.</li>
<li>The solid line at 1: both layouts equally fast.</li>
</ul>
<p>The table gives the cost of an addition two ways. Its "ns per addition" divides the whole
time of a random product by its additions, so it carries the product's fixed part, the product
of no addition, spread over them; less that part it estimates what the slope estimates. Load
only ever adds time, in bursts that move the median of one benchmark and not of another, so
medians may put the two figures apart; the fastest repetitions, the least disturbed, bring them
close, and a wide [min, max] says how far a median can be trusted. In this run (median [min,
max]):</p>
<ul>
{lines}</ul>
"""


def reading_text(cfg):
    return f"""<h2>Reading</h2>
<img src="reading.png" alt="million examples per second of each checker's add beside the read
floor and wc -l, and the share of the read floor">
<p>Each checker's <code>add</code> on an add file of {cfg['throughput_label']} in its own
encoding, beside two floors on the same file, the three run in turn. Each bar is the median of
its runs, its whisker the range from the fastest to the slowest.</p>
<ul>
<li><strong>checker add</strong> (green): the checker of the file's encoding, its median written
above the bar.</li>
<li><strong>read floor</strong> (dark grey): <code>dd</code> reading the page-cached file into a
64 KiB buffer; no reader of the file can be faster.</li>
<li><strong>wc -l</strong> (light grey): <code>wc -l</code> on the same file.</li>
<li><strong>Share of the read floor</strong> (right): the floor's time over the checker's, its
median above the bar; 100 % would read at the floor.</li>
</ul>
<p>Examples per second and the share compare across the encodings, whose files have different
sizes for the same examples; MB/s do not.</p>
"""


# ---- The page ----


def cell_html(value):
    if isinstance(value, Figure):
        text = html.escape(value.number(value.median) + value.unit)
        if value.low != value.high:
            text += (f' <span class="range">[{html.escape(value.number(value.low))}, '
                     f'{html.escape(value.number(value.high))}]</span>')
        if value.noisy:
            text += ' <span class="noisy" title="spread above the limit">!</span>'
        return text
    return html.escape(cell_text(value))


def table_html(m):
    out = ['<table>', '<thead><tr><th></th>'
           + "".join(f'<th scope="col">{c}</th>' for c in COLUMNS) + '</tr></thead>', '<tbody>']
    for r in m.rows:
        if isinstance(r, str):
            out.append(f'<tr class="section"><th colspan="{len(COLUMNS) + 1}" scope="rowgroup">'
                       f'{html.escape(r)}</th></tr>')
            continue
        label = r[0]
        kind = ' class="sub"' if label.startswith(" ") else ""
        out.append(f'<tr><th scope="row"{kind}>{html.escape(label.strip())}</th>'
                   + "".join(f"<td>{cell_html(c)}</td>" for c in r[1:]) + "</tr>")
    out += ['</tbody>', '</table>']
    notes = [spread_note(m.rows), *m.notes]
    out += (f'<p class="note">{html.escape(note)}</p>' for note in notes)
    return "\n".join(out)


STYLE = """body { font-family: sans-serif; margin: 2em; max-width: 80em; line-height: 1.4; }
dl.facts { display: grid; grid-template-columns: max-content auto; gap: 0.2em 1em; }
dl.facts dt { font-weight: bold; } dl.facts dd { margin: 0; font-family: monospace; }
.quick { background: #fff3c4; padding: 0.6em; }
img { display: block; max-width: 100%; margin: 1em 0; }
table { border-collapse: collapse; font-size: 0.9em; margin: 1em 0; }
th, td { padding: 0.2em 0.8em; border-bottom: 1px solid #e4e4e4; }
thead th { text-align: right; border-bottom: 2px solid #999; }
tbody th { text-align: left; font-weight: normal; }
tbody th.sub { padding-left: 2em; color: #444; }
tr.section th { text-align: left; font-weight: bold; background: #f0f0f0; padding-top: 0.6em; }
td { text-align: right; white-space: nowrap; font-variant-numeric: tabular-nums; }
.range { color: #777; font-size: 0.9em; } .noisy { color: #c00; font-weight: bold; }
.note { font-size: 0.9em; color: #333; }"""


def write_report(folder, m):
    """Writes cost.png, reading.png and report.html, which shows the run's facts, the two
    figures with what they show and the table, into folder. The data and the gnuplot script
    stay beside them."""
    script = ["set encoding utf8"]
    figures = []
    if "cost" in m.results:
        script += cost_figure(folder, m.results, m.cfg)
        figures.append(cost_text(m.results))
    if m.results.get("reading"):
        script += ["set encoding utf8"] + reading_figure(folder, m.results, m.cfg)
        figures.append(reading_text(m.cfg))
    (folder / "figures.gp").write_text("\n".join(script) + "\n")
    subprocess.run(["gnuplot", "figures.gp"], cwd=folder, check=True)
    title = "fieldcheck benchmarks" + (" (quick run)" if m.cfg["quick"] else "")
    warning = (f'<p class="quick"><strong>{html.escape(QUICK_WARNING)}</strong></p>'
               if m.cfg["quick"] else "")
    facts = "\n".join(f"<dt>{html.escape(k)}</dt><dd>{html.escape(v)}</dd>" for k, v in m.facts)
    (folder / "report.html").write_text(f"""<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>{title}</title>
<style>{STYLE}</style>
</head>
<body>
<h1>{title}</h1>
{warning}
<dl class="facts">
{facts}
</dl>
{"".join(figures)}
<h2>Table</h2>
{table_html(m)}
</body>
</html>
""")
