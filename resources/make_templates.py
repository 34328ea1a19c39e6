#!/usr/bin/env python3
"""Writes the rig and unwrap templates and the face materials of the resource store.

    python3 resources/make_templates.py

Rig: six direction nodes whose forward is their face's view and whose up is that view's
up. Top is turned so that its local x runs along world -X: its eye offsets have the
opposite sign of the other faces' (the L set sits at -x on Top, at +x elsewhere), and
both land on the same side of the viewer at heading 0.

Unwrap templates: the panorama camera (orthographic, half-height 0.5, layer 11 only)
looks along +Z at the eye quads QuadL (z 1.5, in front) and QuadR (z 6.5). Each eye quad
holds one piece of geometry per face, drawn with that face's shared material; a piece
covers only its face's part of the equirectangular image (plus a small margin), and the
face shader discards what belongs to a neighbour. The 180-degree templates map the quad's
width to longitude -90..90 (texture u 0.25..0.75) and have no Back pieces.

Quad units and the scanline passes: a quad is one unit wide in its parent "Panorama",
which the preview component scales to the image's aspect ratio, so a quad unit is the
image's width: 360 degrees of longitude in the 360-degree templates, 180 in the others.
Pass i of the high-quality readback turns the rig by (i + 1) * 90 / steps degrees and
shifts the quads right by i * 0.25 / steps units, i * 90 / steps degrees at 360: every
pass then shows a world longitude at the same place, one pass's turn (90 / steps
degrees) left of where it belongs. No unit removes that lag (the first pass is turned
but not shifted), so the scanline shader (shaders/hq_scanline.glsl) places each pass's
columns by that pass's own turn and shift, at either coverage. A shift uncovers the
image's left edge; each quad's inactive child "Wrap" holds the pieces of the quarter
quad unit left of the image (there the longitudes just past the right edge of a full
turn, or the rest of the Left face at 180 degrees), and the scanline readback switches it
on for its passes, so that a shifted pass still shows a whole image.

HQPlane (drawn by CameraHQ only: it lies in that camera's view and in no other's) is the
scanline material's plane; its texture u names the longitudes the panorama covers (0..1
or 0.25..0.75), and its shader places its corners at the target's corners.
"""
import json
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
MARGIN = 0.004  # of the image's width or height
# Latitude where a Top or Down region begins at a side face's corner: atan(1/sqrt(2)).
CORNER_LAT = math.degrees(math.atan(1 / math.sqrt(2)))

FACES = {  # right, up, forward of each face's view, in the rig's space
    "F": ([1, 0, 0], [0, 1, 0], [0, 0, 1]),
    "R": ([0, 0, -1], [0, 1, 0], [1, 0, 0]),
    "L": ([0, 0, 1], [0, 1, 0], [-1, 0, 0]),
    "B": ([-1, 0, 0], [0, 1, 0], [0, 0, -1]),
    "T": ([-1, 0, 0], [0, 0, 1], [0, 1, 0]),
    "D": ([1, 0, 0], [0, 0, 1], [0, -1, 0]),
}
NAMES = {"F": "Front", "L": "Left", "R": "Right", "B": "Back", "T": "Top", "D": "Down"}


def v_of(lat):
    return lat / 180.0 + 0.5


# Each face's part of the image in texture coordinates (u0, v0, u1, v1); Back in two pieces.
SIDE_V = (v_of(-45), v_of(45))
REGIONS = {
    "F": [(0.375, 0.625)],
    "R": [(0.625, 0.875)],
    "L": [(0.125, 0.375)],
    "B": [(0.875, 1.0), (0.0, 0.125)],
}


def pieces(face, span):
    a, b = span  # texture u across the quad's width
    out = []
    if face in "TD":
        v0, v1 = (v_of(CORNER_LAT), 1.0) if face == "T" else (0.0, v_of(-CORNER_LAT))
        out.append((a, max(0.0, v0 - MARGIN), b, min(1.0, v1 + MARGIN)))
    else:
        for u0, u1 in REGIONS[face]:
            u0, u1 = max(a, u0 - MARGIN), min(b, u1 + MARGIN)
            if u1 > u0:
                out.append((u0, max(0.0, SIDE_V[0] - MARGIN), u1, min(1.0, SIDE_V[1] + MARGIN)))
    return out


def wrap_pieces(face, span):
    """Pieces for the quarter quad unit left of the image: the longitudes there are those
    just past the image's right edge at 360 degrees, and the rest of the Left face at 180."""
    a, b = span
    lo, hi = a - 0.25 * (b - a), a + MARGIN
    out = []
    if face in "TD":
        v0, v1 = (v_of(CORNER_LAT), 1.0) if face == "T" else (0.0, v_of(-CORNER_LAT))
        out.append((lo, max(0.0, v0 - MARGIN), hi, min(1.0, v1 + MARGIN)))
        return out
    for u0, u1 in REGIONS[face]:
        for turn in (0.0, -1.0):
            w0, w1 = max(lo, u0 + turn - MARGIN), min(hi, u1 + turn + MARGIN)
            if w1 > w0 and w0 < a - MARGIN:
                out.append((w0, max(0.0, SIDE_V[0] - MARGIN), w1, min(1.0, SIDE_V[1] + MARGIN)))
    return out


def piece_object(name, material, rect, span):
    a, b = span
    u0, v0, u1, v1 = rect
    # Quad space: x -0.5..0.5 across texture u a..b, y -0.5..0.5 across v 0..1.
    x0, x1 = (u0 - a) / (b - a) - 0.5, (u1 - a) / (b - a) - 0.5
    y0, y1 = v0 - 0.5, v1 - 0.5
    return {
        "name": name,
        "layer": 11,
        "transform": {"position": [r6((x0 + x1) / 2), r6((y0 + y1) / 2), 0],
                      "scale": [r6(x1 - x0), r6(y1 - y0), 1]},
        "components": [{"type": "MeshRenderer", "primitive": "quad", "material": material,
                        "uvRect": [r6(u0), r6(v0), r6(u1), r6(v1)]}],
    }


def r6(x):
    return round(x, 6)


def eye_quad(name, eye, z, span, with_back):
    kids, wrap = [], []
    for f in "FLRBTD":
        if f == "B" and not with_back:
            continue
        for i, rect in enumerate(pieces(f, span)):
            suffix = "" if i == 0 else str(i + 1)
            kids.append(piece_object(NAMES[f] + suffix, f"RTs/Materials/{f}{eye}", rect, span))
        for i, rect in enumerate(wrap_pieces(f, span)):
            suffix = "" if i == 0 else str(i + 1)
            wrap.append(piece_object(NAMES[f] + suffix, f"RTs/Materials/{f}{eye}", rect, span))
    kids.append({"name": "Wrap", "layer": 11, "active": False, "children": wrap})
    return {"name": name, "layer": 11, "transform": {"position": [0, 0, z]}, "children": kids}


def camera(name, **fields):
    c = {"type": "Camera", "orthographic": True, "orthographicSize": 0.5, "nearClipPlane": 0.1,
         "farClipPlane": 40, "cullingMask": 2048}
    c.update(fields)
    return c


def unwrap(name, realtime, span):
    with_back = span == (0.0, 1.0)
    # hQ set: the interface keeps the HQ plane active, which only CameraHQ ever draws.
    interface = {"type": "HalocastInterface", "PanoramaCam": "Panorama", "quadL": "Panorama/QuadL",
                 "quadR": "Panorama/QuadR", "hQPlane": "HQPlane", "rt": realtime, "hQ": True}
    kids = [
        {"name": "PanoramaCamera", "layer": 11,
         "components": [camera("PanoramaCamera", clearFlags="SolidColor", backgroundColor=[0, 0, 0, 1], depth=10)]},
        {"name": "CameraHQ", "layer": 11, "transform": {"position": [0, 50, 0]},
         "components": [camera("CameraHQ", enabled=False, clearFlags="Nothing", depth=11)]},
        {"name": "HQPlane", "layer": 11, "transform": {"position": [0, 50, 1.5]},
         "components": [{"type": "MeshRenderer", "primitive": "quad", "material": "RTs/Materials/hQScanline",
                         "uvRect": [span[0], 0, span[1], 1]}]},
        {"name": "Panorama", "layer": 11, "children": [
            eye_quad("QuadL", "L", 1.5, span, with_back),
            eye_quad("QuadR", "R", 6.5, span, with_back),
        ]},
    ]
    if not realtime:
        interface["texLoader"] = "Canvas/Progress"
        interface["timeCounter"] = "Canvas/TimeLeft"
        kids.append({"name": "Canvas", "children": [
            {"name": "Track", "components": [{"type": "UiImage", "rect": [0.1, 0.06, 0.8, 0.025],
                                              "color": [0.05, 0.05, 0.06, 0.85]}]},
            {"name": "Progress", "components": [{"type": "UiImage", "rect": [0.1, 0.06, 0.8, 0.025],
                                                 "color": [0.25, 0.7, 1.0, 1.0], "fillMethod": "Horizontal",
                                                 "fillAmount": 0}]},
            {"name": "TimeLeft", "components": [{"type": "UiText", "rect": [0.1, 0.1, 0.8, 0.04], "fontSize": 22,
                                                 "color": [1, 1, 1, 1]}]},
        ]})
    # Far below the scene: only the panorama camera (layer 11) ever sees it.
    return {"objects": [{"name": name, "layer": 11, "transform": {"position": [0, -1000, 0]},
                         "components": [interface], "children": kids}]}


def rig():
    def node(name, rotation):
        return {"name": name, "transform": {"rotation": rotation}}
    return {"objects": [{"name": "Rig", "children": [
        node("Left", [0, 270, 0]), node("Right", [0, 90, 0]), node("Front", [0, 0, 0]),
        node("Top", [270, 180, 0]), node("Back", [0, 180, 0]), node("Down", [90, 0, 0])]}]}


def face_material(face):
    right, up, forward = FACES[face]
    props = {"_FaceRight": right + [0], "_FaceUp": up + [0], "_FaceForward": forward + [0],
             "_U": 2048, "_V": 2048, "_Main": None}
    if face in "TD":
        props.update({"_Blend": 1, "_XSign": 1 if face == "T" else -1,
                      "_MainR": None, "_MainX": None, "_MainRX": None})
    # Blended queue: drawn back to front, so the eye quad in front hides the other one in
    # the panorama camera's depth-less target.
    return {"shader": "panorama_face", "properties": props, "cull": "off", "blend": "alpha", "depthWrite": False}


def write(rel, doc):
    path = os.path.join(HERE, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        json.dump(doc, f, indent=1)
        f.write("\n")


def main():
    write("Rig.json", rig())
    for name, realtime, span in [("360Unwrapped", False, (0.0, 1.0)), ("180Unwrapped", False, (0.25, 0.75)),
                                 ("360UnwrappedRT2", True, (0.0, 1.0)), ("180UnwrappedRT2", True, (0.25, 0.75))]:
        write(name + ".json", unwrap(name, realtime, span))
    for face in FACES:
        for eye in "LR":
            write(f"RTs/Materials/{face}{eye}.json", face_material(face))
    # Blended with its own weights; the accumulation texture has no depth buffer.
    write("RTs/Materials/hQScanline.json", {"shader": "hq_scanline", "properties": {"_Main": None}, "cull": "off",
                                           "blend": "alpha", "depthTest": "always", "depthWrite": False})


if __name__ == "__main__":
    main()
