#!/usr/bin/env python3
"""Draws the program's pictures into resources/icons/.

Standard library only and fully deterministic: running it again rewrites the
same bytes. Shapes are rasterised with 4x4 supersampling so that the larger
pictures get smooth, partly transparent edges; the trend arrows are set pixel
by pixel.
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ICONS = os.path.join(HERE, os.pardir, "resources", "icons")

SUB = 4  # samples per pixel along each axis


# --------------------------------------------------------------------------
# Canvas: straight (non-premultiplied) RGBA floats, composited "over".

class Canvas:
    def __init__(self, width, height, background=(0, 0, 0, 0)):
        self.w = width
        self.h = height
        self.px = [list(background) for _ in range(width * height)]

    def fill(self, inside, colour, box=None, opacity=1.0):
        """Paints colour where inside(x, y) holds, x and y in pixel units."""
        r, g, b = colour[:3]
        a_src = (colour[3] if len(colour) > 3 else 1.0) * opacity
        x0, y0, x1, y1 = box if box else (0, 0, self.w, self.h)
        x0 = max(0, int(math.floor(x0)))
        y0 = max(0, int(math.floor(y0)))
        x1 = min(self.w, int(math.ceil(x1)))
        y1 = min(self.h, int(math.ceil(y1)))
        offsets = [(i + 0.5) / SUB for i in range(SUB)]
        for py in range(y0, y1):
            for px in range(x0, x1):
                hits = 0
                for oy in offsets:
                    for ox in offsets:
                        if inside(px + ox, py + oy):
                            hits += 1
                if not hits:
                    continue
                a = a_src * hits / (SUB * SUB)
                self._over(px, py, r, g, b, a)

    def _over(self, x, y, r, g, b, a):
        dst = self.px[y * self.w + x]
        da = dst[3]
        oa = a + da * (1 - a)
        if oa <= 0:
            return
        for i, c in enumerate((r, g, b)):
            dst[i] = (c * a + dst[i] * da * (1 - a)) / oa
        dst[3] = oa

    def set(self, x, y, rgba):
        self.px[y * self.w + x] = list(rgba)

    def bytes_rgba(self):
        out = bytearray()
        for p in self.px:
            out += bytes(clamp8(v) for v in p[:3]) + bytes([clamp8(p[3] * 255)])
        return out

    def bytes_rgb(self):
        out = bytearray()
        for p in self.px:
            out += bytes(clamp8(v) for v in p[:3])
        return out


def clamp8(v):
    return max(0, min(255, int(round(v))))


def hex_colour(text, alpha=1.0):
    text = text.lstrip("#")
    return (int(text[0:2], 16), int(text[2:4], 16), int(text[4:6], 16), alpha)


# --------------------------------------------------------------------------
# Shapes: predicates on a point.

def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r_out, r_in):
    return lambda x, y: r_in * r_in < (x - cx) ** 2 + (y - cy) ** 2 <= r_out * r_out


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def round_rect(x0, y0, x1, y1, radius):
    def inside(x, y):
        if not (x0 <= x < x1 and y0 <= y < y1):
            return False
        cx = min(max(x, x0 + radius), x1 - radius)
        cy = min(max(y, y0 + radius), y1 - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius
    return inside


def polygon(points):
    def inside(x, y):
        hit = False
        n = len(points)
        for i in range(n):
            xa, ya = points[i]
            xb, yb = points[(i + 1) % n]
            if (ya > y) != (yb > y):
                xc = xa + (y - ya) * (xb - xa) / (yb - ya)
                if x < xc:
                    hit = not hit
        return hit
    return inside


def thick_segment(xa, ya, xb, yb, half_width):
    dx, dy = xb - xa, yb - ya
    length2 = dx * dx + dy * dy

    def inside(x, y):
        t = ((x - xa) * dx + (y - ya) * dy) / length2
        t = min(1.0, max(0.0, t))
        px, py = xa + t * dx, ya + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= half_width * half_width
    return inside


def both(a, b):
    return lambda x, y: a(x, y) and b(x, y)


def bbox(points, margin=1):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return (min(xs) - margin, min(ys) - margin, max(xs) + margin, max(ys) + margin)


def inset_polygon(points, d):
    """Moves every edge of a convex counter-clockwise-or-clockwise polygon inwards by d."""
    n = len(points)
    cx = sum(p[0] for p in points) / n
    cy = sum(p[1] for p in points) / n
    lines = []
    for i in range(n):
        (xa, ya), (xb, yb) = points[i], points[(i + 1) % n]
        nx, ny = yb - ya, -(xb - xa)
        length = math.hypot(nx, ny)
        nx, ny = nx / length, ny / length
        # normal pointing to the centre
        if (cx - xa) * nx + (cy - ya) * ny < 0:
            nx, ny = -nx, -ny
        lines.append((xa + nx * d, ya + ny * d, xb + nx * d, yb + ny * d))
    out = []
    for i in range(n):
        l1 = lines[i - 1]
        l2 = lines[i]
        out.append(intersect(l1, l2))
    return out


def intersect(l1, l2):
    x1, y1, x2, y2 = l1
    x3, y3, x4, y4 = l2
    den = (x1 - x2) * (y3 - y4) - (y1 - y2) * (x3 - x4)
    px = ((x1 * y2 - y1 * x2) * (x3 - x4) - (x1 - x2) * (x3 * y4 - y3 * x4)) / den
    py = ((x1 * y2 - y1 * x2) * (y3 - y4) - (y1 - y2) * (x3 * y4 - y3 * x4)) / den
    return (px, py)


def rounded_polygon(points, radius):
    """A convex polygon with its corners rounded: the inset polygon grown by radius."""
    core = inset_polygon(points, radius)
    core_inside = polygon(core)
    edges = [(core[i], core[(i + 1) % len(core)]) for i in range(len(core))]

    def inside(x, y):
        if core_inside(x, y):
            return True
        for (xa, ya), (xb, yb) in edges:
            dx, dy = xb - xa, yb - ya
            t = ((x - xa) * dx + (y - ya) * dy) / (dx * dx + dy * dy)
            t = min(1.0, max(0.0, t))
            px, py = xa + t * dx, ya + t * dy
            if (x - px) ** 2 + (y - py) ** 2 <= radius * radius:
                return True
        return False
    return inside


# --------------------------------------------------------------------------
# File writers.

def png(path, width, height, data, alpha):
    channels = 4 if alpha else 3
    raw = bytearray()
    stride = width * channels
    for y in range(height):
        raw.append(0)
        raw += data[y * stride:(y + 1) * stride]

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    blob = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(blob)


def palette_256():
    """A 6x6x6 colour cube followed by 40 greys."""
    levels = [0, 51, 102, 153, 204, 255]
    pal = [(r, g, b) for r in levels for g in levels for b in levels]
    for i in range(40):
        v = int(round(8 + i * (247 - 8) / 39))
        pal.append((v, v, v))
    return pal


def nearest(pal, rgb):
    best, best_d = 0, None
    for i, c in enumerate(pal):
        d = (c[0] - rgb[0]) ** 2 + (c[1] - rgb[1]) ** 2 + (c[2] - rgb[2]) ** 2
        if best_d is None or d < best_d:
            best, best_d = i, d
    return best


def ico_256(path, canvas):
    """One 8-bit palettised image with a 1-bit transparency mask."""
    w, h = canvas.w, canvas.h
    pal = palette_256()
    cache = {}
    index = []
    mask = []
    for p in canvas.px:
        rgb = tuple(clamp8(v) for v in p[:3])
        if rgb not in cache:
            cache[rgb] = nearest(pal, rgb)
        opaque = p[3] >= 0.5
        index.append(cache[rgb] if opaque else 0)
        mask.append(0 if opaque else 1)

    xor_stride = (w + 3) // 4 * 4
    and_stride = ((w + 31) // 32) * 4
    pixels = bytearray()
    for y in range(h - 1, -1, -1):  # bottom-up
        row = bytes(index[y * w:(y + 1) * w])
        pixels += row + b"\0" * (xor_stride - w)
    masks = bytearray()
    for y in range(h - 1, -1, -1):
        row = bytearray(and_stride)
        for x in range(w):
            if mask[y * w + x]:
                row[x // 8] |= 0x80 >> (x % 8)
        masks += row

    header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 8, 0,
                         len(pixels) + len(masks), 0, 0, 256, 0)
    colours = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in pal)
    image = header + colours + pixels + masks
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", w, h, 0, 0, 1, 8, len(image), 6 + 16)
    with open(path, "wb") as f:
        f.write(directory + entry + image)


# --------------------------------------------------------------------------
# Trend arrows: 7x9, black and pure green only.

GREEN = (0, 255, 0, 1.0)
BLACK = (0, 0, 0, 1.0)


def arrow_up_pixels():
    on = {(3, row) for row in range(9)}
    on |= {(2, 1), (4, 1), (1, 2), (5, 2), (0, 3), (6, 3)}
    return on


def trend(path, on):
    c = Canvas(7, 9, BLACK)
    for (x, y) in on:
        c.set(x, y, GREEN)
    png(path, 7, 9, c.bytes_rgb(), alpha=False)


# --------------------------------------------------------------------------
# End-of-process pictures, 64x64 with transparency.

def draw_error(path):
    c = Canvas(64, 64)
    outer = [(32, 3), (62, 58), (2, 58)]
    c.fill(rounded_polygon(outer, 5), hex_colour("#3a2a00"), bbox(outer))
    inner = inset_polygon(outer, 3.2)
    c.fill(rounded_polygon(inner, 3), hex_colour("#ffcc1a"), bbox(inner))
    # a lighter sheen on the upper half
    sheen = both(rounded_polygon(inner, 3), lambda x, y: y < 30)
    c.fill(sheen, hex_colour("#ffe066"), bbox(inner), opacity=0.55)
    # exclamation mark: a tapering bar and a dot
    bar = [(28.2, 20), (35.8, 20), (34.0, 41), (30.0, 41)]
    c.fill(rounded_polygon(bar, 1.5), BLACK, bbox(bar))
    c.fill(circle(32, 48.5, 3.8), BLACK, (27, 44, 37, 53))
    png(path, 64, 64, c.bytes_rgba(), alpha=True)


def draw_cancel(path):
    c = Canvas(64, 64)
    cx = cy = 32
    c.fill(circle(cx, cy, 21.5), hex_colour("#ffffff"), (8, 8, 56, 56))
    red = hex_colour("#d7141a")
    c.fill(ring(cx, cy, 30.5, 22.0), red)
    # bar from upper left to lower right, clipped to the inside of the ring
    d = 22.5 / math.sqrt(2)
    bar = both(thick_segment(cx - d, cy - d, cx + d, cy + d, 4.6), circle(cx, cy, 23.0))
    c.fill(bar, red, (8, 8, 56, 56))
    # a darker rim gives the ring some depth
    c.fill(ring(cx, cy, 31.5, 30.5), hex_colour("#7a0a0d"))
    png(path, 64, 64, c.bytes_rgba(), alpha=True)


def draw_finish(path):
    c = Canvas(64, 64)
    # pole
    c.fill(round_rect(6, 4, 10.5, 62, 2), hex_colour("#4a3b2a"), (5, 3, 12, 63))
    c.fill(circle(8.25, 4.5, 3.2), hex_colour("#c9a227"), (4, 0, 13, 9))
    # waving flag: rows and columns of squares on a sine-shaped cloth
    x0, y0, w, h = 10.5, 8.0, 49.0, 30.0
    cols, rows = 6, 4
    amp = 3.2

    def wave(u):
        return amp * math.sin(2 * math.pi * u * 1.1)

    def cell(x, y):
        u = (x - x0) / w
        if not 0 <= u <= 1:
            return None
        v = (y - y0 - wave(u)) / h
        if not 0 <= v <= 1:
            return None
        return (int(min(u * cols, cols - 1e-9)) + int(min(v * rows, rows - 1e-9))) % 2

    box = (x0 - 1, y0 - amp - 2, x0 + w + 1, y0 + h + amp + 2)
    # outline first, then the two colours of the squares
    def grown(x, y):
        for dx, dy in ((0, 0), (-1.1, 0), (1.1, 0), (0, -1.1), (0, 1.1)):
            if cell(x + dx, y + dy) is not None:
                return True
        return False
    c.fill(grown, hex_colour("#222222"), box)
    c.fill(lambda x, y: cell(x, y) == 0, hex_colour("#ffffff"), box)
    c.fill(lambda x, y: cell(x, y) == 1, hex_colour("#111111"), box)
    # shading along the folds
    def fold(x, y):
        return cell(x, y) is not None and math.cos(2 * math.pi * (x - x0) / w * 1.1) < -0.3
    c.fill(fold, hex_colour("#000000"), box, opacity=0.18)
    png(path, 64, 64, c.bytes_rgba(), alpha=True)


# --------------------------------------------------------------------------
# The charger, 182x125: a bench charger of our own invention.

FONT = {
    "Z": ["11111", "00001", "00010", "00100", "01000", "10000", "11111"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "3": ["11110", "00001", "00001", "01110", "00001", "00001", "11110"],
    " ": ["00000"] * 7,
}


def text(c, x, y, s, colour, scale=1):
    for ch in s:
        glyph = FONT[ch]
        for gy, row in enumerate(glyph):
            for gx, bit in enumerate(row):
                if bit == "1":
                    c.fill(rect(x + gx * scale, y + gy * scale,
                                x + (gx + 1) * scale, y + (gy + 1) * scale),
                           colour, (x + gx * scale, y + gy * scale,
                                    x + (gx + 1) * scale, y + (gy + 1) * scale))
        x += 6 * scale


def draw_charger(path):
    W, H = 182, 125
    c = Canvas(W, H)
    # shadow under the case
    c.fill(lambda x, y: ((x - 91) / 84) ** 2 + ((y - 117) / 6) ** 2 <= 1,
           hex_colour("#000000"), (5, 108, 177, 125), opacity=0.30)
    # feet
    for fx in (18, 150):
        c.fill(round_rect(fx, 108, fx + 14, 116, 2), hex_colour("#1b1b1b"), (fx, 107, fx + 15, 117))
    # case: a dark shell with a brushed-looking front
    c.fill(round_rect(4, 8, 178, 112, 9), hex_colour("#20262e"), (3, 7, 179, 113))
    c.fill(round_rect(7, 11, 175, 109, 7), hex_colour("#3b4654"), (6, 10, 176, 110))
    for i in range(0, 98, 2):
        c.fill(both(round_rect(7, 11, 175, 109, 7), rect(7, 11 + i, 175, 12 + i)),
               hex_colour("#ffffff"), (6, 10 + i, 176, 13 + i), opacity=0.035)
    # upper trim with cooling slots
    c.fill(round_rect(7, 11, 175, 27, 7), hex_colour("#2c3540"), (6, 10, 176, 28))
    for sx in range(118, 170, 6):
        c.fill(round_rect(sx, 15, sx + 3, 24, 1.4), hex_colour("#11161b"), (sx - 1, 14, sx + 4, 25))
    # name plate
    text(c, 14, 15, "ZENTOR 3", hex_colour("#d9dee5"))
    c.fill(rect(14, 24, 61, 25), hex_colour("#6fb3ff"), (14, 24, 61, 25))
    # display bezel and screen
    c.fill(round_rect(13, 32, 105, 84, 4), hex_colour("#12161b"), (12, 31, 106, 85))
    c.fill(round_rect(17, 36, 101, 80, 2), hex_colour("#1f4d3a"), (16, 35, 102, 81))
    c.fill(round_rect(17, 36, 101, 80, 2), hex_colour("#5fd38d"), (16, 35, 102, 81), opacity=0.25)
    # a charge curve on the screen
    prev = None
    for i in range(0, 79):
        u = i / 78.0
        v = 0.15 + 0.55 * (1 - math.exp(-u * 6)) + 0.22 * u ** 6
        pt = (20 + i, 76 - v * 34)
        if prev:
            c.fill(thick_segment(prev[0], prev[1], pt[0], pt[1], 0.7),
                   hex_colour("#b8ffcf"), bbox([prev, pt], 2))
        prev = pt
    # grid ticks on the screen
    for gx in range(30, 100, 14):
        c.fill(rect(gx, 77, gx + 1, 79), hex_colour("#b8ffcf"), (gx, 77, gx + 1, 79), opacity=0.6)
    # screen glare
    c.fill(polygon([(17, 36), (60, 36), (40, 80), (17, 80)]), hex_colour("#ffffff"),
           (16, 35, 61, 81), opacity=0.06)
    # push buttons: two rows on the right
    for row, by in enumerate((44, 66)):
        for col, bx in enumerate((124, 146)):
            colour = "#e0533d" if (row, col) == (0, 0) else "#8fa3b8"
            c.fill(circle(bx, by, 8.5), hex_colour("#151a20"), (bx - 10, by - 10, bx + 10, by + 10))
            c.fill(circle(bx, by, 7), hex_colour(colour), (bx - 8, by - 8, bx + 8, by + 8))
            c.fill(circle(bx - 2, by - 2.5, 3), hex_colour("#ffffff"),
                   (bx - 6, by - 6, bx + 2, by + 2), opacity=0.35)
    # a small status lamp
    c.fill(circle(166, 44, 2.6), hex_colour("#26ff6a"), (162, 40, 170, 48))
    # output sockets, red and black
    for sx, colour in ((24, "#c81e1e"), (46, "#1a1a1a")):
        c.fill(circle(sx, 96, 7.5), hex_colour("#0e1114"), (sx - 9, 87, sx + 9, 105))
        c.fill(circle(sx, 96, 6), hex_colour(colour), (sx - 7, 89, sx + 7, 103))
        c.fill(circle(sx, 96, 2.2), hex_colour("#c9a227"), (sx - 3, 93, sx + 3, 99))
    # balancer port: a white header with a row of pins
    c.fill(round_rect(70, 90, 128, 102, 2), hex_colour("#e8e8e2"), (69, 89, 129, 103))
    for px in range(73, 126, 6):
        c.fill(rect(px, 93, px + 3, 99), hex_colour("#2a2a2a"), (px, 93, px + 3, 99))
    # port for the temperature probe
    c.fill(round_rect(138, 90, 166, 102, 2), hex_colour("#101418"), (137, 89, 167, 103))
    c.fill(round_rect(141, 93, 163, 99, 1), hex_colour("#2f6fbf"), (140, 92, 164, 100))
    png(path, W, H, c.bytes_rgba(), alpha=True)


# --------------------------------------------------------------------------
# Application icon, 48x48, 256 colours: a battery with a lightning bolt.

def draw_launcher(path):
    c = Canvas(48, 48)
    c.fill(round_rect(1, 1, 47, 47, 9), hex_colour("#1d2f4a"))
    c.fill(both(round_rect(1, 1, 47, 47, 9), lambda x, y: y < 24), hex_colour("#2f4e78"), opacity=0.6)
    # battery body and terminal
    c.fill(round_rect(9, 14, 37, 36, 3), hex_colour("#00e04b"))
    c.fill(round_rect(12, 17, 34, 33, 1.5), hex_colour("#0b1a2c"))
    c.fill(rect(37, 20, 41, 30), hex_colour("#00e04b"))
    # bolt
    bolt = [(25, 15), (16, 27), (22, 27), (19, 35), (30, 22), (24, 22), (27, 15)]
    c.fill(polygon(bolt), hex_colour("#ffd21f"), bbox(bolt))
    ico_256(path, c)


def main():
    os.makedirs(ICONS, exist_ok=True)
    up = arrow_up_pixels()
    trend(os.path.join(ICONS, "wgore.png"), up)
    trend(os.path.join(ICONS, "wdol.png"), {(x, 8 - y) for (x, y) in up})
    trend(os.path.join(ICONS, "wnic.png"), set())
    draw_error(os.path.join(ICONS, "error.png"))
    draw_cancel(os.path.join(ICONS, "cancel.png"))
    draw_finish(os.path.join(ICONS, "finish.png"))
    draw_charger(os.path.join(ICONS, "zentor3.png"))
    draw_launcher(os.path.join(ICONS, "ic_launcher.ico"))


if __name__ == "__main__":
    main()
