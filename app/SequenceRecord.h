#pragma once
// The record of a sequence written in parts: a scene file beside the frames that holds
// the capture's settings, so that `halocast encode FOLDER` can join the parts without
// the scene the parts were rendered from.

#include "platform/scene/TypeRegistry.h"

#include <filesystem>

namespace halocast {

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
