#!/usr/bin/env python3
"""scripts/check-floors against small trees, each with one kind of fault.

Every case writes a clean tree of a few folders, adds one file or include, runs the
checker as the suite does (a separate process, the tree's root as its argument) and
looks at its status and its report.
"""
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECKER = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-floors"

# A tree that respects every floor: each folder's header includes one below it.
CLEAN = {
    "src/platform/os/Files.h": "#pragma once\n#include <string>\n",
    "src/platform/loop/Engine.h": '#pragma once\n#include "platform/os/Files.h"\n',
    "src/platform/scene/Scene.h": '#pragma once\n#include "platform/os/Files.h"\n',
    "src/platform/scene/Scene.cpp": '#include "platform/loop/Engine.h"\n#include "Scene.h"\n',
    "src/platform/loop/Engine.cpp": '#include "platform/scene/Scene.h"\n',
    "src/platform/gpu/Renderer.h": '#pragma once\n#include "platform/loop/Engine.h"\n',
    "src/platform/draw/GlBackend.h": '#pragma once\n#include "platform/gpu/Renderer.h"\n',
    "src/capture/VRCapture.h": '#pragma once\n#include "platform/scene/Scene.h"\n',
    "src/render/Rig.cpp": '#include "capture/VRCapture.h"\n',
    "src/playback/VideoSync.h": '#pragma once\n#include "capture/VRCapture.h"\n',
    "src/player/GVRSC.h": '#pragma once\n#include <platform/scene/Scene.h>\n',
    "app/Run.cpp": '#include "player/GVRSC.h"\n#include "playback/VideoSync.h"\n',
}

# name: (file to write or extend, text appended, a fragment the report must hold)
FAULTS = [
    ("quoted upward include", "src/platform/gpu/Texture.h",
     '#include "platform/draw/GlBackend.h"\n', "floor 4 'draw' is above floor 2 'gpu'"),
    ("angle-bracket upward include", "src/platform/gpu/Texture.h",
     "#include <platform/draw/GlBackend.h>\n", "floor 4 'draw' is above floor 2 'gpu'"),
    ("relative upward include", "src/platform/gpu/Texture.h",
     '#include "../draw/GlBackend.h"\n', "floor 4 'draw' is above floor 2 'gpu'"),
    ("include of a file not in the tree yet", "src/platform/gpu/Texture.h",
     '#include "platform/video/Missing.h"\n', "floor 5 'video' is above floor 2 'gpu'"),
    ("floor that must not see a lower one", "src/platform/gpu/Texture.h",
     '#include "platform/scene/Scene.h"\n', "'gpu' must not see 'scene'"),
    ("engine layer reaching a feature", "src/platform/loop/Time.h",
     '#include "capture/VRCapture.h"\n', "the engine layer knows nothing of 'capture'"),
    ("feature folder reaching sideways", "src/player/Replay.h",
     '#include "capture/VRCapture.h"\n', "'player' may include only platform"),
    ("feature folder reaching up", "src/playback/VideoSync.h",
     '#include "player/GVRSC.h"\n', "'playback' may include only capture, platform"),
    ("header cycle in one floor", "src/platform/os/Files.h",
     '#include "platform/image/Image.h"\n',
     "cycle between platform/image, platform/os"),
]


def write_tree(root: pathlib.Path, extra=None):
    for rel, text in CLEAN.items():
        path = root / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    image = root / "src/platform/image/Image.h"
    image.parent.mkdir(parents=True, exist_ok=True)
    image.write_text('#pragma once\n#include "platform/os/Files.h"\n')
    if extra:
        rel, text = extra
        path = root / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        with path.open("a") as f:
            f.write(text)


def run_checker(root: pathlib.Path, *options):
    done = subprocess.run([sys.executable, str(CHECKER), *options, str(root)], capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


class CheckFloors(unittest.TestCase):
    def test_clean_tree_passes(self):
        with tempfile.TemporaryDirectory() as d:
            write_tree(pathlib.Path(d))
            status, report = run_checker(pathlib.Path(d))
            self.assertEqual(status, 0, report)

    def test_each_fault_fails_and_is_named(self):
        for name, rel, text, fragment in FAULTS:
            with self.subTest(name), tempfile.TemporaryDirectory() as d:
                write_tree(pathlib.Path(d), (rel, text))
                status, report = run_checker(pathlib.Path(d))
                self.assertEqual(status, 1, report)
                self.assertIn(fragment, report)
                if not name.startswith("header cycle"):
                    self.assertIn(rel, report)

    def test_quiet_as_the_build_runs_it(self):
        # Silent on a clean tree; the same report and status on a fault.
        with tempfile.TemporaryDirectory() as d:
            write_tree(pathlib.Path(d))
            self.assertEqual(run_checker(pathlib.Path(d), "--quiet"), (0, ""))
        _, rel, text, fragment = FAULTS[2]
        with tempfile.TemporaryDirectory() as d:
            write_tree(pathlib.Path(d), (rel, text))
            status, report = run_checker(pathlib.Path(d), "--quiet")
            self.assertEqual(status, 1, report)
            self.assertIn(f"{rel}:1: includes ../draw/GlBackend.h ({fragment})", report)

    def test_cycle_through_sources_only_is_allowed(self):
        # loop and scene sources include each other's headers: the engine owns its scene
        # and a component reaches its engine (CLEAN has it); a source file is no header.
        with tempfile.TemporaryDirectory() as d:
            write_tree(pathlib.Path(d), ("src/platform/image/Codec.cpp", '#include "platform/os/Files.h"\n'))
            (pathlib.Path(d) / "src/platform/os/Files.cpp").write_text('#include "platform/image/Image.h"\n')
            status, report = run_checker(pathlib.Path(d))
            self.assertEqual(status, 0, report)


if __name__ == "__main__":
    unittest.main()
