#!/usr/bin/env python3
"""Writes scenes/demo.glb, the demo environment for 360-degree captures.

    python3 scenes/generator/make_demo.py [OUTPUT]

Python 3 standard library only. Everything below is authored in Halocast's space
(left-handed: +X right, +Y up, +Z forward; texture v up, images top row first as files
are) and converted to glTF's right-handed space in one place, GlbWriter: x is negated,
triangle winding reversed, rotations (x, y, z, w) become (x, -y, -z, w) and texture v
becomes 1 - v. The importer undoes exactly that, so the scene comes back as authored.

Triangles follow Halocast's winding: the front of a triangle is the side
cross(b - a, c - a) points to. Prim.tri() enforces it against the intended normal.

Layout: the main camera stands at the origin at eye height (~1.6 m) and nothing comes
within 3 m of it below 2.5 m. Directions are given as a heading, degrees from +Z
toward +X.
  0   FRONT in blue block letters, 15 m      90  RIGHT in yellow, 15 m
  180 BACK in red                            270 LEFT in green
  Each word stands on a plinth whose face carries the same word from a sign texture.
  45 / 225   obelisks, 12 m (one with a glowing cap)
  135 / 315  the feet of a brick arch spanning over the camera, apex 9 m above it
  35  a bobbing, turning cube with coloured faces, 7 m
  58  a spinning twisted sculpture on a pedestal, 7.5 m
  150 a striped lighthouse with a rotating lamp, 20 m
  213 a stack of crates, 7 m;  232-246 three spheres on pedestals, 7 m
  (the nearer objects stand between the words, so none hides a word from the camera)
  overhead: a three-ring gyroscope tumbling at 5.5 m; around the camera: three glowing
  balls orbiting at 5 m, 2.2 m up; a ring of trees at 22-27 m; low hills closing the
  horizon at 27-30 m; a tiled ground disc of 30 m radius; a sky dome of 80 m radius
  (vertex colours, unlit).
Animation "DemoLoop": 4 s (100 frames at 25 fps), LINEAR, first key == last key.
"""

import json
import math
import os
import random
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUTPUT = os.path.join(HERE, "..", "demo.glb")
LOOP_SECONDS = 4.0

# ---------------------------------------------------------------- vectors


def add(a, b):
    return (a[0] + b[0], a[1] + b[1], a[2] + b[2])


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def mul(a, s):
    return (a[0] * s, a[1] * s, a[2] * s)


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def norm(a):
    n = math.sqrt(dot(a, a))
    return (a[0] / n, a[1] / n, a[2] / n) if n > 0 else (0.0, 1.0, 0.0)


def quat(axis, degrees):
    """Rotation by `degrees` about `axis`, (x, y, z, w). A positive turn about +Y takes
    +Z toward +X."""
    ax = norm(axis)
    h = math.radians(degrees) / 2
    s = math.sin(h)
    return (ax[0] * s, ax[1] * s, ax[2] * s, math.cos(h))


def qmul(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return (aw * bx + ax * bw + ay * bz - az * by,
            aw * by - ax * bz + ay * bw + az * bx,
            aw * bz + ax * by - ay * bx + az * bw,
            aw * bw - ax * bx - ay * by - az * bz)


def qrot(q, v):
    x, y, z, w = q
    u = (x, y, z)
    t = mul(cross(u, v), 2)
    return add(add(v, mul(t, w)), cross(u, t))


IDENTITY = (0.0, 0.0, 0.0, 1.0)


def heading(deg, distance, y=0.0):
    """The point `distance` metres from the origin at heading `deg` (0 = +Z, 90 = +X)."""
    r = math.radians(deg)
    return (distance * math.sin(r), y, distance * math.cos(r))


def yaw(deg):
    return quat((0, 1, 0), deg)


# ---------------------------------------------------------------- textures


def png(width, height, rows):
    """An RGB8 PNG from `rows` (top row first), each a bytes object of width * 3."""
    raw = b"".join(b"\x00" + bytes(r) for r in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


class Canvas:
    def __init__(self, w, h, colour):
        self.w, self.h = w, h
        self.px = [bytearray(bytes(colour) * w) for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][3 * x:3 * x + 3] = bytes(c)

    def rect(self, x0, y0, x1, y1, c):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.px[y][3 * x:3 * x + 3] = bytes(c)

    def png(self):
        return png(self.w, self.h, self.px)


def clamp8(v):
    return max(0, min(255, int(v)))


def tiles_texture():
    """4 x 4 stone tiles with grout; the ground repeats it every 4 m."""
    rnd = random.Random(7)
    c = Canvas(256, 256, (74, 70, 64))
    for ty in range(4):
        for tx in range(4):
            base = rnd.choice([(178, 168, 150), (160, 150, 134), (190, 182, 165), (150, 142, 130)])
            for y in range(ty * 64 + 2, ty * 64 + 62):
                for x in range(tx * 64 + 2, tx * 64 + 62):
                    n = rnd.randint(-9, 9)
                    edge = min(x - tx * 64 - 2, tx * 64 + 61 - x, y - ty * 64 - 2, ty * 64 + 61 - y)
                    shade = 0.88 if edge < 2 else 1.0
                    c.set(x, y, tuple(clamp8((v + n) * shade) for v in base))
    return c.png()


def bricks_texture():
    """Running-bond bricks, 32 x 16 px each with 2 px mortar; 1 texture = 2 m x 2 m."""
    rnd = random.Random(11)
    c = Canvas(128, 128, (196, 190, 178))
    for row in range(8):
        shift = 16 if row % 2 else 0
        for col in range(-1, 5):
            x0 = col * 32 + shift
            base = rnd.choice([(150, 62, 44), (132, 54, 40), (165, 74, 50), (120, 50, 38)])
            for y in range(row * 16 + 1, row * 16 + 15):
                for x in range(x0 + 1, x0 + 31):
                    n = rnd.randint(-8, 8)
                    c.set(x % 128, y, tuple(clamp8(v + n) for v in base))
    return c.png()


# 5 x 7 block font, rows top first.
FONT = {
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "B": ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    "C": [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "F": ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    "G": [".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"],
    "H": ["#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "I": [".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "N": ["#...#", "##..#", "##..#", "#.#.#", "#..##", "#..##", "#...#"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "X": ["#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"],
    "Z": ["#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"],
    "+": [".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."],
    "-": [".....", ".....", ".....", "#####", ".....", ".....", "....."],
    " ": ["....."] * 7,
}

# Word, heading, letter colour (linear), sign text, sign colour (sRGB for the texture).
WORDS = [
    ("FRONT", 0, (0.05, 0.25, 0.90, 1.0), "FRONT +Z", (70, 140, 255)),
    ("RIGHT", 90, (0.95, 0.70, 0.05, 1.0), "RIGHT +X", (255, 210, 60)),
    ("BACK", 180, (0.85, 0.06, 0.05, 1.0), "BACK -Z", (255, 80, 70)),
    ("LEFT", 270, (0.08, 0.60, 0.12, 1.0), "LEFT -X", (90, 220, 110)),
]
SIGN_ROWS = len(WORDS)


def sign_texture():
    """One row per word: light text on a dark panel with a coloured border, 512 x 128 each.
    Text reads left to right in the file, as on the plinth seen from the front."""
    c = Canvas(512, 128 * SIGN_ROWS, (20, 22, 28))
    for row, (_, _, _, text, colour) in enumerate(WORDS):
        y0 = row * 128
        c.rect(0, y0, 512, y0 + 6, colour)
        c.rect(0, y0 + 122, 512, y0 + 128, colour)
        c.rect(0, y0, 6, y0 + 128, colour)
        c.rect(506, y0, 512, y0 + 128, colour)
        scale = 9
        width = (len(text) * 6 - 1) * scale
        x0 = (512 - width) // 2
        ty = y0 + (128 - 7 * scale) // 2
        for i, ch in enumerate(text):
            for gy, line in enumerate(FONT[ch]):
                for gx, cell in enumerate(line):
                    if cell == "#":
                        x = x0 + (i * 6 + gx) * scale
                        c.rect(x, ty + gy * scale, x + scale, ty + (gy + 1) * scale, (240, 240, 235))
    return c.png()


# ---------------------------------------------------------------- geometry


class Prim:
    """One material's triangles. Vertex colours are optional (linear RGBA)."""

    def __init__(self, material):
        self.material = material
        self.pos, self.nrm, self.uv, self.col, self.idx = [], [], [], [], []

    def vert(self, p, n, uv=(0.0, 0.0), colour=None):
        self.pos.append(tuple(p))
        self.nrm.append(norm(n))
        self.uv.append(tuple(uv))
        self.col.append(colour)
        return len(self.pos) - 1

    def tri(self, a, b, c, facing=None):
        """Adds triangle (a, b, c), reordered so its front faces `facing` (default: the
        sum of its vertex normals). Degenerate triangles are dropped."""
        pa, pb, pc = self.pos[a], self.pos[b], self.pos[c]
        n = cross(sub(pb, pa), sub(pc, pa))
        if dot(n, n) < 1e-14:
            return
        ref = facing or add(add(self.nrm[a], self.nrm[b]), self.nrm[c])
        if dot(n, ref) < 0:
            b, c = c, b
        self.idx += [a, b, c]

    def quad(self, p, n, uvs=((0, 0), (1, 0), (1, 1), (0, 1)), colour=None):
        """A flat quad of corners p[0..3] in order around it, facing n."""
        v = [self.vert(p[i], n, uvs[i], colour) for i in range(4)]
        self.tri(v[0], v[1], v[2], n)
        self.tri(v[0], v[2], v[3], n)


class Mesh:
    def __init__(self, name):
        self.name = name
        self.prims = []

    def prim(self, material):
        for p in self.prims:
            if p.material == material:
                return p
        p = Prim(material)
        self.prims.append(p)
        return p


def box(prim, centre, size, rotation=IDENTITY, colours=None, uv_metres=None):
    """An axis-aligned box (then rotated about its centre). `colours` gives one vertex
    colour per face in the order +X -X +Y -Y +Z -Z; `uv_metres` tiles uvs by size."""
    hx, hy, hz = size[0] / 2, size[1] / 2, size[2] / 2
    faces = [
        ((1, 0, 0), (0, 0, 1), (0, 1, 0), hx, size[2], size[1]),
        ((-1, 0, 0), (0, 0, -1), (0, 1, 0), hx, size[2], size[1]),
        ((0, 1, 0), (1, 0, 0), (0, 0, 1), hy, size[0], size[2]),
        ((0, -1, 0), (1, 0, 0), (0, 0, -1), hy, size[0], size[2]),
        ((0, 0, 1), (-1, 0, 0), (0, 1, 0), hz, size[0], size[1]),
        ((0, 0, -1), (1, 0, 0), (0, 1, 0), hz, size[0], size[1]),
    ]
    for i, (n, u, v, d, w, h) in enumerate(faces):
        c = mul(n, d)
        hu, hv = mul(u, w / 2), mul(v, h / 2)
        corners = [sub(sub(c, hu), hv), sub(add(c, hu), hv), add(add(c, hu), hv), add(sub(c, hu), hv)]
        corners = [add(centre, qrot(rotation, p)) for p in corners]
        su, sv = (w / uv_metres, h / uv_metres) if uv_metres else (1, 1)
        prim.quad(corners, qrot(rotation, n), ((0, 0), (su, 0), (su, sv), (0, sv)),
                  colours[i] if colours else None)


def lathe(prim, profile, segments, centre=(0, 0, 0), colour_of=None):
    """A surface of revolution about +Y. `profile` is a list of (radius, y) from bottom
    to top; normals are smooth around and per profile segment along it."""
    cx, cy, cz = centre
    for k in range(len(profile) - 1):
        (r0, y0), (r1, y1) = profile[k], profile[k + 1]
        # Outward normal of this slanted band in the (radius, y) plane.
        dr, dy = r1 - r0, y1 - y0
        nr, ny = dy, -dr
        ring = []
        for s in range(segments + 1):
            a = 2 * math.pi * s / segments
            ca, sa = math.sin(a), math.cos(a)
            n = (nr * ca, ny, nr * sa)
            colour = colour_of(k) if colour_of else None
            ring.append((prim.vert((cx + r0 * ca, cy + y0, cz + r0 * sa), n, (s / segments, 0), colour),
                         prim.vert((cx + r1 * ca, cy + y1, cz + r1 * sa), n, (s / segments, 1), colour)))
        for s in range(segments):
            (a0, a1), (b0, b1) = ring[s], ring[s + 1]
            prim.tri(a0, b0, b1)
            prim.tri(a0, b1, a1)


def disc(prim, centre, radius, segments, up=True, colour=None):
    n = (0, 1, 0) if up else (0, -1, 0)
    c = prim.vert(centre, n, (0.5, 0.5), colour)
    ring = []
    for s in range(segments + 1):
        a = 2 * math.pi * s / segments
        p = (centre[0] + radius * math.sin(a), centre[1], centre[2] + radius * math.cos(a))
        ring.append(prim.vert(p, n, (0.5 + 0.5 * math.sin(a), 0.5 + 0.5 * math.cos(a)), colour))
    for s in range(segments):
        prim.tri(c, ring[s], ring[s + 1], n)


def cylinder(prim, centre, radius, height, segments, top_radius=None, colour=None):
    r1 = radius if top_radius is None else top_radius
    lathe(prim, [(radius, 0), (r1, height)], segments, centre, (lambda k: colour) if colour else None)
    disc(prim, add(centre, (0, height, 0)), r1, segments, True, colour)
    disc(prim, centre, radius, segments, False, colour)


def sphere(prim, centre, radius, lon=24, lat=14, inward=False, colour_of=None):
    rows = []
    for j in range(lat + 1):
        t = math.pi * j / lat  # 0 at the top
        row = []
        for i in range(lon + 1):
            a = 2 * math.pi * i / lon
            d = (math.sin(t) * math.sin(a), math.cos(t), math.sin(t) * math.cos(a))
            p = add(centre, mul(d, radius))
            colour = colour_of(d) if colour_of else None
            row.append(prim.vert(p, mul(d, -1) if inward else d, (i / lon, 1 - j / lat), colour))
        rows.append(row)
    for j in range(lat):
        for i in range(lon):
            a, b, c, d = rows[j][i], rows[j][i + 1], rows[j + 1][i + 1], rows[j + 1][i]
            prim.tri(a, b, c)
            prim.tri(a, c, d)


def torus(prim, major, minor, seg=48, tube=12, rotation=IDENTITY):
    """A ring of radius `major` about +Y (lying in the XZ plane), then rotated."""
    rings = []
    for i in range(seg + 1):
        a = 2 * math.pi * i / seg
        radial = (math.sin(a), 0, math.cos(a))
        ring = []
        for j in range(tube + 1):
            b = 2 * math.pi * j / tube
            n = add(mul(radial, math.cos(b)), (0, math.sin(b), 0))
            p = add(mul(radial, major), mul(n, minor))
            ring.append(prim.vert(qrot(rotation, p), qrot(rotation, n), (i / seg, j / tube)))
        rings.append(ring)
    for i in range(seg):
        for j in range(tube):
            a, b, c, d = rings[i][j], rings[i + 1][j], rings[i + 1][j + 1], rings[i][j + 1]
            prim.tri(a, b, c)
            prim.tri(a, c, d)


def frustum(prim, base, top, height, y0=0.0):
    """A square frustum about +Y: side `base` at y0, side `top` at y0 + height; flat faces."""
    b, t = base / 2, top / 2
    y1 = y0 + height
    corners = [(-1, -1), (1, -1), (1, 1), (-1, 1)]
    for k in range(4):
        (ax, az), (bx, bz) = corners[k], corners[(k + 1) % 4]
        p = [(ax * b, y0, az * b), (bx * b, y0, bz * b), (bx * t, y1, bz * t), (ax * t, y1, az * t)]
        n = norm(cross(sub(p[1], p[0]), sub(p[3], p[0])))
        outward = (ax + bx, 0, az + bz)
        if dot(n, outward) < 0:
            n = mul(n, -1)
        prim.quad(p, n, ((0, 0), (1, 0), (1, height / 2), (0, height / 2)))
    if t > 0:
        prim.quad([(-t, y1, -t), (t, y1, -t), (t, y1, t), (-t, y1, t)], (0, 1, 0))


def glyph_mesh(name, ch, cell, depth, material):
    """A block letter, reading along +X with its front facing -Z; lower-left at the
    origin. Faces between neighbouring cells are left out."""
    m = Mesh(name)
    p = m.prim(material)
    rows = FONT[ch]

    def lit(gx, gy):
        return 0 <= gy < 7 and 0 <= gx < 5 and rows[gy][gx] == "#"

    zf, zb = -depth / 2, depth / 2
    for gy in range(7):
        for gx in range(5):
            if not lit(gx, gy):
                continue
            x0, x1 = gx * cell, (gx + 1) * cell
            y0, y1 = (6 - gy) * cell, (7 - gy) * cell
            uv = ((x0, y0), (x1, y0), (x1, y1), (x0, y1))
            p.quad([(x0, y0, zf), (x1, y0, zf), (x1, y1, zf), (x0, y1, zf)], (0, 0, -1), uv)
            p.quad([(x1, y0, zb), (x0, y0, zb), (x0, y1, zb), (x1, y1, zb)], (0, 0, 1))
            if not lit(gx - 1, gy):
                p.quad([(x0, y0, zb), (x0, y0, zf), (x0, y1, zf), (x0, y1, zb)], (-1, 0, 0))
            if not lit(gx + 1, gy):
                p.quad([(x1, y0, zf), (x1, y0, zb), (x1, y1, zb), (x1, y1, zf)], (1, 0, 0))
            if not lit(gx, gy - 1):
                p.quad([(x0, y1, zf), (x1, y1, zf), (x1, y1, zb), (x0, y1, zb)], (0, 1, 0))
            if not lit(gx, gy + 1):
                p.quad([(x0, y0, zb), (x1, y0, zb), (x1, y0, zf), (x0, y0, zf)], (0, -1, 0))
    return m


def arch_mesh(material, radius, width, segments=32):
    """A semicircular arch in the local XY plane (feet at x = +-radius on the ground),
    square section `width`, brick uvs at 2 m per texture."""
    m = Mesh("ArchMesh")
    p = m.prim(material)
    ri, ro, h = radius - width / 2, radius + width / 2, width / 2
    arc = math.pi * radius
    for s in range(segments):
        a0, a1 = math.pi * s / segments, math.pi * (s + 1) / segments
        d0, d1 = (math.cos(a0), math.sin(a0), 0), (math.cos(a1), math.sin(a1), 0)
        u0, u1 = arc * s / segments / 2, arc * (s + 1) / segments / 2
        vw = width / 2

        def at(d, r, z):
            return (d[0] * r, d[1] * r, z)

        # Outer and inner faces: smooth radial normals.
        for r, sign in ((ro, 1), (ri, -1)):
            v = [p.vert(at(d0, r, -h), mul(d0, sign), (u0, 0)), p.vert(at(d1, r, -h), mul(d1, sign), (u1, 0)),
                 p.vert(at(d1, r, h), mul(d1, sign), (u1, vw)), p.vert(at(d0, r, h), mul(d0, sign), (u0, vw))]
            p.tri(v[0], v[1], v[2])
            p.tri(v[0], v[2], v[3])
        # Front (-Z) and back (+Z) faces.
        for z, n in ((-h, (0, 0, -1)), (h, (0, 0, 1))):
            p.quad([at(d0, ri, z), at(d1, ri, z), at(d1, ro, z), at(d0, ro, z)], n,
                   ((u0, 0), (u1, 0), (u1, vw), (u0, vw)))
    for x in (ri, -ro):
        p.quad([(x, 0, -h), (x + width, 0, -h), (x + width, 0, h), (x, 0, h)], (0, -1, 0))
    return m


# ---------------------------------------------------------------- scene


class Scene:
    def __init__(self):
        self.materials = []
        self.material_index = {}
        self.images = []  # (name, png bytes)
        self.textures = []  # (name, image index, sampler dict)
        self.meshes = []
        self.nodes = []
        self.roots = []
        self.channels = []  # (node, path, times, values)

    def texture(self, name, data, sampler):
        self.images.append((name, data))
        self.textures.append((name, len(self.images) - 1, sampler))
        return len(self.textures) - 1

    def material(self, name, colour=(1, 1, 1, 1), metallic=0.0, roughness=0.8, texture=None, emissive=None,
                 emissive_strength=None, unlit=False):
        m = {"name": name, "pbrMetallicRoughness": {"baseColorFactor": list(colour), "metallicFactor": metallic,
                                                    "roughnessFactor": roughness}}
        if texture is not None:
            m["pbrMetallicRoughness"]["baseColorTexture"] = {"index": texture}
        if emissive:
            m["emissiveFactor"] = list(emissive)
        ext = {}
        if emissive_strength:
            ext["KHR_materials_emissive_strength"] = {"emissiveStrength": emissive_strength}
        if unlit:
            ext["KHR_materials_unlit"] = {}
        if ext:
            m["extensions"] = ext
        self.materials.append(m)
        self.material_index[name] = len(self.materials) - 1
        return len(self.materials) - 1

    def mesh(self, m):
        self.meshes.append(m)
        return len(self.meshes) - 1

    def node(self, name, parent=None, mesh=None, t=(0, 0, 0), r=IDENTITY, s=(1, 1, 1)):
        n = {"name": name, "t": t, "r": r, "s": s, "mesh": mesh, "children": []}
        self.nodes.append(n)
        i = len(self.nodes) - 1
        if parent is None:
            self.roots.append(i)
        else:
            self.nodes[parent]["children"].append(i)
        return i

    def animate(self, node, path, times, values):
        assert abs(times[0]) < 1e-9 and abs(times[-1] - LOOP_SECONDS) < 1e-9, "keys must span the loop"
        self.channels.append((node, path, times, values))


def spin_keys(axis, turns, base=IDENTITY, keys_per_turn=4):
    """Rotation keys turning `turns` times about `axis` (after `base`) over the loop,
    a quarter turn apart so every step is the short way round."""
    n = max(1, int(round(abs(turns) * keys_per_turn)))
    times = [LOOP_SECONDS * k / n for k in range(n + 1)]
    values = [qmul(quat(axis, 360.0 * turns * k / n), base) for k in range(n + 1)]
    return times, values


def build():
    sc = Scene()
    nearest = {"magFilter": 9729, "minFilter": 9987, "wrapS": 10497, "wrapT": 10497}
    tiles = sc.texture("TilesTexture", tiles_texture(), nearest)
    bricks = sc.texture("BricksTexture", bricks_texture(), nearest)
    signs = sc.texture("SignTexture", sign_texture(),
                       {"magFilter": 9729, "minFilter": 9987, "wrapS": 33071, "wrapT": 33071})

    m_ground = sc.material("GroundTiles", texture=tiles, roughness=0.9)
    m_sky = sc.material("Sky", unlit=True, roughness=1.0)
    m_stone = sc.material("Stone", (0.42, 0.40, 0.37, 1), roughness=0.85)
    m_sign = sc.material("SignPanel", texture=signs, roughness=0.6)
    m_bricks = sc.material("Bricks", texture=bricks, roughness=0.9)
    m_marble = sc.material("Marble", (0.80, 0.79, 0.75, 1), roughness=0.35)
    m_gold = sc.material("Gold", (1.0, 0.77, 0.34, 1), metallic=1.0, roughness=0.25)
    m_lamp = sc.material("LampGlow", (1, 0.9, 0.6, 1), emissive=(1.0, 0.85, 0.5), emissive_strength=4)
    m_metal = sc.material("BrushedSteel", (0.62, 0.64, 0.66, 1), metallic=1.0, roughness=0.3)
    m_crate = sc.material("CrateWood", (0.45, 0.26, 0.10, 1), roughness=0.75)
    m_leaves = sc.material("Leaves", (0.10, 0.35, 0.08, 1), roughness=0.9)
    m_trunk = sc.material("Bark", (0.25, 0.14, 0.07, 1), roughness=0.95)
    m_white = sc.material("VertexColoured", roughness=0.5)
    m_red = sc.material("GlossyRed", (0.8, 0.05, 0.04, 1), roughness=0.15)
    m_blue = sc.material("MatteBlue", (0.1, 0.2, 0.7, 1), roughness=0.95)
    glow = {
        "GlowRed": sc.material("GlowRed", (1, 0.2, 0.1, 1), emissive=(1, 0.15, 0.05), emissive_strength=3),
        "GlowGreen": sc.material("GlowGreen", (0.2, 1, 0.3, 1), emissive=(0.15, 1, 0.25), emissive_strength=3),
        "GlowBlue": sc.material("GlowBlue", (0.2, 0.4, 1, 1), emissive=(0.1, 0.35, 1), emissive_strength=3),
        "GlowCyan": sc.material("GlowCyan", (0.2, 1, 1, 1), emissive=(0.1, 0.9, 1), emissive_strength=2),
        "GlowMagenta": sc.material("GlowMagenta", (1, 0.2, 1, 1), emissive=(1, 0.1, 0.9), emissive_strength=2),
        "GlowOrange": sc.material("GlowOrange", (1, 0.6, 0.1, 1), emissive=(1, 0.5, 0.05), emissive_strength=2),
    }

    # Sky dome: inward faces, a vertical gradient in vertex colours.
    sky = Mesh("SkyDomeMesh")

    def sky_colour(d):
        y = d[1]
        if y >= 0:
            t = y ** 0.6
            horizon, zenith = (0.72, 0.82, 0.95), (0.10, 0.28, 0.75)
            return tuple(horizon[i] + (zenith[i] - horizon[i]) * t for i in range(3)) + (1.0,)
        return (0.30, 0.28, 0.26, 1.0)

    sphere(sky.prim(m_sky), (0, 0, 0), 80, 32, 16, inward=True, colour_of=sky_colour)
    sc.node("SkyDome", mesh=sc.mesh(sky))

    # Ground: a 30 m disc in concentric rings, uvs 1 texture per 4 m.
    ground = Mesh("GroundMesh")
    g = ground.prim(m_ground)
    radii = [0, 4, 9, 16, 23, 30]
    seg = 64
    rings = []
    for r in radii:
        ring = []
        for s in range(seg + 1):
            a = 2 * math.pi * s / seg
            p = (r * math.sin(a), 0, r * math.cos(a))
            ring.append(g.vert(p, (0, 1, 0), (p[0] / 4, p[2] / 4)))
        rings.append(ring)
    for k in range(len(radii) - 1):
        for s in range(seg):
            a, b, c, d = rings[k][s], rings[k][s + 1], rings[k + 1][s + 1], rings[k + 1][s]
            g.tri(a, b, c, (0, 1, 0))
            g.tri(a, c, d, (0, 1, 0))
    sc.node("Ground", mesh=sc.mesh(ground))

    # Hills around the ground's edge close the horizon: a ring rising from 27 m to a
    # crest at 28.5 m (2.2 to 4.4 m high), falling off to 30 m.
    hills = Mesh("HillsMesh")
    hp = hills.prim(m_white)
    seg = 96

    def crest(a):
        return max(2.2, 3.0 + 1.2 * math.sin(3 * a) + 0.8 * math.sin(7 * a + 1) + 0.4 * math.sin(13 * a + 2))

    bands = [(27.0, lambda a: 0.0), (28.5, crest), (30.0, lambda a: 0.5 * crest(a))]
    grass = [(0.16, 0.30, 0.08, 1.0), (0.30, 0.36, 0.14, 1.0), (0.22, 0.30, 0.10, 1.0)]
    rows = []
    for k, (r, height) in enumerate(bands):
        row = []
        for i in range(seg + 1):
            a = 2 * math.pi * i / seg
            radial = (math.sin(a), 0, math.cos(a))
            h = height(a)
            # Normal across the slope on either side of this ring of vertices.
            if k == 0:
                n = add(mul(radial, -crest(a)), (0, 1.5, 0))
            elif k == 1:
                n = (0, 1, 0)
            else:
                n = add(mul(radial, 0.5 * crest(a)), (0, 1.5, 0))
            row.append(hp.vert((r * radial[0], h, r * radial[2]), n, (0, 0), grass[k]))
        rows.append(row)
    for k in range(len(bands) - 1):
        for i in range(seg):
            a, b, c, d = rows[k][i], rows[k][i + 1], rows[k + 1][i + 1], rows[k + 1][i]
            # Both slopes face up, the inner one toward the camera.
            hp.tri(a, b, c, (0, 1, 0))
            hp.tri(a, c, d, (0, 1, 0))
    sc.node("Hills", mesh=sc.mesh(hills))
    sc.node("EyePoint", t=(0, 1.6, 0))

    # Block words on plinths, facing the origin, with sign faces.
    cell, depth, gap = 0.45, 0.45, 1
    plinth_h = 1.2
    glyphs = {}
    for row, (word, head, colour, _, _) in enumerate(WORDS):
        m_letter = sc.material("Letters" + word.capitalize(), colour, roughness=0.4)
        width = (len(word) * (5 + gap) - gap) * cell
        word_node = sc.node("Word " + word, t=heading(head, 15), r=yaw(head))
        # Plinth: stone, its front (-Z) face showing the word's sign row.
        plinth = Mesh("Plinth" + word.capitalize() + "Mesh")
        pw, pd = width + 1.0, 1.2
        box(plinth.prim(m_stone), (0, plinth_h / 2, 0.1), (pw, plinth_h, pd))
        v0, v1 = 1 - (row + 1) / SIGN_ROWS, 1 - row / SIGN_ROWS
        z = 0.1 - pd / 2 - 0.01
        plinth.prim(m_sign).quad([(-pw / 2 + 0.1, 0.1, z), (pw / 2 - 0.1, 0.1, z), (pw / 2 - 0.1, plinth_h - 0.1, z),
                                  (-pw / 2 + 0.1, plinth_h - 0.1, z)], (0, 0, -1),
                                 ((0, v0), (1, v0), (1, v1), (0, v1)))
        sc.node("Plinth " + word, parent=word_node, mesh=sc.mesh(plinth))
        for i, ch in enumerate(word):
            key = (ch, word)
            if key not in glyphs:
                glyphs[key] = sc.mesh(glyph_mesh("Glyph%s%s" % (ch, word.capitalize()), ch, cell, depth, m_letter))
            x = -width / 2 + i * (5 + gap) * cell
            sc.node("%s letter %d %s" % (word, i + 1, ch), parent=word_node, mesh=glyphs[key], t=(x, plinth_h, 0))

    # The arch over the camera: its plane runs from heading 315 to heading 135.
    sc.node("Arch", mesh=sc.mesh(arch_mesh(m_bricks, 9.0, 1.0)), r=yaw(45))

    # Obelisks at headings 45 and 225.
    for head, cap, name in ((45, m_lamp, "ObeliskGlowing"), (225, m_gold, "ObeliskGilded")):
        ob = Mesh(name + "Mesh")
        box(ob.prim(m_stone), (0, 0.3, 0), (2.4, 0.6, 2.4))
        frustum(ob.prim(m_marble), 1.4, 0.8, 9.0, 0.6)
        frustum(ob.prim(cap), 0.8, 0.0, 1.0, 9.6)
        sc.node(name, mesh=sc.mesh(ob), t=heading(head, 12), r=yaw(head))

    # Lighthouse at heading 150: striped tower, gallery, lamp room, rotating lamp.
    lh = Mesh("LighthouseMesh")
    stripes = [(1.0, 1.0, 1.0, 1.0), (0.75, 0.05, 0.04, 1.0)]
    profile = [(1.6 - 0.5 * k / 6, 12.0 * k / 6) for k in range(7)]
    lathe(lh.prim(m_white), profile, 32, colour_of=lambda k: stripes[k % 2])
    cylinder(lh.prim(m_metal), (0, 12, 0), 1.6, 0.25, 32)
    cylinder(lh.prim(m_lamp), (0, 12.25, 0), 0.8, 1.2, 24)
    sphere(lh.prim(m_red), (0, 13.45, 0), 0.9, 24, 12)
    lighthouse = sc.node("Lighthouse", mesh=sc.mesh(lh), t=heading(150, 20))
    beacon_mesh = Mesh("BeaconMesh")
    box(beacon_mesh.prim(m_lamp), (0, 0, 0), (2.6, 0.3, 0.3))
    box(beacon_mesh.prim(m_metal), (0, 0, 0), (0.4, 0.5, 0.4))
    beacon = sc.node("LighthouseBeacon", parent=lighthouse, mesh=sc.mesh(beacon_mesh), t=(0, 12.85, 0))
    sc.animate(beacon, "rotation", *spin_keys((0, 1, 0), 1))

    # Bobbing cube at heading 35, each face its own colour.
    face_colours = [(0.9, 0.1, 0.1, 1), (0.1, 0.8, 0.2, 1), (0.95, 0.9, 0.1, 1), (0.1, 0.2, 0.9, 1),
                    (0.9, 0.4, 0.05, 1), (0.6, 0.1, 0.8, 1)]
    cube_mesh = Mesh("ColourCubeMesh")
    box(cube_mesh.prim(m_white), (0, 0, 0), (1.2, 1.2, 1.2), colours=face_colours)
    base = heading(35, 7)
    pedestal = Mesh("CubePedestalMesh")
    cylinder(pedestal.prim(m_stone), (0, 0, 0), 0.7, 0.5, 24)
    sc.node("CubePedestal", mesh=sc.mesh(pedestal), t=base)
    cube = sc.node("BobbingCube", mesh=sc.mesh(cube_mesh), t=add(base, (0, 2.1, 0)))
    steps = 16
    times = [LOOP_SECONDS * k / steps for k in range(steps + 1)]
    sc.animate(cube, "translation", times,
               [add(base, (0, 2.1 + 0.5 * math.sin(2 * math.pi * k / steps), 0)) for k in range(steps + 1)])
    sc.animate(cube, "rotation", *spin_keys((0.3, 1, 0.2), 1))

    # Spinning sculpture at heading 58: a twisted stack and a tilted halo.
    spot = heading(58, 7.5)
    ped = Mesh("SculpturePedestalMesh")
    cylinder(ped.prim(m_stone), (0, 0, 0), 1.0, 0.8, 32, top_radius=0.85)
    sc.node("SculpturePedestal", mesh=sc.mesh(ped), t=spot)
    stack = Mesh("TwistedStackMesh")
    y = 0.0
    for k in range(6):
        size = 1.2 - 0.14 * k
        box(stack.prim(m_metal if k % 2 else m_gold), (0, y + 0.25, 0), (size, 0.5, size), yaw(15 * k))
        y += 0.5
    sculpture = sc.node("SpinningSculpture", mesh=sc.mesh(stack), t=add(spot, (0, 0.8, 0)))
    halo_mesh = Mesh("SculptureHaloMesh")
    torus(halo_mesh.prim(glow["GlowOrange"]), 1.1, 0.06, 48, 10, quat((1, 0, 0), 25))
    sc.node("SculptureHalo", parent=sculpture, mesh=sc.mesh(halo_mesh), t=(0, 3.4, 0))
    sc.animate(sculpture, "rotation", *spin_keys((0, 1, 0), -1))

    # Crates at heading 213.
    crates = Mesh("CratesMesh")
    cp = crates.prim(m_crate)
    box(cp, (0, 0.5, 0), (1, 1, 1))
    box(cp, (1.15, 0.45, 0.2), (0.9, 0.9, 0.9), yaw(20))
    box(cp, (0.5, 1.4, 0.1), (0.8, 0.8, 0.8), yaw(-12))
    box(cp, (-1.0, 0.35, -0.4), (0.7, 0.7, 0.7), yaw(35))
    sc.node("Crates", mesh=sc.mesh(crates), t=heading(213, 7), r=yaw(213))

    # Spheres on pedestals at headings 232-246.
    for k, (mat, name) in enumerate(((m_metal, "SteelSphere"), (m_red, "RedSphere"), (m_blue, "BlueSphere"))):
        sm = Mesh(name + "Mesh")
        cylinder(sm.prim(m_marble), (0, 0, 0), 0.35, 0.9, 20)
        sphere(sm.prim(mat), (0, 1.35, 0), 0.45, 24, 14)
        sc.node(name, mesh=sc.mesh(sm), t=heading(232 + 7 * k, 7 + 0.6 * (k % 2)))

    # Trees in a ring at 22-27 m.
    rnd = random.Random(3)
    tree_meshes = []
    for variant in range(3):
        tm = Mesh("TreeMesh%d" % (variant + 1))
        h = 3.0 + variant * 1.2
        cylinder(tm.prim(m_trunk), (0, 0, 0), 0.25, h * 0.35, 12)
        lathe(tm.prim(m_leaves), [(1.6 + 0.2 * variant, h * 0.3), (0.0, h * 0.75)], 16)
        lathe(tm.prim(m_leaves), [(1.2 + 0.2 * variant, h * 0.6), (0.0, h * 1.05)], 16)
        disc(tm.prim(m_leaves), (0, h * 0.3, 0), 1.6 + 0.2 * variant, 16, up=False)
        disc(tm.prim(m_leaves), (0, h * 0.6, 0), 1.2 + 0.2 * variant, 16, up=False)
        tree_meshes.append(sc.mesh(tm))
    for k in range(14):
        head = k * 360 / 14 + rnd.uniform(-8, 8)
        sc.node("Tree %d" % (k + 1), mesh=tree_meshes[k % 3], t=heading(head, rnd.uniform(22, 27)),
                r=yaw(rnd.uniform(0, 360)), s=(1, rnd.uniform(0.9, 1.3), 1))

    # Balls orbiting the camera.
    pivot = sc.node("OrbitPivot", t=(0, 2.2, 0))
    for k, name in enumerate(("GlowRed", "GlowGreen", "GlowBlue")):
        bm = Mesh("Orbit" + name[4:] + "Mesh")
        sphere(bm.prim(glow[name]), (0, 0, 0), 0.35, 20, 12)
        sc.node("OrbitBall " + name[4:], parent=pivot, mesh=sc.mesh(bm), t=heading(k * 120, 5))
    sc.animate(pivot, "rotation", *spin_keys((0, 1, 0), 1))

    # Gyroscope overhead: three nested rings tumbling about different axes.
    gyro = sc.node("Gyroscope", t=(0, 5.5, 0))
    outer_m, middle_m, inner_m = Mesh("GyroOuterMesh"), Mesh("GyroMiddleMesh"), Mesh("GyroInnerMesh")
    torus(outer_m.prim(glow["GlowCyan"]), 2.6, 0.09)
    torus(middle_m.prim(glow["GlowMagenta"]), 2.1, 0.08, rotation=quat((1, 0, 0), 90))
    torus(inner_m.prim(glow["GlowOrange"]), 1.6, 0.07, rotation=quat((0, 0, 1), 90))
    outer = sc.node("GyroOuter", parent=gyro, mesh=sc.mesh(outer_m))
    middle = sc.node("GyroMiddle", parent=outer, mesh=sc.mesh(middle_m))
    inner = sc.node("GyroInner", parent=middle, mesh=sc.mesh(inner_m))
    core = Mesh("GyroCoreMesh")
    sphere(core.prim(m_gold), (0, 0, 0), 0.4, 20, 12)
    sc.node("GyroCore", parent=inner, mesh=sc.mesh(core))
    sc.animate(outer, "rotation", *spin_keys((1, 0, 0), 1))
    sc.animate(middle, "rotation", *spin_keys((0, 1, 0), 1))
    sc.animate(inner, "rotation", *spin_keys((0, 0, 1), 2))
    return sc


# ---------------------------------------------------------------- writing


class GlbWriter:
    """Converts the scene from Halocast's space to glTF's and writes a .glb."""

    @staticmethod
    def point(p):
        return (-p[0], p[1], p[2])

    @staticmethod
    def rotation(q):
        return (q[0], -q[1], -q[2], q[3])

    @staticmethod
    def triangles(idx):
        out = []
        for i in range(0, len(idx), 3):
            out += [idx[i], idx[i + 2], idx[i + 1]]
        return out

    @staticmethod
    def texcoord(uv):
        return (uv[0], 1.0 - uv[1])

    def __init__(self):
        self.bin = bytearray()
        self.views = []
        self.accessors = []

    def _view(self, data, target=None):
        while len(self.bin) % 4:
            self.bin.append(0)
        v = {"buffer": 0, "byteOffset": len(self.bin), "byteLength": len(data)}
        if target:
            v["target"] = target
        self.bin += data
        self.views.append(v)
        return len(self.views) - 1

    def _accessor(self, flat, type_, component=5126, target=34962, minmax=False):
        n = {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4}[type_]
        fmt = {5126: "f", 5125: "I"}[component]
        view = self._view(struct.pack("<%d%s" % (len(flat), fmt), *flat), target)
        a = {"bufferView": view, "componentType": component, "type": type_, "count": len(flat) // n}
        if minmax:
            a["min"] = [min(flat[i::n]) for i in range(n)]
            a["max"] = [max(flat[i::n]) for i in range(n)]
        self.accessors.append(a)
        return len(self.accessors) - 1

    def write(self, sc, path):
        meshes = []
        for m in sc.meshes:
            prims = []
            for p in m.prims:
                if not p.idx:
                    continue
                attrs = {
                    "POSITION": self._accessor([c for v in p.pos for c in self.point(v)], "VEC3", minmax=True),
                    "NORMAL": self._accessor([c for v in p.nrm for c in self.point(v)], "VEC3"),
                    "TEXCOORD_0": self._accessor([c for v in p.uv for c in self.texcoord(v)], "VEC2"),
                }
                if any(c is not None for c in p.col):
                    attrs["COLOR_0"] = self._accessor([c for v in p.col for c in (v or (1, 1, 1, 1))], "VEC4")
                indices = self._accessor(self.triangles(p.idx), "SCALAR", 5125, 34963)
                prims.append({"attributes": attrs, "indices": indices, "material": p.material})
            meshes.append({"name": m.name, "primitives": prims})

        nodes = []
        for n in sc.nodes:
            out = {"name": n["name"]}
            if n["mesh"] is not None:
                out["mesh"] = n["mesh"]
            if n["children"]:
                out["children"] = n["children"]
            if tuple(n["t"]) != (0, 0, 0):
                out["translation"] = list(self.point(n["t"]))
            if tuple(n["r"]) != IDENTITY:
                out["rotation"] = list(self.rotation(n["r"]))
            if tuple(n["s"]) != (1, 1, 1):
                out["scale"] = list(n["s"])
            nodes.append(out)

        samplers, channels = [], []
        for node, target, times, values in sc.channels:
            conv = self.rotation if target == "rotation" else self.point
            t = self._accessor(list(times), "SCALAR", target=None, minmax=True)
            v = self._accessor([c for val in values for c in conv(val)], "VEC4" if target == "rotation" else "VEC3",
                               target=None)
            samplers.append({"input": t, "output": v, "interpolation": "LINEAR"})
            channels.append({"sampler": len(samplers) - 1, "target": {"node": node, "path": target}})

        images = []
        for name, data in sc.images:
            images.append({"name": name, "mimeType": "image/png", "bufferView": self._view(data)})

        gltf = {
            "asset": {"version": "2.0", "generator": "Halocast scenes/generator/make_demo.py"},
            "extensionsUsed": ["KHR_materials_emissive_strength", "KHR_materials_unlit"],
            "scene": 0,
            "scenes": [{"name": "Demo", "nodes": sc.roots}],
            "nodes": nodes,
            "meshes": meshes,
            "materials": sc.materials,
            "textures": [{"name": n, "source": i, "sampler": k} for k, (n, i, _) in enumerate(sc.textures)],
            "samplers": [s for (_, _, s) in sc.textures],
            "images": images,
            "animations": [{"name": "DemoLoop", "samplers": samplers, "channels": channels}],
            "accessors": self.accessors,
            "bufferViews": self.views,
            "buffers": [{"byteLength": len(self.bin)}],
        }
        while len(self.bin) % 4:
            self.bin.append(0)
        gltf["buffers"][0]["byteLength"] = len(self.bin)
        text = json.dumps(gltf, separators=(",", ":")).encode()
        text += b" " * (-len(text) % 4)
        body = struct.pack("<II", len(text), 0x4E4F534A) + text + struct.pack("<II", len(self.bin), 0x004E4942) + self.bin
        with open(path, "wb") as f:
            f.write(struct.pack("<III", 0x46546C67, 2, 12 + len(body)) + body)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUTPUT
    sc = build()
    GlbWriter().write(sc, out)
    verts = sum(len(p.pos) for m in sc.meshes for p in m.prims)
    tris = sum(len(p.idx) // 3 for m in sc.meshes for p in m.prims)
    print("%s: %d nodes, %d meshes, %d vertices, %d triangles, %d bytes" %
          (os.path.normpath(out), len(sc.nodes), len(sc.meshes), verts, tris, os.path.getsize(out)))


if __name__ == "__main__":
    main()
