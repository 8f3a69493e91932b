#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Brackenlow
"""Lays out the painting's lanterns and the openings carved in them.

Writes the flame table (src/layers/flames/flame_table.cpp) and the painter's lantern
layout (tools/painter/lantern_layout.hpp). Every opening is a whole-pixel rectangle on
the 1920 x 1280 painting; the table stores it as centre and extent fractions rounded
to four decimals, sorted by ascending cy.

    python3 tools/painter/design_table.py [--check] [--preview out.ppm]
"""
import math
import random
import sys
from decimal import Decimal, ROUND_HALF_EVEN
from pathlib import Path

PW, PH = 1920, 1280
RADII = (0.006, 0.01, 0.016, 0.024, 0.034, 0.046)
CROW = (0.16 * PW, 0.44 * PH, 0.253 * PW, 0.575 * PH)
ROOT = Path(__file__).resolve().parents[2]


def q4(x):
    return float(Decimal(repr(x)).quantize(Decimal("0.0001"), rounding=ROUND_HALF_EVEN))


class Opening:
    def __init__(self, lantern, kind, cx, cy, w, h):
        self.lantern, self.kind = lantern, kind
        self.w, self.h = int(w), int(h)
        self.x0 = round(cx - self.w / 2)
        self.y0 = round(cy - self.h / 2)
        self.fixed = None  # exact table row, for the rows the painting is known by

    def row(self):
        if self.fixed:
            return self.fixed
        return (q4((self.x0 + self.w / 2) / PW), q4((self.y0 + self.h / 2) / PH),
                q4(self.w / PW), q4(self.h / PH))


class Lantern:
    def __init__(self, x, y, w, squash=0.44):
        self.x, self.y, self.w = x, y, w
        self.rx, self.ry = w / 2, w * squash
        self.openings = []

    def carve(self, eye, nose=None, mouth=(), spread=0.15, tilt=0.0):
        """Eyes, an optional nose and a mouth of one or more openings between teeth, stacked
        down the face with even gaps; sizes are whole pixels."""
        g = max(1.5, 0.3 * eye[1], 0.03 * self.w)
        nh = nose[1] if nose else 0.05 * self.w
        mh = max((m[2] for m in mouth), default=0)
        ny = self.y - 0.06 * self.w + (eye[1] - mh) / 4
        ey = ny - nh / 2 - g - eye[1] / 2
        for s in (-1, 1):
            self.openings.append(Opening(self, "eye", self.x + s * (spread * self.w + eye[0] * 0.15),
                                         ey + s * tilt, *eye))
        if nose:
            self.openings.append(Opening(self, "nose", self.x, ny, *nose))
        my = ny + nh / 2 + g + mh / 2
        for dx, w, h in mouth:
            self.openings.append(Opening(self, "mouth", self.x + dx * self.w, my + (h - mh) / 4, w, h))
        # The pumpkin is grown around its face.
        x0 = min(o.x0 for o in self.openings)
        x1 = max(o.x0 + o.w for o in self.openings)
        y0 = min(o.y0 for o in self.openings)
        y1 = max(o.y0 + o.h for o in self.openings)
        cx, cy = (x0 + x1) / 2, (y0 + y1) / 2 + 0.1 * (y1 - y0)
        reach = max(math.hypot(x - cx, (y - cy) / 0.84) for o in self.openings
                    for x in (o.x0, o.x0 + o.w) for y in (o.y0, o.y0 + o.h))
        self.rx = max(self.rx * 0.8, reach * 1.04 + 3)
        self.ry = 0.84 * self.rx
        self.w = 2 * self.rx
        self.y = cy
        return self


def size_of(row):
    return max(row[2], 1.5 * row[3])


def klass(size):
    best = 0
    for i in range(6):
        if abs(RADII[i] - 0.85 * size) < abs(RADII[best] - 0.85 * size):
            best = i
    return best


FAR = dict(y=(740, 752), w=(32, 38))
SECOND = dict(y=(770, 806), w=(50, 56))
THIRD = dict(y=(812, 862), w=(80, 90))
FOURTH = dict(y=(880, 906), w=(124, 134))


def front_row():
    """The big lanterns nearest the viewer, placed by hand."""
    d = Lantern(205, 1040, 290, squash=0.45)
    d.carve((60, 41), (28, 37), [(0, 128, 42)], spread=0.15)
    b = Lantern(664, 1052, 320, squash=0.45)
    b.carve((76, 43), (34, 37), [(-0.27, 40, 32), (0, 100, 46), (0.27, 40, 32)], spread=0.15)
    c = Lantern(1490, 1040, 310, squash=0.45)
    c.carve((74, 42), (32, 38), [(-0.12, 72, 30), (0.12, 72, 30)], spread=0.15)
    e = Lantern(1722, 1036, 236, squash=0.45)
    e.carve((46, 30), (22, 25), [(0, 96, 30)], spread=0.15)

    # The big lantern in the middle, its eyes level with each other and a wide grin with a
    # gap between two lower teeth; a small one peeks over its left shoulder.
    big = Lantern(1140, 1079, 300)
    big.ry = 125
    for kind, row in (("eye", (0.5632, 0.783, 0.0323, 0.0281)),
                      ("eye", (0.6240, 0.7834, 0.0323, 0.0281)),
                      ("nose", (0.5936, 0.8086, 0.0135, 0.0188)),
                      ("mouth", (0.5936, 0.8477, 0.0849, 0.0539)),
                      ("gap", (0.5909, 0.8545, 0.0047, 0.0102))):
        big.openings.append(fixed(big, kind, row))
    peek = Lantern(1036, 990, 84)
    peek.openings.append(fixed(peek, "eye", (0.5333, 0.7563, 0.0057, 0.0086)))
    peek.openings.append(fixed(peek, "eye", (0.5458, 0.7559, 0.0057, 0.0086)))
    return [d, b, c, e, big, peek]


def row_lanterns(rnd, row, n, carve):
    out = []
    for i in range(n):
        w = rnd.randint(*row["w"])
        lt = Lantern(0, rnd.uniform(*row["y"]), w)
        carve(lt, i)
        out.append(lt)
    return out


def layout():
    rnd = random.Random(1031)
    L = front_row()
    # A small one tucked in front of the fourth row.
    tuck = Lantern(880, 934, 96)
    tuck.carve((14, 10), (6, 7), [(0, 28, 12)])
    tuck.openings[-1] = fixed(tuck, "mouth", (0.4585, 0.7497, 0.0146, 0.0094))
    L.append(tuck)
    # The farthest opening of all, just right of the scarecrow.
    first = Lantern(527, 741, 38)
    first.carve((10, 5), None, [(0, 22, 6)], spread=0.2)
    first.openings[0] = fixed(first, "eye", (0.2696, 0.5723, 0.0052, 0.0039))
    L.append(first)

    def far(lt, i):  # noqa: E306
        lt.carve((7 + i % 4, 5 + i % 3), None, [(0, 17 if i < 1 else 19 + i % 6, 6)], spread=0.2, tilt=rnd.uniform(-0.6, 0.6))

    def second(lt, i):
        lt.carve((12 + i % 3, 9 + i % 3), (5 + i % 2, 6) if i < 5 else None, [(0, 28 if i == 9 else 31 + i % 5, 9)], spread=0.18,
                 tilt=rnd.uniform(-0.8, 0.8))

    def third(lt, i):
        lt.carve((20 + i % 4, 14 + i % 3), (10, 10), [(0, 37 if i == 9 else 40 + i % 5, 15)],
                 tilt=rnd.uniform(-1, 1))

    def fourth(lt, i):
        lt.carve((34, 21 + i % 3), (16, 22), [(0, 74, 24)], tilt=rnd.uniform(-1.2, 1.2))

    def wide(lt, i):
        lt.carve((21, 15), None, [(0, 50, 16)], tilt=rnd.uniform(-1, 1))

    def far_teeth(lt, i):
        lt.carve((8, 6), None, [(-0.22, 6, 5), (0, 6, 5), (0.22, 6, 5)], spread=0.2)
        lt.teeth = True

    rows = [(FOURTH, row_lanterns(rnd, FOURTH, 4, fourth)),
            (THIRD, row_lanterns(rnd, THIRD, 10, third) + row_lanterns(rnd, THIRD, 1, wide)),
            (SECOND, row_lanterns(rnd, SECOND, 10, second)),
            (FAR, row_lanterns(rnd, FAR, 9, far) + row_lanterns(rnd, FAR, 1, far_teeth))]
    for row, lanterns in rows:
        for lt in lanterns:
            if getattr(lt, "teeth", False):
                # three gaps between teeth, level: 0.5952 down the painting
                yr = (row["y"][0] + 761.86 - lt.openings[-1].y0 - 2.5,) * 2
            else:
                yr = row["y"]
            if place(rnd, lt, L, yr):
                L.append(lt)
    # The outermost openings, left and right, and the level gaps.
    d, e = L[0], L[3]
    pin(d.openings[0], cx=0.0793)
    pin(e.openings[1], cx=0.9187)
    for lt in L:
        if getattr(lt, "teeth", False):
            for o in lt.openings[2:]:
                pin(o, cy=0.5952)
    return L


def pin(o, cx=None, cy=None):
    r = list(o.row())
    if cx is not None:
        assert abs(cx * PW - (o.x0 + o.w / 2)) < 1.5, (cx, o.row())
        r[0] = cx
    if cy is not None:
        assert abs(cy * PH - (o.y0 + o.h / 2)) < 1.5, (cy, o.row())
        r[1] = cy
    o.fixed = tuple(r)


WHY = {}


def move(lt, x, y):
    dx, dy = round(x - lt.x), round(y - lt.y)
    lt.x += dx
    lt.y += dy
    for o in lt.openings:
        o.x0 += dx
        o.y0 += dy


def place(rnd, lt, placed, yr):
    """Finds a spot in the lantern's row where all its openings show."""
    best = None
    base = set(problems(placed))
    for attempt in range(300 if lt.w > 60 else 2000):
        x = rnd.uniform(150, 1770)
        move(lt, x, rnd.uniform(*yr))
        pr = [q for q in problems(placed + [lt], only=lt) if q not in base]
        for q in pr:
            WHY[q[0]] = WHY.get(q[0], 0) + 1
        if not pr:
            # keep away from same-row neighbours' bodies
            crowd = min((abs(p.x - lt.x) / (p.rx + lt.rx) for p in placed
                         if abs(p.y - lt.y) < 0.6 * (p.ry + lt.ry)), default=9)
            if crowd > 1.05:
                return True
            if best is None or crowd > best[0]:
                best = (crowd, lt.x, lt.y)
    if best is None:
        print("no room for a lantern of width %d at %d" % (lt.w, lt.y))
        return False
    move(lt, best[1], best[2])
    return True


def fixed(lt, kind, row):
    cx, cy, wf, hf = row
    o = Opening(lt, kind, cx * PW, cy * PH, round(wf * PW), round(hf * PH))
    o.fixed = row
    return o


def body_has(lt, x, y, margin=0.0):
    return ((x - lt.x) / (lt.rx - margin)) ** 2 + ((y - lt.y) / (lt.ry - margin)) ** 2 <= 1


def problems(L, only=None):
    out = []
    order = sorted(L, key=lambda l: l.y + l.ry)
    for lt in L:
        if only is not None and lt is not only and not (lt.y + lt.ry > only.y + only.ry - 60):
            continue
        for o in lt.openings:
            corners = [(o.x0, o.y0), (o.x0 + o.w, o.y0), (o.x0, o.y0 + o.h), (o.x0 + o.w, o.y0 + o.h)]
            if not all(body_has(lt, x, y, min(2, 0.05 * lt.w)) for x, y in corners):
                out.append(("outside its lantern", o.row()))
            for near in order[order.index(lt) + 1:]:
                if any(body_has(near, x, y, -2) for x, y in corners):
                    out.append(("hidden by a nearer lantern", o.row()))
                    break
            if o.x0 < CROW[2] + 20 and o.x0 + o.w > CROW[0] - 20 and o.y0 < CROW[3] + 20:
                out.append(("by the scarecrow", o.row()))
            if o.kind != "gap" and lt.y < 960 and o.row()[1] > 0.7497:
                out.append(("too low for the back rows", o.row()))
            if not o.fixed and o.row()[1] <= 0.5723:
                out.append(("above the first row", o.row()))
            if o.x0 + o.w / 2 < 153 or o.x0 + o.w / 2 > 1763:
                out.append(("beyond the outermost", o.row()))
            for lt2 in L:
                for o2 in lt2.openings:
                    if o2 is o or o.kind == "gap" or o2.kind == "gap":
                        continue
                    if (o.x0 < o2.x0 + o2.w + 2 and o2.x0 < o.x0 + o.w + 2 and
                            o.y0 < o2.y0 + o2.h + 2 and o2.y0 < o.y0 + o.h + 2):
                        out.append(("overlaps", o.row(), o2.row()))
    return out


def main():
    L = layout()
    for p in problems(L):
        print("PROBLEM", *p)
    ops = [o for lt in L for o in lt.openings]
    # Openings carved level still differ by a hair in the measurements.
    seen = {0.5952}
    for o in sorted(ops, key=lambda o: (o.row()[1], o.row()[0])):
        if o.row()[1] == 0.5952 and o.fixed:
            continue
        r = list(o.row())
        while r[1] in seen:
            r[1] = q4(r[1] + 0.0001)
        seen.add(r[1])
        if tuple(r) != o.row():
            o.fixed = tuple(r)
    rows = sorted((o.row() for o in ops), key=lambda r: r[1])
    print(len(rows), "entries")
    back = sum(1 for r in rows if r[1] < 0.75)
    print("back", back, "front", len(rows) - back)
    cls = [0] * 6
    for r in rows:
        cls[klass(size_of(r))] += 1
    print("classes", cls)
    print(">=0.02", sum(1 for r in rows if size_of(r) >= 0.02))
    for r in rows:
        if 0.7497 < r[1] < 0.7563:
            print("  near 0.75:", r)
    top = sorted(rows, key=lambda r: -size_of(r))[:17]
    for i, r in enumerate(top):
        print("  top", i + 1, r, round(size_of(r), 5))
    verify(rows)
    if "--write" in sys.argv:
        write_table(rows)
        write_layout(L)
    if "--preview" in sys.argv:
        preview(L, sys.argv[sys.argv.index("--preview") + 1])


def verify(rows):
    """The table's known properties; the unit test holds the committed table to the same."""
    cys = [r[1] for r in rows]
    assert len(rows) == 159 and cys == sorted(cys)
    assert rows[0] == (0.2696, 0.5723, 0.0052, 0.0039), rows[0]
    assert rows[-1] == (0.5909, 0.8545, 0.0047, 0.0102), rows[-1]
    back = [r for r in rows if r[1] < 0.75]
    assert len(back) == 133, len(back)
    assert back[-1] == (0.4585, 0.7497, 0.0146, 0.0094), back[-1]
    assert rows[133] == (0.5458, 0.7559, 0.0057, 0.0086), rows[133]
    assert min(r[0] for r in rows) == 0.0793 and max(r[0] for r in rows) == 0.9187
    assert min(r[2] for r in rows) == 0.0026 and max(r[2] for r in rows) == 0.0849, (
        min(r[2] for r in rows), max(r[2] for r in rows))
    assert min(r[3] for r in rows) == 0.0039 and max(r[3] for r in rows) == 0.0539
    assert cys.count(0.5952) == 3
    others = [c for c in cys if c != 0.5952]
    assert len(set(others)) == len(others), "shared cy"
    order = sorted(range(159), key=lambda i: -size_of(rows[i]))
    assert all(rows[i][1] >= 0.7 for i in order[:14])
    assert rows[order[13]][:2] == (0.5632, 0.783)
    assert size_of(rows[order[13]]) == size_of(rows[order[14]]) != size_of(rows[order[15]])


def write_table(rows):
    lines = ["// The painting's lit openings, generated by tools/painter/design_table.py from its",
             "// lantern layout: whole-pixel rectangles on the 1920 x 1280 painting as centre and",
             "// extent fractions, rounded to four decimals, nearest last.",
             '#include "layers/flames/flame_table.hpp"', "", "namespace dw {", "",
             "const std::array<FlameEntry, 159> FLAMES{{"]
    for r in rows:
        lines.append("    {%.4f, %.4f, %.4f, %.4f}," % r)
    lines += ["}};", "", "}  // namespace dw", ""]
    (ROOT / "src/layers/flames/flame_table.cpp").write_text("\n".join(lines))


def write_layout(L):
    lines = ["// The pumpkins of the painting, generated by design_table.py with the flame table:",
             "// body centre and radii in painting pixels, farthest first. The carved openings",
             "// themselves come from FLAMES.",
             "#pragma once", "", "#include <array>", "", "namespace painter {", "",
             "struct LanternBody {", "    double x, y, rx, ry;", "};", "",
             "inline constexpr std::array<LanternBody, %d> LANTERNS{{" % len(L)]
    for lt in sorted(L, key=lambda l: (l.y + l.ry, l.x)):
        lines.append("    {%.1f, %.1f, %.1f, %.1f}," % (lt.x, lt.y, lt.rx, lt.ry))
    lines += ["}};", "", "}  // namespace painter", ""]
    (ROOT / "tools/painter/lantern_layout.hpp").write_text("\n".join(lines))


def preview(L, path):
    img = bytearray(b"\x10\x10\x28" * (PW * PH))

    def put(x, y, c):
        if 0 <= x < PW and 0 <= y < PH:
            img[3 * (y * PW + x):3 * (y * PW + x) + 3] = bytes(c)

    for lt in sorted(L, key=lambda l: l.y + l.ry):
        for y in range(int(lt.y - lt.ry), int(lt.y + lt.ry) + 1):
            for x in range(int(lt.x - lt.rx), int(lt.x + lt.rx) + 1):
                if ((x - lt.x) / lt.rx) ** 2 + ((y - lt.y) / lt.ry) ** 2 <= 1:
                    put(x, y, (120, 50, 10))
    for lt in L:
        for o in lt.openings:
            for y in range(o.y0, o.y0 + o.h):
                for x in range(o.x0, o.x0 + o.w):
                    put(x, y, (255, 220, 120))
    for y in range(int(CROW[1]), int(CROW[3])):
        for x in range(int(CROW[0]), int(CROW[2])):
            if x in (int(CROW[0]), int(CROW[2]) - 1) or y in (int(CROW[1]), int(CROW[3]) - 1):
                put(x, y, (0, 255, 0))
    with open(path, "wb") as f:
        f.write(b"P6 %d %d 255\n" % (PW, PH))
        f.write(img)


if __name__ == "__main__":
    main()
