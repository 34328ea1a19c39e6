#!/usr/bin/env python3
"""The floors' include paths: what a floor's translation unit can include.

Each case compiles a one-line translation unit with the exact compile command of a real
source of one floor (read from the build's compile_commands.json: its flags, include
paths and working folder; only the source is swapped, and nothing is written) and
expects it to compile, or to stop because the header it names is not found. The floors
and what each may see are those of the architecture: os, image, input -> loop, scene,
ui -> gpu (of the core only the render texture headers of loop/, never scene, ui or
input) -> assets -> draw -> audio, video, xr; above them capture (with render and
output) -> playback; player on the engine layer alone.

Usage: IncludeRootsTest.py BUILD_DIR
"""
import concurrent.futures
import json
import pathlib
import shlex
import subprocess
import sys
import tempfile
import unittest

SOURCE_ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD_DIR = None

# A real source of each floor, whose compile command a case borrows.
FLOOR_SOURCE = {
    "base": "src/platform/os/Files.cpp",
    "core": "src/platform/loop/Engine.cpp",
    "gpu": "src/platform/gpu/Texture.cpp",
    "assets": "src/platform/assets/SceneFile.cpp",
    "draw": "src/platform/draw/GlBackend.cpp",
    "media": "src/platform/xr/GazePointer.cpp",
    "capture": "src/capture/VRCapture.cpp",
    "playback": "src/playback/PlayerMode.cpp",
    "player": "src/player/Replay.cpp",
}

# name: (floor, the include line, whether it compiles)
CASES = [
    ("gpu includes draw", "gpu", '#include "platform/draw/GlBackend.h"', False),
    ("gpu includes draw in angle brackets", "gpu", "#include <platform/draw/GlBackend.h>", False),
    ("gpu includes assets above it", "gpu", '#include "platform/assets/ResourceStore.h"', False),
    ("gpu includes the scene", "gpu", '#include "platform/scene/Scene.h"', False),
    ("gpu includes the UI", "gpu", '#include "platform/ui/UiImage.h"', False),
    ("gpu includes input", "gpu", '#include "platform/input/Input.h"', False),
    ("gpu includes the engine", "gpu", '#include "platform/loop/Engine.h"', False),
    ("gpu includes its own floor", "gpu", '#include "platform/gpu/Texture.h"', True),
    ("gpu includes the texture pool", "gpu", '#include "platform/loop/TexturePool.h"', True),
    ("gpu includes image", "gpu", '#include "platform/image/Image.h"', True),
    ("gpu includes os", "gpu", '#include "platform/os/Files.h"', True),
    ("os includes the engine", "base", '#include "platform/loop/Engine.h"', False),
    ("loop includes gpu", "core", '#include "platform/gpu/Texture.h"', False),
    ("loop includes input and the UI", "core", '#include "platform/input/Input.h"\n#include "platform/ui/UiImage.h"', True),
    ("assets includes draw", "assets", '#include "platform/draw/GlBackend.h"', False),
    ("draw includes audio", "draw", '#include "platform/audio/AudioEngine.h"', False),
    ("draw includes the floors below", "draw",
     '#include "platform/assets/ResourceStore.h"\n#include "platform/gpu/Renderer.h"\n'
     '#include "platform/scene/Scene.h"', True),
    ("xr includes capture", "media", '#include "capture/VRCapture.h"', False),
    ("xr includes draw and video", "media",
     '#include "platform/draw/GlBackend.h"\n#include "platform/video/VideoPlayer.h"', True),
    ("capture includes playback", "capture", '#include "playback/PlayerMode.h"', False),
    ("capture includes render, output and the engine layer", "capture",
     '#include "render/Rig.h"\n#include "output/WriteExr.h"\n#include "platform/xr/GazePointer.h"', True),
    ("playback includes player", "playback", '#include "player/Replay.h"', False),
    ("playback includes capture", "playback", '#include "capture/VRCapture.h"', True),
    ("player includes capture", "player", '#include "capture/VRCapture.h"', False),
    ("player includes the engine layer", "player", '#include "platform/xr/GazePointer.h"', True),
]


def compile_commands():
    entries = json.loads((BUILD_DIR / "compile_commands.json").read_text())
    return {pathlib.Path(e["file"]).resolve(): e for e in entries}


def probe_command(entry, probe: pathlib.Path):
    """The entry's command with its source replaced by `probe` and no output written."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out, skip = [], False
    for a in args:
        if skip:
            skip = False
        elif a in ("-o", "-c", "-MF", "-MT", "-MQ"):
            skip = True
        elif a not in ("-MD", "-MMD"):
            out.append(a)
    return out + ["-fsyntax-only", str(probe)]


def not_found(header: str, report: str) -> bool:
    return f"{header}: No such file or directory" in report or f"'{header}' file not found" in report


class IncludeRoots(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.commands = compile_commands()

    def test_each_floor_sees_only_its_own_and_those_below(self):
        def run(case):
            name, floor, text, compiles = case
            entry = self.commands[(SOURCE_ROOT / FLOOR_SOURCE[floor]).resolve()]
            with tempfile.TemporaryDirectory() as d:
                probe = pathlib.Path(d) / "probe.cpp"
                probe.write_text(text + "\n")
                done = subprocess.run(probe_command(entry, probe), cwd=entry["directory"],
                                      capture_output=True, text=True)
            return case, done.returncode, done.stdout + done.stderr

        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            results = list(pool.map(run, CASES))
        for (name, floor, text, compiles), status, report in results:
            with self.subTest(name):
                headers = [line.split()[1][1:-1] for line in text.splitlines()]
                for h in headers:  # so that a refusal means "not visible", not "no such header"
                    self.assertTrue((SOURCE_ROOT / "src" / h).is_file(), h)
                if compiles:
                    self.assertEqual(status, 0, report)
                else:
                    self.assertNotEqual(status, 0, report)
                    self.assertTrue(not_found(headers[0], report), report)


if __name__ == "__main__":
    BUILD_DIR = pathlib.Path(sys.argv.pop(1)).resolve()
    unittest.main()
