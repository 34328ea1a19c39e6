#pragma once
// The readback's unwrap on the CPU (render/FaceUnwrap.h says what it is and why), and what
// a capture keeps for it between readbacks (CaptureRun::cpuUnwrap): the table of each
// eye's layout, built again only when the layout changes, and CPU copies of the face
// textures, read back anew at every readback.
//
// An eye is unwrapped here only where that draws exactly what its quad draws through the
// panorama camera: the quad's pieces use the face shader, with forward axes that are six
// different signed axes and blend signs of +-1; every texture they sample is a render
// texture of one square size and format, filtered bilinearly and clamped to the edge; they
// agree on _Coverage; and the panorama camera clears to a solid colour. Anything else (a
// user's own shader on a face material, a still texture bound to one) leaves the eye to the
// panorama camera's render, which draws whatever the materials say. The layout is read off
// the materials' properties (falling back to the global shader values and the shader's
// defaults, as drawing does) at every readback, so a change to a property shows in the
// next panorama.
//
// Which readbacks use it: the preference "unwrap" ("auto", the default: where the render
// backend rasterises on the CPU; "cpu": wherever it can; "gpu": never).
//
// Thread: main thread, inside the readback.

#include "render/FaceUnwrap.h"

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace halocast {

class Engine;
class RenderTexture;
class SceneObject;
class Texture2D;
class VRCapture;
struct PixelRect;

// The preference that chooses the unwrap's path, and its values.
inline constexpr const char* kUnwrapPreference = "unwrap";

class CpuUnwrap {
public:
    CpuUnwrap();
    ~CpuUnwrap();
    CpuUnwrap(const CpuUnwrap&) = delete;
    CpuUnwrap& operator=(const CpuUnwrap&) = delete;

    // Whether `engine`'s readbacks unwrap on the CPU (the preference, then the backend).
    static bool wanted(Engine& engine);

    // One eye: the quad that shows it and the lower-left corner of its place in screenShot.
    struct Eye {
        SceneObject* quad;
        int x, y;
    };

    // Unwraps every eye, each `width` x `height`, into capture.screenShot. False, having
    // changed nothing, when one of them cannot be unwrapped here.
    bool unwrap(VRCapture& capture, std::span<const Eye> eyes, int width, int height);

    // The columns `spans` of every eye, each `width` x `height`, as the quads stand, the
    // blending faces taking their nearest view (the scanline passes), into
    // capture.screenShot. `faceRect` gives the part of each face texture that was drawn
    // for them, which alone is read back. False, having changed nothing, when an eye
    // cannot be unwrapped here.
    bool unwrapColumns(VRCapture& capture, std::span<const Eye> eyes, int width, int height,
                       std::span<const ColumnSpan> spans, const std::map<const RenderTexture*, PixelRect>& faceRect);

    // Bytes held: the tables and the face copies.
    std::size_t bytes() const;
    // How many eyes it has unwrapped, and how many tables it has built.
    long eyesUnwrapped() const { return eyes_; }
    long tablesBuilt() const { return tablesBuilt_; }

private:
    struct Source;
    std::optional<Source> sourceOf(VRCapture& capture, SceneObject& quad, int width, int height) const;
    // Every eye's source and the panorama camera's clear colour; false when one cannot be
    // unwrapped here.
    bool sourcesOf(VRCapture& capture, std::span<const Eye> eyes, int width, int height, std::vector<Source>& sources,
                   Vec4& background);
    const UnwrapTable& tableOf(const UnwrapLayout& layout);
    // The CPU copy of `texture` with `rect` of it read back now.
    const Image& copyOf(Engine& engine, RenderTexture& texture, const PixelRect& rect);
    UnwrapViews viewsOf(Engine& engine, const Source& source, const std::map<const RenderTexture*, PixelRect>* rects);

    std::vector<std::unique_ptr<UnwrapTable>> tables_;
    std::map<const RenderTexture*, std::unique_ptr<Texture2D>> copies_;
    std::vector<const RenderTexture*> read_;  // the textures read in this readback
    long eyes_ = 0, tablesBuilt_ = 0;
};

}  // namespace halocast
