#pragma once
// The record of a sequence written in parts: a scene file beside the frames that holds
// the capture's settings, so that `halocast encode FOLDER` can join the parts without
// the scene the parts were rendered from.

#include "platform/scene/TypeRegistry.h"

#include <filesystem>
#include <memory>
#include <string>

namespace halocast {

class Engine;
class Scene;
class VRCapture;

// The record's name in the output folder.
inline constexpr const char* kSequenceRecord = "sequence.json";

// A scene with the capture's object (under empty objects named as its parents, so that
// `--set` paths of the original scene still apply) carrying one VRCapture with every
// stored value field of the capture, but none of its secret fields (the SMTP password
// stays in the original scene or in protected storage) and no references.
Json sequenceRecord(const VRCapture& capture, const TypeRegistry& types);

// Writes the record into the capture's output folder by its settings, making the folder
// when needed (one atomic replace, so parts that write it at the same time leave one
// whole copy). Throws FileError.
void writeSequenceRecord(const VRCapture& capture, const TypeRegistry& types);

}  // namespace halocast

namespace halocast {

// The scene of a record, from its text (`file` names it in errors, and its folder is the
// one the sequence's files lie in). Whoever can write into an output folder can write its
// record, so a record is input like any scene file: it is read with every check a scene
// file gets (no model is imported), and then with those of a record, each fault a
// SceneError naming the file, the JSON path and the reason:
//  - it holds exactly one VRCapture, and that one writes an image sequence;
//  - no secret field: a clear `_pass` is refused (a record is written without one, and a
//    password in a shared folder is no secret);
//  - the capture's output settings, as the start hook checks them
//    (VRCapture::outputSettingsFault()): Folder is one file name (so the video and its
//    log stay in the folder), _prefix, NumberOfFramesToRender, the bit rate.
std::unique_ptr<Scene> readSequenceRecord(Engine& engine, const std::string& text, const std::string& file);

}  // namespace halocast
