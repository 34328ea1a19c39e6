#pragma once
// VideoPlayer: plays a video file onto a texture (and, when it has a target material
// renderer, into that renderer's material).
//
// `url` is a "file://" (or "file:") URL or a plain path (taken as it is: no percent
// decoding). A scene names files only: a url with any other protocol ("http://...",
// "concat:...") is refused by name, and the file is opened with FFmpeg's file protocol
// alone, so that nothing in it reaches the network either. The clip opens when the
// component wakes with a url, or at setUrl(); a file that is missing or cannot be decoded,
// or a refused url, gives one error line naming it, and the output texture stays black. Frames are decoded ahead on a worker thread (VideoDecoder); their planes are
// uploaded and converted to RGB on the GPU when a frame is shown, through the video
// texture the engine's render backend makes for the clip (RenderBackend::
// createVideoTexture).
//
// Playing: with `playOnAwake`, the clip plays as soon as it opens. While playing, the
// frame shown at game time t after play() is frame floor(t × the clip's rate); a frame
// that is not decoded yet when it is due is shown a frame later (the frame loop never
// waits for the decoder). stepForward() shows exactly the next frame, waiting for it if
// need be, so frame K is always the K-th frame of the clip. play() on a clip that shows
// nothing yet shows frame 0 at once.
//
// End of the clip: once the last frame has been shown, the next advance raises the
// end-of-clip event (every listener, once per pass through the clip); a looping clip then
// shows frame 0 again, another stops playing and keeps its last frame.
//
// Sound: a clip's first audio stream is decoded when it opens, converted by libswresample
// to the engine's output rate, and plays through a voice of the engine's audio backend
// (AudioBackend::acquireVoice: not panned, at `volume`) while the picture plays, from the position of the frame shown when play()
// is called; pause, stepping, the end and a loop's restart stop or restart it with the
// picture. A stepped video is silent.
//
// With a backend that draws nothing, or sound that plays nowhere (logic tests), every
// step runs the same: the backend's calls do nothing.

#include "platform/scene/Component.h"
#include "platform/scene/MeshRenderer.h"
#include "platform/scene/TypeRegistry.h"
#include "platform/video/VideoDecoder.h"
#include "platform/video/VideoTypes.h"  // registerVideoTypes, which every user of the type calls

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace halocast {

class RenderTexture;
class Texture;
class VideoTexture;
class AudioClip;

class VideoPlayer : public Component {
public:
    std::string url;
    bool playOnAwake = true;
    bool isLooping = false;
    // The renderer whose material receives the frames as `targetMaterialProperty`.
    Handle<MeshRenderer> targetMaterialRenderer;
    std::string targetMaterialProperty = "_MainTex";
    int decoderThreads = 0;  // 0: FFmpeg chooses
    float volume = 1.0f;     // of the clip's sound, 0 to 1
    // true: every frame shown is converted into the output texture (a full-size GPU pass).
    // false: only the planes are uploaded, and the target material converts them where it
    // samples them (its shader reads _VideoY, _VideoU, _VideoV and _VideoYuvToRgb, as
    // "video_sphere" does); the output texture then stays black.
    bool convertToRgb = true;

    VideoPlayer();
    ~VideoPlayer() override;

    void onWake() override;
    void onUpdate() override;
    void onDestroy() override;

    // Opens `u` (closing the clip before it).
    void setUrl(std::string u);
    void play();
    void pause();
    void stepForward();
    bool isPlaying() const { return playing_; }
    bool isPrepared() const { return decoder_ != nullptr; }
    // Index of the frame shown (0 = the first), -1 before the first.
    long frame() const { return frame_; }
    double frameRate() const { return decoder_ ? decoder_->info().frameRate : 0.0; }
    long frameCount() const { return decoder_ ? decoder_->info().frameCount : 0; }

    // The output texture: the frame shown, black before the first and after a failure.
    std::shared_ptr<Texture> texture() const;

    // The clip's sound at the engine's output rate (nullptr: the clip has none).
    const std::shared_ptr<const AudioClip>& sound() const { return sound_; }
    bool soundPlaying() const { return voice_ >= 0; }

    // Called on the main thread when the end of the clip is reached.
    void addEndListener(std::function<void(VideoPlayer&)> fn) { endListeners_.push_back(std::move(fn)); }

    static void registerType(TypeBuilder<VideoPlayer>& t);

private:
    void open();
    void close();
    // Takes the next frame from the decoder (waiting when `wait`); false when none came.
    bool advance(bool wait, bool upload);
    void show(const DecodedFrame& f, bool upload);
    void endReached();
    void bindTarget();
    void makePlaceholder();
    void startSound();
    void stopSound();

    std::unique_ptr<VideoDecoder> decoder_;
    std::unique_ptr<VideoTexture> video_;
    std::shared_ptr<RenderTexture> output_;  // what video_ converts into
    std::shared_ptr<RenderTexture> black_;
    std::shared_ptr<const AudioClip> sound_;
    int voice_ = -1;  // of the engine's audio backend, playing from inside sound_
    std::vector<std::function<void(VideoPlayer&)>> endListeners_;
    long frame_ = -1;
    bool playing_ = false;
    bool ended_ = false;
    bool ownMaterial_ = false;
    double playClock_ = 0;  // game seconds of playing since frame 0
};

}  // namespace halocast
