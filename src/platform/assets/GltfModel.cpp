#include "platform/assets/GltfModel.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <limits>
#include <sstream>

#include "platform/assets/GltfImporter.h"
#include "platform/os/Files.h"
#include "platform/os/TextFormat.h"

namespace halocast {

namespace {

// tinygltf reports several problems as lines of one string; joins them into one line.
std::string oneLine(const std::string& text) {
    std::string out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto begin = line.find_first_not_of(" \t\r");
        // Blank lines are dropped here, so the joined text never contains an empty part between
        // two separators.
        if (begin == std::string::npos) continue;
        const auto end = line.find_last_not_of(" \t\r");
        line = line.substr(begin, end - begin + 1);
        // nlohmann json messages start with "[json.exception.parse_error.101] ".
        if (line.rfind("[json.exception.", 0) == 0) {
            const auto close = line.find("] ");
            line = "malformed JSON: " + (close == std::string::npos ? line : line.substr(close + 2));
        }
        if (!out.empty()) out += "; ";
        out += line;
    }
    return out;
}

}  // namespace

std::vector<std::string> gltf_detail::lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const std::string l = oneLine(line);
        if (!l.empty()) out.push_back(l);
    }
    return out;
}

namespace gltf_detail {

GltfModel Importer::run() {
    checkRequiredExtensions();
    countMeshes();
    accessors_.decodeCompressedViews();
    accessors_.checkBufferViews();
    out_.images = importImages(m_, accessors_, tinyWarnings_, options_.limits, warnings_);
    out_.textures = importTextures(m_, warnings_);
    // A texture whose image was skipped (a format that is not decoded) has none.
    for (GltfTexture& t : out_.textures)
        if (t.image >= 0 && out_.images[std::size_t(t.image)].pixels.empty()) t.image = -1;
    out_.materials = importMaterials(m_, warnings_);
    importMeshes();
    importSkins();
    importCameras();
    importLights();
    importNodes();
    importScenes();
    importAnimations();
    return std::move(out_);
}

// Extensions a file may require: the importer reads everything they define. Others
// that it only uses are ignored, with a warning.
void Importer::checkRequiredExtensions() {
    static const char* const supported[] = {"KHR_materials_unlit",     "KHR_materials_emissive_strength",
                                            kDracoExtension,           kMeshoptExtension,
                                            "KHR_texture_transform",   "KHR_lights_punctual",
                                            "EXT_mesh_gpu_instancing", "EXT_texture_webp",
                                            "KHR_materials_clearcoat", "KHR_materials_specular",
                                            "KHR_materials_ior"};
    auto known = [&](const std::string& name) {
        return std::find(std::begin(supported), std::end(supported), name) != std::end(supported);
    };
    for (const std::string& name : m_.extensionsRequired)
        if (!known(name)) fail("requires the extension " + name + ", which is not supported");
    for (const std::string& name : m_.extensionsUsed)
        if (!known(name)) warn("uses the extension " + name + ", which is not supported; what it adds is ignored");
}

}  // namespace gltf_detail

namespace {

using gltf_detail::fail;
using gltf_detail::Invalid;
using gltf_detail::lines;

// The model file itself: a regular file within the size limit (a named pipe or a
// device would block or never end the read).
std::vector<unsigned char> readModelFile(const std::string& path, std::uint64_t maxBytes) {
    try {
        return readRegularFile(path, maxBytes);
    } catch (const FileError& e) {
        if (e.error() == 0) fail("the file " + e.reason());
        fail("cannot open: " + e.reason());
    }
}

// tinygltf resolves a relative URI against the model's folder and then against the
// working folder. Whatever path it comes up with, a file is read only when its canonical
// path lies inside the model's canonical folder, is a regular file, and fits what is
// left of the budget for referenced files; the first refusal is kept and becomes the
// load's error.
struct FsContext {
    std::filesystem::path base;  // canonical
    std::string folder;          // the model's folder as tinygltf joins URIs to it
    // The URIs of the model's buffers and images as it wrote them, with what names them
    // in a message ("buffer 0").
    std::vector<std::pair<std::string, std::string>> uris;
    std::uint64_t maxFileBytes = 0;
    std::uint64_t maxReferencedBytes = 0;
    std::uint64_t budget = 0;  // bytes that referenced files may still take
    std::string refusal;
};

bool isInside(const std::filesystem::path& folder, const std::filesystem::path& path) {
    auto f = folder.begin();
    auto p = path.begin();
    for (; f != folder.end(); ++f, ++p)
        if (p == path.end() || *p != *f) return false;
    return p != path.end();
}

// tinygltf asks before it reads: any existing path is "there", so that a refusal comes
// from readReferencedFile with its reason instead of a bare "File not found".
bool referencedFileExists(const std::string& path, void*) {
    std::error_code ec;
    return path.find('\0') == std::string::npos && std::filesystem::exists(path, ec);
}

// No expansion of any kind: a URI names a file, nothing else.
std::string keepPath(const std::string& path, void*) { return path; }

// %XX escapes decoded, as tinygltf decodes a URI before it joins it to the folder.
std::string percentDecoded(const std::string& uri) {
    std::string out;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] == '%' && i + 2 < uri.size() && std::isxdigit(static_cast<unsigned char>(uri[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(uri[i + 2]))) {
            out += char(std::stoi(uri.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += uri[i];
        }
    }
    return out;
}

// What a message calls the file tinygltf asks for at `path`: the URI as the model wrote
// it, with the buffer or image that names it ("buffer 0: the URI '../a.bin'"); never the
// folder it was joined to, which says nothing the message's model path does not, and
// could push the part that matters past the end of a clipped quote.
std::string uriAsWritten(const FsContext& context, const std::string& path) {
    std::string relative = path;
    if (path.rfind(context.folder + "/", 0) == 0)
        relative = path.substr(context.folder.size() + 1);
    else if (path.rfind("./", 0) == 0)
        relative = path.substr(2);
    for (const auto& [what, uri] : context.uris)
        if (percentDecoded(uri) == relative) return what + ": the URI '" + clipForMessage(uri) + "'";
    return "the URI '" + clipForMessage(relative) + "'";
}

bool readReferencedFile(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
    auto* context = static_cast<FsContext*>(user);
    auto refuse = [&](const std::string& why) {
        if (context->refusal.empty()) context->refusal = why;
        if (err) *err += why + "\n";
        return false;
    };
    if (path.find('\0') != std::string::npos) return refuse("a file name holds a NUL character");
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::canonical(path, ec);
    if (ec) return refuse(uriAsWritten(*context, path) + " cannot be read: " + ec.message());
    if (!isInside(context->base, canonical))
        return refuse(uriAsWritten(*context, path) + " lies outside the model's folder; it is not read");
    const std::uint64_t limit = std::min(context->maxFileBytes, context->budget);
    try {
        *out = readRegularFile(canonical, limit);
    } catch (const FileError& e) {
        if (e.error() == 0 && limit < context->maxFileBytes && e.reason().rfind("is larger", 0) == 0)
            return refuse("the files the model names come to more than the limit of " +
                          std::to_string(context->maxReferencedBytes) + " bytes in all");
        return refuse(uriAsWritten(*context, path) + " cannot be read: " + e.reason());
    }
    context->budget -= out->size();
    return true;
}

bool refuseWrites(std::string*, const std::string&, const std::vector<unsigned char>&, void*) { return false; }

// Keeps an image file's encoded bytes in Image::image; the importer decodes them. Images
// stored in a buffer view are left alone here (tinygltf passes their bytes before
// checking the view against its buffer) and read later from a checked view.
bool keepEncodedImage(tinygltf::Image* image, const int, std::string*, std::string*, int, int,
                      const unsigned char* bytes, int size, void*) {
    // Returning true in every case lets parsing go on even when there are no bytes. An image file
    // without data then keeps an empty Image::image, which importImages detects and reports with
    // the image's name.
    if (image->bufferView >= 0) return true;
    if (bytes != nullptr && size > 0) image->image.assign(bytes, bytes + size);
    return true;
}

// The folder whose files the model may name (`base`, as tinygltf is given it), with the
// limits' budget for them and the URIs the model `doc` names.
FsContext guardedFolder(const std::string& base, const GltfLimits& limits, const nlohmann::json& doc) {
    FsContext fsContext;
    fsContext.folder = base;
    for (const char* kind : {"buffers", "images"}) {
        const auto list = doc.is_object() ? doc.find(kind) : doc.end();
        if (!doc.is_object() || list == doc.end() || !list->is_array()) continue;
        for (std::size_t i = 0; i < list->size(); ++i) {
            const auto& entry = (*list)[i];
            const auto uri = entry.is_object() ? entry.find("uri") : entry.end();
            if (!entry.is_object() || uri == entry.end() || !uri->is_string()) continue;
            fsContext.uris.emplace_back(std::string(kind, std::strlen(kind) - 1) + " " + std::to_string(i),
                                        uri->get<std::string>());
        }
    }
    {
        std::error_code ec;
        fsContext.base = std::filesystem::canonical(base, ec);
        if (ec) fail("cannot resolve the model's folder: " + ec.message());
    }
    fsContext.maxFileBytes = limits.maxFileBytes;
    fsContext.maxReferencedBytes = limits.maxReferencedBytes;
    fsContext.budget = limits.maxReferencedBytes;
    return fsContext;
}

// tinygltf's parse of the checked bytes (rewritten where it needs that), reading only
// the files `fsContext` allows; `glbLength` is the binary container's length, 0 for a
// JSON file. Fails with the first refusal of a file, or tinygltf's error; `err` and
// `warn` keep its text.
void parseModel(tinygltf::Model& model, std::string& err, std::string& warn, const std::vector<unsigned char>& bytes,
                std::size_t glbLength, nlohmann::json doc, const std::string& base, FsContext& fsContext) {
    tinygltf::TinyGLTF reader;
    reader.SetImageLoader(&keepEncodedImage, nullptr);
    reader.SetFsCallbacks({&referencedFileExists, &keepPath, &readReferencedFile, &refuseWrites, &fsContext});

    bool ok = false;
    try {
        if (glbLength > 0) {
            const std::vector<unsigned char> rewritten = gltf_detail::glbPreparedForTinygltf(bytes, glbLength,
                                                                                             std::move(doc));
            if (!rewritten.empty())
                ok = reader.LoadBinaryFromMemory(&model, &err, &warn, rewritten.data(), unsigned(rewritten.size()),
                                                 base);
            else
                ok = reader.LoadBinaryFromMemory(&model, &err, &warn, bytes.data(), unsigned(glbLength), base);
        } else {
            bool changed = false;
            const std::string text = gltf_detail::preparedForTinygltf(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), std::move(doc), changed);
            ok = reader.LoadASCIIFromString(&model, &err, &warn, text.data(), unsigned(text.size()), base);
        }
    } catch (const Invalid&) {
        throw;
    } catch (const std::exception& e) {
        fail(std::string("cannot be parsed: ") + e.what());
    }
    if (!fsContext.refusal.empty()) fail(fsContext.refusal);
    if (!ok) {
        std::string why = oneLine(err);
        if (why.empty()) why = oneLine(warn);
        fail(why.empty() ? "cannot be parsed as glTF" : why);
    }
}

GltfModel load(const std::string& path, const GltfLoadOptions& options, std::vector<std::string>& warnings) {
    const GltfLimits& limits = options.limits;
    const std::vector<unsigned char> bytes = readModelFile(path, limits.maxFileBytes);
    if (bytes.empty()) fail("the file is empty");
    if (bytes.size() > std::numeric_limits<unsigned int>::max()) fail("the file is larger than 4 GB");

    std::string base = std::filesystem::path(path).parent_path().string();
    if (base.empty()) base = ".";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    const bool glb = gltf_detail::isGlb(bytes);
    const std::size_t glbLength = glb ? gltf_detail::checkGlbContainer(bytes) : 0;
    if (const auto extension = std::filesystem::path(path).extension();
        !glb && (extension == ".glb" || extension == ".GLB"))
        fail("not a binary glTF file (no 'glTF' header)");
    nlohmann::json doc = gltf_detail::checkJson(gltf_detail::jsonText(bytes, glb), glb, limits);
    FsContext fsContext = guardedFolder(base, limits, doc);

    tinygltf::Model model;
    std::string err, warn;
    parseModel(model, err, warn, bytes, glbLength, std::move(doc), base, fsContext);
    for (const std::string& line : lines(err)) warnings.push_back(line);

    gltf_detail::Importer importer(model, options, warn);
    GltfModel result = importer.run();
    for (const std::string& line : lines(warn)) warnings.push_back(line);
    for (std::string& line : importer.takeWarnings()) warnings.push_back(std::move(line));
    return result;
}

}  // namespace

// Translates Invalid and running out of memory into AssetError with the path in front; other
// exceptions pass through unchanged. On failure the collected warnings are dropped, and on success
// each one gets the same path prefix.
GltfModel loadGltf(const std::string& path, const GltfLoadOptions& options) {
    std::vector<std::string> warnings;
    GltfModel model;
    try {
        model = load(path, options, warnings);
    } catch (const Invalid& e) {
        throw AssetError(path + ": " + e.what());
    } catch (const std::bad_alloc&) {
        throw AssetError(path + ": not enough memory to load the model");
    }
    for (const std::string& w : warnings) model.warnings.push_back(path + ": " + w);
    return model;
}

}  // namespace halocast
