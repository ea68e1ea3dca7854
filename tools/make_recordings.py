#!/usr/bin/env python3
"""Builds the five demo recordings in resources/files/.

Standard library only and fully deterministic (a private xorshift generator
supplies the noise), so running it again rewrites the same bytes. Each
recording is modelled from a few anchor points per quantity joined by a
monotone cubic, plus a little measurement noise, then checked against the
properties the demo and the pages rely on before it is written.

Line format: a 12-character header and 38 fixed-width fields,
  header,ttttt,vvvvv,iiiii,TTT,ccccc,rrrrr, then 16 x cell mV (4) and level (1)
158 characters, ended by CR LF.
"""

import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
FILES = os.path.join(HERE, os.pardir, "resources", "files")

LEVEL_CHARS = "0123456789:"


class Rng:
    """xorshift32: small, fast and the same on every Python."""

    def __init__(self, seed):
        self.s = seed & 0xFFFFFFFF or 1

    def next(self):
        s = self.s
        s ^= (s << 13) & 0xFFFFFFFF
        s ^= s >> 17
        s ^= (s << 5) & 0xFFFFFFFF
        self.s = s
        return s

    def uniform(self):
        return self.next() / 4294967296.0

    def randint(self, lo, hi):
        return lo + self.next() % (hi - lo + 1)

    def jitter(self, p):
        """-1, 0 or +1; nonzero with probability p."""
        u = self.uniform()
        if u < p / 2:
            return -1
        if u < p:
            return 1
        return 0


def pchip(points):
    """Monotone cubic through (x, y) anchors (Fritsch-Carlson); flat outside them."""
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    n = len(xs)
    if n == 1:
        return lambda x: ys[0]
    h = [xs[i + 1] - xs[i] for i in range(n - 1)]
    d = [(ys[i + 1] - ys[i]) / h[i] for i in range(n - 1)]
    m = [0.0] * n
    m[0], m[-1] = d[0], d[-1]
    for i in range(1, n - 1):
        if d[i - 1] * d[i] <= 0:
            m[i] = 0.0
        else:
            w1 = 2 * h[i] + h[i - 1]
            w2 = h[i] + 2 * h[i - 1]
            m[i] = (w1 + w2) / (w1 / d[i - 1] + w2 / d[i])
    for i in (0, n - 1):
        j = 0 if i == 0 else n - 2
        if m[i] * d[j] <= 0:
            m[i] = 0.0
        elif abs(m[i]) > 3 * abs(d[j]):
            m[i] = 3 * d[j]

    def f(x):
        if x <= xs[0]:
            return ys[0]
        if x >= xs[-1]:
            return ys[-1]
        i = 0
        while xs[i + 1] < x:
            i += 1
        t = (x - xs[i]) / h[i]
        t2, t3 = t * t, t * t * t
        return ((2 * t3 - 3 * t2 + 1) * ys[i] + (t3 - 2 * t2 + t) * h[i] * m[i]
                + (-2 * t3 + 3 * t2) * ys[i + 1] + (t3 - t2) * h[i] * m[i + 1])
    return f


def clamp(v, lo, hi):
    return max(lo, min(hi, v))


# --------------------------------------------------------------------------
# Building blocks shared by the recordings.

def process_times(lines, irregular):
    """irregular maps a 1-based line number to its step from the line before."""
    t = [0]
    for line in range(2, lines + 1):
        t.append(t[-1] + irregular.get(line, 5))
    return t


def irregular_steps(rng, first, last, count, total):
    """count steps of 1-8 s other than 5 within lines first..last, the first and the
    last line among them, whose sum is total."""
    inner = list(range(first + 1, last))
    for i in range(len(inner) - 1, 0, -1):
        j = rng.randint(0, i)
        inner[i], inner[j] = inner[j], inner[i]
    lines = sorted([first, last] + inner[:count - 2])
    values = [rng.randint(1, 8) for _ in lines]
    values = [v if v != 5 else 4 for v in values]
    while sum(values) != total:
        i = rng.randint(0, len(values) - 1)
        v = values[i]
        if sum(values) < total and v < 8:
            v = v + 1 if v != 4 else 6
        elif sum(values) > total and v > 1:
            v = v - 1 if v != 6 else 4
        values[i] = v
    return dict(zip(lines, values))


def stepped_current(times, steps, hold_lines, cv_start=None, final=None, end_time=None):
    """0 on the first line, then each value of steps for hold_lines lines, the last
    one held; from cv_start on an exponential fall that reaches final at end_time."""
    out = []
    for i, t in enumerate(times):
        if i == 0:
            out.append(0)
            continue
        k = (i - 1) // hold_lines
        value = steps[min(k, len(steps) - 1)]
        if cv_start is not None and t > cv_start:
            tau = (end_time - cv_start) / math.log(steps[-1] / final)
            value = max(final, int(round(steps[-1] * math.exp(-(t - cv_start) / tau))))
        out.append(value)
    if final is not None:
        out[-1] = final
    return out


def capacities(times, currents, final):
    """Charge counted from the current, scaled to the capacity the charger reports."""
    acc = [0.0]
    for i in range(1, len(times)):
        acc.append(acc[-1] + currents[i - 1] * (times[i] - times[i - 1]) / 3600.0)
    scale = final / acc[-1] if acc[-1] else 0.0
    return [int(round(a * scale)) for a in acc]


def noisy_series(rng, times, anchors, lo, hi, first, last, p=0.25, monotone=0):
    """Anchored curve with +-1 noise, kept within lo..hi; first and last fixed.
    monotone = 1 keeps it from falling, -1 from rising."""
    f = pchip(anchors)
    out = []
    for i, t in enumerate(times):
        v = int(round(f(t))) + rng.jitter(p)
        v = clamp(v, lo, hi)
        if monotone and out:
            v = max(v, out[-1]) if monotone > 0 else min(v, out[-1])
        out.append(v)
    out[0] = first
    out[-1] = last
    return out


def resistance_series(rng, times, first_measured_line, anchors, top, last):
    f = pchip(anchors)
    out = []
    for i, t in enumerate(times):
        if i + 1 < first_measured_line:
            out.append(0)
        else:
            out.append(clamp(int(round(f(t))) + rng.jitter(0.35), 1, top))
    out[-1] = last
    if top not in out:
        peak = max(range(len(out) - 1), key=lambda i: out[i])
        out[peak] = top
    return out


def cell_series(rng, times, average, offset_anchors, first_cells, last_cells, lo, hi):
    """Cell voltages: the average curve plus per-cell offsets (each anchor set is
    balanced to a zero sum), with +-1 noise; the first and last lines are given."""
    n = len(first_cells)
    balanced = []
    for t, offs in offset_anchors:
        mean = sum(offs) / n
        balanced.append((t, [o - mean for o in offs]))
    a0 = average(times[0])
    a1 = average(times[-1])
    balanced.insert(0, (times[0], [c - a0 for c in first_cells]))
    balanced.append((times[-1], [c - a1 for c in last_cells]))
    curves = [pchip([(t, offs[k]) for t, offs in balanced]) for k in range(n)]
    rows = []
    for i, t in enumerate(times):
        if i == 0:
            rows.append(list(first_cells))
        elif i == len(times) - 1:
            rows.append(list(last_cells))
        else:
            avg = average(t)
            rows.append([clamp(int(round(avg + curves[k](t))) + rng.jitter(0.3), lo, hi)
                         for k in range(n)])
    return rows


def balance_levels(cells, active_from, full_scale_mv):
    """The balancer bleeds cells above the lowest one once the pack is high enough:
    10 % per full_scale_mv / 10 of excess, at most 100 %."""
    out = []
    for row in cells:
        avg = sum(row) / len(row)
        if avg < active_from:
            out.append([0] * len(row))
            continue
        low = min(row)
        out.append([min(10, (v - low) * 10 // full_scale_mv) for v in row])
    return out


def pack_from_cells(rng, cells, currents, lead_ohms, lo, hi, first, last):
    """The pack is measured a little below the sum of the cells while current flows,
    across the balancer leads' resistance."""
    out = []
    for row, cur in zip(cells, currents):
        v = sum(row) - int(round(cur * lead_ohms)) + rng.jitter(0.4)
        out.append(clamp(v, lo, hi))
    out[0] = first
    out[-1] = last
    return out


# --------------------------------------------------------------------------

def format_line(header, t, v, i, temp, cap, res, cells, levels):
    pairs = []
    for k in range(16):
        if k < len(cells):
            pairs.append("%04d,%s" % (cells[k], LEVEL_CHARS[levels[k]]))
        else:
            pairs.append("0000,0")
    return "%s,%05d,%05d,%05d,%03d,%05d,%05d,%s" % (header, t, v, i, temp, cap, res, ",".join(pairs))


def headers(base, lines, end_state, flag9=None):
    """flag9 maps 1-based line numbers to the character at position 9."""
    out = []
    for line in range(1, lines + 1):
        h = list(base)
        if flag9 and line in flag9:
            h[9] = flag9[line]
        if line == lines and end_state:
            h[8] = end_state
        out.append("".join(h))
    return out


def assemble(hdrs, times, volts, currents, temps, caps, ress, cells=None, levels=None):
    lines = []
    for k in range(len(times)):
        c = cells[k] if cells else []
        l = levels[k] if levels else [0] * len(c)
        lines.append(format_line(hdrs[k], times[k], volts[k], currents[k], temps[k],
                                 caps[k], ress[k], c, l))
    return lines


# --------------------------------------------------------------------------
# The recordings.

def balancing_4_life():
    rng = Rng(0x4B07)
    n = 62
    times = process_times(n, {n: 3})
    first = [3340, 3341, 3341, 3346]
    last = [3342, 3342, 3343, 3343]
    # the high cell bleeds down slowly, the others hardly move
    tracks = [pchip([(0, 3340.0), (120, 3341.0), (303, 3342.0)]),
              pchip([(0, 3341.0), (303, 3342.0)]),
              pchip([(0, 3341.0), (200, 3342.0), (303, 3343.0)]),
              pchip([(0, 3346.0), (60, 3345.0), (180, 3344.0), (303, 3343.0)])]
    cells = []
    for i, t in enumerate(times):
        if i == 0:
            row = list(first)
        elif i == n - 1:
            row = list(last)
        else:
            row = [clamp(int(round(tr(t))) + rng.jitter(0.3), 3340, 3346) for tr in tracks]
            while sum(row) > 13370:
                k = row.index(max(row))
                row[k] -= 1
            while sum(row) < 13368:
                k = row.index(min(row))
                row[k] += 1
        cells.append(row)
    volts = [sum(r) for r in cells]
    temps = noisy_series(rng, times, [(0, 190), (90, 192), (200, 194.5), (303, 196)],
                         190, 196, 190, 196, p=0.2)
    zero = [0] * n
    hdrs = headers("#04B07____B1", n, "M")
    return assemble(hdrs, times, volts, zero, temps, zero, zero, cells, [[0] * 4] * n)


def charge_4_life():
    rng = Rng(0xC047)
    n = 770
    times = process_times(n, irregular_steps(rng, 719, 770, 27, 84))
    currents = stepped_current(times, [453, 916, 1377, 1838, 2296], 2,
                               cv_start=3560, final=247, end_time=times[-1])
    average = pchip([(0, 2892.5), (5, 2990), (10, 3050), (20, 3120), (30, 3170), (60, 3225),
                     (150, 3265), (400, 3300), (1000, 3330), (2000, 3360), (3000, 3410),
                     (3400, 3455), (3520, 3485), (3540, 3515), (3560, 3600), (3580, 3632),
                     (3600, 3642), (3650, 3645), (3794, 3646)])
    offsets = [(5, [-60, 10, 22, 28]), (30, [-30, 6, 11, 13]), (120, [-12, 2, 4, 6]),
               (400, [-4, 0, 1, 3]), (2000, [-3, -1, 0, 4]), (3000, [-4, -2, -1, 7]),
               (3400, [-6, -5, -6, 17]), (3520, [-5, -4, -5, 14]), (3560, [-10, -4, -12, 26]),
               (3580, [-6, -2, -7, 15]), (3600, [-4, 0, -5, 9]), (3650, [-2, 1, -4, 5]),
               (3700, [2, 0, -4, 2])]
    cells = cell_series(rng, times, average, offsets, [2819, 2905, 2921, 2925],
                        [3651, 3645, 3643, 3645], 2819, 3651)
    levels = balance_levels(cells, 3400, 20)
    volts = pack_from_cells(rng, cells, currents, 0.004, 11570, 14584, 11570, 14584)
    temps = noisy_series(rng, times, [(0, 195), (600, 196), (2000, 197), (3300, 197.4),
                                      (3520, 198), (3600, 205), (3700, 222), (3794, 236)],
                         195, 236, 195, 236, p=0.15)
    ress = resistance_series(rng, times, 7, [(30, 58), (300, 48), (2000, 47), (3400, 50),
                                              (3520, 51), (3600, 70), (3680, 82), (3794, 64)],
                             82, 64)
    caps = capacities(times, currents, 2069)
    flag9 = {line: "E" for line in range(720, n + 1)}
    hdrs = headers("#04C07____B2", n, "E", flag9)
    return assemble(hdrs, times, volts, currents, temps, caps, ress, cells, levels)


def discharge_4_life():
    rng = Rng(0xD047)
    n = 62
    times = process_times(n, {n: 3})
    currents = stepped_current(times, [455, 919, 1377, 1836, 2294], 2)
    caps = capacities(times, currents, 173)
    # rest voltage falls with the charge taken, minus the drop across the
    # pack's resistance and a slowly building polarisation
    volts = []
    for i, t in enumerate(times):
        ocv = 13364 - 205 * caps[i] / 173.0
        drop = currents[i] * 0.052 + 60 * (1 - math.exp(-t / 60.0)) * currents[i] / 2294.0
        volts.append(clamp(int(round(ocv - drop)) + rng.jitter(0.3), 12981, 13364))
    volts[0] = 13364
    volts[-1] = 12980
    temps = noisy_series(rng, times, [(0, 193), (120, 194), (240, 195.3), (303, 196)],
                         193, 196, 193, 196, p=0.2)
    zero = [0] * n
    hdrs = headers("#04D07_____1", n, "M")
    return assemble(hdrs, times, volts, currents, temps, caps, zero)


def charge_12_life():
    rng = Rng(0xC127)
    n = 179
    times = process_times(n, irregular_steps(rng, 140, 179, 20, 45))
    currents = stepped_current(times, [5021, 10034, 15018, 20027, 24993], 2,
                               cv_start=690, final=2647, end_time=times[-1])
    average = pchip([(0, 34460 / 12.0), (5, 2960), (10, 3030), (20, 3120), (30, 3190),
                     (60, 3260), (150, 3310), (400, 3350), (600, 3400), (660, 3450),
                     (690, 3530), (720, 3562), (760, 3564), (835, 42774 / 12.0)])
    spread = [-5, 2, -1, 4, -3, 1, 6, -4, 3, -2, 0, -1]
    knee = [-14, 4, -6, 9, -10, 2, 21, -12, 8, -5, 0, 3]
    offsets = [(5, [3 * s for s in spread]), (60, [2 * s for s in spread]), (400, spread),
               (600, [(s + k) / 2 for s, k in zip(spread, knee)]), (690, knee),
               (760, [k / 2 for k in knee]), (800, [k / 4 for k in knee])]
    first = [2831, 2878, 2867, 2883, 2862, 2874, 2889, 2859, 2881, 2866, 2872, 2898]
    last = [3573, 3565, 3562, 3566, 3560, 3564, 3568, 3561, 3565, 3563, 3564, 3563]
    cells = cell_series(rng, times, average, offsets, first, last, 2831, 3573)
    levels = balance_levels(cells, 3400, 25)
    volts = pack_from_cells(rng, cells, currents, 0.0004, 34460, 42774, 34460, 42774)
    temps = noisy_series(rng, times, [(0, 208), (100, 215), (300, 245), (600, 290), (700, 310),
                                      (835, 330)], 208, 330, 208, 330, p=0.3, monotone=1)
    ress = resistance_series(rng, times, 6, [(25, 112), (200, 104), (600, 102), (690, 108),
                                              (740, 115), (835, 87)], 115, 87)
    caps = capacities(times, currents, 4459)
    hdrs = headers("#12C07____B4", n, None)
    return assemble(hdrs, times, volts, currents, temps, caps, ress, cells, levels)


def charge_8_nicd():
    rng = Rng(0xC081)
    n = 713
    times = process_times(n, {647: 2, 648: 6, n: 3})
    currents = stepped_current(times, [394, 798, 1197, 1596, 1995], 3)
    volts = noisy_series(rng, times, [(0, 10083), (5, 10420), (15, 10600), (30, 10740),
                                      (60, 10830), (300, 10900), (1200, 10990), (2400, 11090),
                                      (3000, 11220), (3225, 11390), (3400, 11490),
                                      (3556, 11515)],
                         10084, 11514, 10083, 11515, p=0.4)
    ress = resistance_series(rng, times, 8, [(20, 690), (600, 705), (2000, 712), (3000, 722),
                                              (3400, 732), (3556, 723)], 732, 723)
    caps = capacities(times, currents, 1758)
    zero = [0] * n
    flag9 = {line: "I" for line in range(647, n)}
    flag9[n] = "E"
    hdrs = headers("#08C01_____4", n, "E", flag9)
    return assemble(hdrs, times, volts, currents, zero, caps, ress)


RECORDINGS = [
    ("B04-7.kvr", balancing_4_life),
    ("C04-7.kvr", charge_4_life),
    ("D04-7.kvr", discharge_4_life),
    ("C12-7.kvr", charge_12_life),
    ("C08-1.kvr", charge_8_nicd),
]


# --------------------------------------------------------------------------
# Self-check: the properties the program and its tests rely on.

def check(name, lines):
    assert lines, name
    for line in lines:
        assert len(line) == 158, (name, line)
        assert len(line.split(",")) == 39, (name, line)
        assert all(32 < ord(ch) < 127 for ch in line), (name, line)
    fields = [l.split(",") for l in lines]
    times = [int(f[1]) for f in fields]
    assert times[0] == 0, name
    steps = [b - a for a, b in zip(times, times[1:])]
    assert all(1 <= s <= 8 for s in steps), (name, steps)
    currents = [int(f[3]) for f in fields]
    caps = [int(f[5]) for f in fields]
    ress = [int(f[6]) for f in fields]
    assert currents[0] == caps[0] == ress[0] == 0, name
    assert all(a <= b for a, b in zip(caps, caps[1:])), name
    for f in fields:
        n = int(f[0][1:3])
        cells = [int(f[7 + 2 * k]) for k in range(16)]
        if f[0][10] == "B":
            assert all(c > 0 for c in cells[:n]) and not any(cells[n:]), (name, f)
            pack = int(f[2])
            assert abs(sum(cells[:n]) - pack) <= 15, (name, f)
        else:
            assert not any(cells), (name, f)
    return steps


def main():
    os.makedirs(FILES, exist_ok=True)
    regular = 0
    total = 0
    for name, build in RECORDINGS:
        lines = build()
        steps = check(name, lines)
        regular += sum(1 for s in steps if s == 5)
        total += len(steps)
        with open(os.path.join(FILES, name), "wb") as f:
            f.write("".join(l + "\r\n" for l in lines).encode("ascii"))
    assert (regular, total) == (1729, 1781), (regular, total)


if __name__ == "__main__":
    main()
