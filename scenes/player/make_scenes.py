#!/usr/bin/env python3
"""Writes the player's scenes beside this script: MainScene.json (the video scene with
the gaze controller, the play/pause toggle and the end-of-video menu) and SecondScene.json
(the scene the menu's next control loads: the clip plays at once and the application
quits at its end). `halocast play` gives their VideoPlayers the clip and their
VideoSphereLayouts its layout."""
import json
import math
import pathlib

BUTTON = [0.16, 0.42, 0.30, 0.92]
BUTTON_TEXT = [1, 1, 1, 1]
PANEL = [0.02, 0.03, 0.05, 0.72]
RING = [1.0, 0.78, 0.2, 1]


def at(name, position, rotation=(0, 0, 0), components=(), children=(), active=True):
    o = {"name": name, "transform": {"position": list(position), "rotation": list(rotation)},
         "components": list(components)}
    if children:
        o["children"] = list(children)
    if not active:
        o["active"] = False
    return o


def image(rect, color, sprite=None, fill=None):
    c = {"type": "UiImage", "worldSpace": True, "rect": rect, "color": color}
    if sprite:
        c["sprite"] = sprite
    if fill is not None:
        c.update({"fillMethod": "Radial360", "fillOrigin": 2, "fillAmount": fill})
    return c


def text(rect, words, size, color=BUTTON_TEXT, alignment=None):
    t = {"type": "UiText", "worldSpace": True, "rect": rect, "text": words, "fontSize": size, "color": color}
    if alignment:
        t["alignment"] = alignment
    return t


def listener(obj, component, operation):
    return [{"object": obj, "component": component, "operation": operation}]


def button(name, position, label, component, enter, leave, active=True, width=0.44, height=0.18):
    w, h = width, height
    size = 10
    # One line centred on the button: its capitals stand in the middle of the line.
    return at(name, position, components=[
        image([-w / 2, -h / 2, w, h], BUTTON),
        text([-w / 2, -size / 200, w, size / 100], label, size, alignment="Center"),
        {"type": "GazeTarget", "rect": [-w / 2, -h / 2, w, h],
         "onEnter": listener("Video", component, enter), "onLeave": listener("Video", component, leave)},
    ], active=active)


def ring(position, size=0.34):
    return at("Ring", position, components=[image([-size / 2, -size / 2, size, size], RING, "UI/ring.png", 0)])


def facing(distance, pitch):
    """Position `distance` ahead and `pitch` degrees up, and the rotation that faces it to the head."""
    p = math.radians(pitch)
    return [0, round(distance * math.sin(p), 4), round(distance * math.cos(p), 4)], [-pitch, 0, 0]


def reticle():
    # Last in the scene: world-space UI draws in scene order, so it lies over the controls.
    return at("Reticle", (0, 0, 2), components=[image([-0.5, -0.5, 1, 1], [1, 1, 1, 0.9], "UI/dot.png")])


def head():
    return [
        {"name": "Head", "tag": "MainCamera", "transform": {"position": [0, 0, 0]},
         "components": [{"type": "Camera", "fieldOfView": 70, "nearClipPlane": 0.05, "farClipPlane": 500,
                         "clearFlags": "SolidColor", "backgroundColor": [0, 0, 0, 1]},
                        {"type": "GazePointer", "reticle": "Reticle"},
                        {"type": "AudioListener"}]},
    ]


def video(extra, play_on_awake):
    return {"name": "Video", "transform": {"scale": [100, 100, 100]}, "components": [
        {"type": "MeshRenderer", "primitive": "sphere", "material": "Materials/VRVideo"},
        {"type": "VideoPlayer", "playOnAwake": play_on_awake, "isLooping": False, "convertToRgb": False,
         "targetMaterialRenderer": "Video", "targetMaterialProperty": "_MainTex"},
        {"type": "VideoSphereLayout", "stereo": "TopBottom"},
    ] + extra}


def main_scene():
    panel_pos, panel_rot = facing(2.5, 0)
    toggle_pos, toggle_rot = facing(2.2, -40)
    menu_pos, menu_rot = facing(2.4, -20)
    objects = head() + [
        video([
            {"type": "GVRSC", "imgcircle": "Panel/Ring", "Controllers_Image": "Panel"},
            {"type": "PlayPuasevideo", "imgcircle": "Toggle/Ring", "playvideo": "Toggle/Pause",
             "pausevideo": "Toggle/Play", "Menu": "Menu"},
            {"type": "Replay", "imgcircle": "Menu/Ring", "Next": "SecondScene"},
        ], False),
        at("Panel", panel_pos, panel_rot, components=[image([-0.8, -0.5, 1.6, 1.0], PANEL)], children=[
            at("Title", (0, 0, -0.01), components=[
                text([-0.75, 0.3, 1.5, 0.12], "Halocast 360 player", 10, alignment="Center")]),
            at("Hint", (0, 0, -0.01), components=[
                text([-0.75, -0.45, 1.5, 0.08], "look at PLAY for 2 seconds", 6, [0.8, 0.85, 0.9, 1], "Center")]),
            button("Play", (0, -0.02, -0.02), "PLAY", "GVRSC", "PlayPuase", "GVROff", width=0.3, height=0.14),
            ring((0, -0.02, -0.03), 0.5),
        ]),
        at("Toggle", toggle_pos, toggle_rot, children=[
            button("Pause", (0, 0, 0), "PAUSE", "PlayPuasevideo", "PauseVideoEnter", "playvideoExitEnter"),
            button("Play", (0, 0, 0), "PLAY", "PlayPuasevideo", "PlayVideoEnters", "ExitVideoEnter", active=False),
            ring((0, 0.2, -0.01), 0.16),
        ]),
        at("Menu", menu_pos, menu_rot, active=False, components=[image([-0.95, -0.25, 1.9, 0.62], PANEL)], children=[
            at("Title", (0, 0, -0.01), components=[text([-0.85, 0.2, 1.0, 0.1], "the end", 8)]),
            button("Quit", (-0.6, 0, -0.02), "QUIT", "Replay", "newQuits", "newOnexitQuits"),
            button("Replay", (0, 0, -0.02), "AGAIN", "Replay", "newReplayVideo", "newReplayExit"),
            button("Next", (0.6, 0, -0.02), "NEXT", "Replay", "NextPage", "none"),
            ring((0, 0.26, -0.03), 0.16),
        ]),
        reticle(),
    ]
    return {"name": "MainScene", "objects": objects}


def second_scene():
    pos, rot = facing(2.5, -25)
    objects = head() + [
        video([{"type": "videoFinished"}, {"type": "NextScene", "Next": "MainScene"}], True),
        at("Note", pos, rot, components=[image([-0.8, -0.15, 1.6, 0.3], PANEL)], children=[
            at("Text", (0, 0, -0.01), components=[
                text([-0.75, -0.03, 1.5, 0.06], "the second scene ends with its clip", 6, alignment="Center")])]),
        reticle(),
    ]
    return {"name": "SecondScene", "objects": objects}


here = pathlib.Path(__file__).resolve().parent
for scene in (main_scene(), second_scene()):
    (here / (scene["name"] + ".json")).write_text(json.dumps(scene, indent=1) + "\n")
