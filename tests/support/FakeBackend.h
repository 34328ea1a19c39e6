#pragma once
// A backend for logic tests that draws nothing (NullBackend) and records what the frame
// loop, capture code, the headset and the video player asked of it.

#include "platform/gpu/Rect.h"
#include "platform/loop/NullBackend.h"
#include "platform/loop/VideoTexture.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace halocast::test {

class FakeBackend : public NullBackend {
public:
    // What a video texture was made with and asked (kept after the texture is gone).
    struct Video {
        VideoFormat format;
        RenderTexture* output = nullptr;
        int presents = 0;   // pictures handed over
        int converted = 0;  // of those, converted to RGB
        std::vector<Material*> planeBindings;
    };

    void renderCamera(Engine&, Camera& camera) override {
        ++camerasRendered;
        renders.push_back(&camera);
        if (onRender) onRender(camera);
    }
    void renderView(Engine&, Camera& camera, const CameraView& view) override { views.push_back({&camera, view}); }
    void drawUi(Engine&) override { ++uiPasses; }
    void guiDrawTexture(const Rect& rect, Texture& texture, bool, bool) override {
        guiTextures.push_back(&texture);
        guiRects.push_back(rect);
    }
    void blit(Texture& source, RenderTexture& destination, Material* material) override {
        blits.push_back({&source, &destination, material});
    }
    void readPixels(RenderTexture* source, const PixelRect&, Texture2D&, int, int) override {
        readSources.push_back(source);
    }
    void clear(RenderTexture* target, const Color& linear) override { clears.push_back({target, linear}); }
    std::unique_ptr<VideoTexture> createVideoTexture(const VideoFormat& format,
                                                     std::shared_ptr<RenderTexture> output) override {
        struct Recording final : VideoTexture {
            std::shared_ptr<Video> record;
            void present(const VideoPicture&, bool toRgb) override {
                ++record->presents;
                record->converted += toRgb ? 1 : 0;
            }
            void bindPlanes(Material& material) const override { record->planeBindings.push_back(&material); }
        };
        auto v = std::make_unique<Recording>();
        v->record = std::make_shared<Video>(Video{format, output.get(), 0, 0, {}});
        videos.push_back(v->record);
        return v;
    }

    std::uint64_t camerasRendered = 0;      // by the frame's rendering step and by readbacks
    std::uint64_t uiPasses = 0;             // frames whose rendering and GUI pass ran
    std::vector<Camera*> renders;           // every camera rendered, in order
    std::function<void(Camera&)> onRender;  // called at every camera render, when set
    struct View {
        Camera* camera;
        CameraView view;
    };
    std::vector<View> views;                  // every renderView call, in order
    std::vector<Texture*> guiTextures;        // every texture the GUI pass drew, in order
    std::vector<Rect> guiRects;               // and where
    std::vector<RenderTexture*> readSources;  // the source of every pixel read, in order
    struct Blit {
        Texture* source;
        RenderTexture* destination;
        Material* material;
    };
    std::vector<Blit> blits;
    struct Clear {
        RenderTexture* target;
        Color colour;
    };
    std::vector<Clear> clears;
    std::vector<std::shared_ptr<Video>> videos;  // every video texture made, in order
};

}  // namespace halocast::test
