#pragma once
// Scene files: JSON descriptions of object trees, for scenes and resource-store templates.
//
//   { "name": "Demo",
//     "objects": [
//       { "name": "Main Camera", "tag": "MainCamera", "layer": 0, "active": true,
//         "transform": { "position": [0, 1.6, 0], "rotation": [0, 0, 0], "scale": [1, 1, 1] },
//         "components": [ { "type": "Camera", "fieldOfView": 60 },
//                         { "type": "VRCapture", "captureType": "StillImage" } ],
//         "children": [ ... ],
//         "model": "demo.glb",
//         "placeAt": "Car/Camera/Camera" } ] }
//
// Every component field is read through its type's field table; object references are
// paths ("Canvas/Ring"), resolved once every object of the file exists. "placeAt" names
// another object (one of a model's, too): once everything exists, this object takes its
// world position and rotation, and, where both carry a camera, its camera's projection
// (field of view or orthographic size, clip planes) — how a camera exported with a model
// becomes the scene's main camera and the panorama's centre. Any problem — bad
// JSON, an unknown type or field, a wrong value type, a bad enumeration name, a broken
// reference, a model that cannot be read — throws SceneError naming the file, the JSON
// path and the reason, before anything runs. A bad value is quoted with at most
// kMaxQuotedChars characters of it.
//
// Limits (SceneLimits): a scene or template file is read only when it is a regular file
// of at most kMaxSceneFileBytes, and its JSON only when arrays and objects nest at most
// kMaxSceneJsonDepth deep (checked on the text, before any parser or the recursive
// builder sees it); anything else is a SceneError too.

#include "platform/scene/Scene.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace halocast {

class Engine;

class SceneError : public std::runtime_error {
public:
    // what() is "<file>: <json path>: <reason>" (the path part is left out when empty).
    SceneError(std::string file, std::string jsonPath, std::string reason);
    const std::string& file() const { return file_; }
    const std::string& jsonPath() const { return jsonPath_; }
    const std::string& reason() const { return reason_; }

private:
    std::string file_, jsonPath_, reason_;
};

// Imports a model file (glTF) as children of `object`. Throws std::exception (its what()
// names the model file and the problem) when the file cannot be read.
using ModelImporter = std::function<void(Engine&, SceneObject& object, const std::filesystem::path& modelFile)>;

inline constexpr std::uint64_t kMaxSceneFileBytes = std::uint64_t(64) << 20;  // 64 MiB
inline constexpr std::size_t kMaxSceneJsonDepth = 256;                        // levels of arrays and objects

struct SceneLimits {
    std::uint64_t maxFileBytes = kMaxSceneFileBytes;
    std::size_t maxJsonDepth = kMaxSceneJsonDepth;
};

struct SceneLoadOptions {
    ModelImporter importModel;  // unset: a "model" entry is an error
    SceneLimits limits;
};

// The text of a scene file, read only when it is a regular file within the size limit (a
// named pipe would block the load and a device such as /dev/zero never end it). Throws
// SceneError naming the file as `displayName`.
std::string readSceneText(const std::filesystem::path& file, const std::string& displayName,
                          const SceneLimits& limits = {});
// Reads a scene file. `displayName` is how errors name the file (default: the path as given).
std::unique_ptr<Scene> loadSceneFile(Engine& engine, const std::filesystem::path& file,
                                     const SceneLoadOptions& options = {}, std::string displayName = {});
// Builds a scene from parsed JSON; `file` names it in errors, `baseDir` resolves model paths.
std::unique_ptr<Scene> buildScene(Engine& engine, const nlohmann::json& doc, const std::string& file,
                                  const std::filesystem::path& baseDir, const SceneLoadOptions& options = {});
// Reads a template file: the same format, exactly one root object, owned by no scene.
std::shared_ptr<SceneObject> loadTemplateFile(Engine& engine, const std::filesystem::path& file,
                                              const SceneLoadOptions& options = {}, std::string displayName = {});

// Applies "OBJECT/COMPONENT.field=VALUE" to the scene. OBJECT is a path from the roots and
// may hold slashes and blanks; VALUE is read as the field's kind (text for strings, names
// or numbers for enumerations and keys, JSON for numbers, booleans and arrays, a path for
// references). Throws SceneError (file "--set", the assignment as path) on any problem.
void applySetting(Scene& scene, std::string_view assignment);

// Parses JSON text. Any failure is a SceneError naming `file`, the JSON path where it
// happened, the line and column, and the reason: a syntax error, a number too large for
// a double (1e309), a NUL byte (which would hide whatever follows it), nesting deeper
// than `maxDepth` (reported with line and column only, before parsing).
nlohmann::json parseJsonText(const std::string& text, const std::string& file,
                             std::size_t maxDepth = kMaxSceneJsonDepth);

}  // namespace halocast
