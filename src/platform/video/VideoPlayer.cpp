#include "platform/video/VideoPlayer.h"

#include "platform/audio/AudioClip.h"
#include "platform/gpu/Material.h"
#include "platform/gpu/RenderTexture.h"
#include "platform/loop/Engine.h"
#include "platform/loop/VideoTexture.h"
#include "platform/os/TextFormat.h"
#include "platform/scene/SceneObject.h"
#include "platform/video/VideoDecoder.h"

#include <cctype>
#include <cmath>

namespace halocast {

namespace {

// The protocol a URL names ("http" of "http://host/clip.mp4", "concat" of "concat:a|b"),
// or "" for a plain path.
std::string schemeOf(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return "";
    for (std::size_t i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        if (!std::isalpha(c) && (i == 0 || (!std::isdigit(c) && c != '+' && c != '-' && c != '.'))) return "";
    }
    return url.substr(0, colon);
}

// A scene names files: a path, or a file: URL. Any other protocol is refused by name
// (FFmpeg would fetch "http://..." from the network, or combine files with "concat:").
std::string pathOf(const std::string& url) {
    const std::string scheme = schemeOf(url);
    if (scheme.empty()) return url;
    if (scheme != "file")
        throw VideoError("the url '" + clipForMessage(url) + "' names the protocol '" + clipForMessage(scheme) +
                         "'; a scene plays files only (a path, or a file:// URL)");
    for (std::string_view prefix : {"file://", "file:"})
        if (url.starts_with(prefix)) return url.substr(prefix.size());
    return url;
}

}  // namespace

VideoPlayer::VideoPlayer() = default;
VideoPlayer::~VideoPlayer() = default;

void VideoPlayer::registerType(TypeBuilder<VideoPlayer>& t) {
    t.summary("plays a video file onto a texture and into a renderer's material")
        .field("url", &VideoPlayer::url, "file:// URL or path of the clip")
        .field("playOnAwake", &VideoPlayer::playOnAwake, "play as soon as the clip opens")
        .field("isLooping", &VideoPlayer::isLooping, "start again at frame 0 after the last frame")
        .field("targetMaterialRenderer", &VideoPlayer::targetMaterialRenderer, "MeshRenderer",
               "the renderer whose material receives the frames")
        .field("targetMaterialProperty", &VideoPlayer::targetMaterialProperty, "texture property that receives them")
        .field("decoderThreads", &VideoPlayer::decoderThreads, "decoder threads (0: as many as FFmpeg likes)")
        .field("volume", &VideoPlayer::volume, "volume of the clip's sound, 0 to 1")
        .field("convertToRgb", &VideoPlayer::convertToRgb,
               "convert each frame into the output texture (false: the target material samples the planes)");
}

std::shared_ptr<Texture> VideoPlayer::texture() const {
    if (video_) return output_;
    return black_;
}

void VideoPlayer::makePlaceholder() {
    if (black_) return;
    black_ = std::make_shared<RenderTexture>(4, 4, 0, RenderTextureFormat::ARGB32);
    engine().renderBackend().clear(black_.get(), Color{0, 0, 0, 1});
}

void VideoPlayer::onWake() {
    makePlaceholder();
    if (!url.empty())
        open();
    else
        bindTarget();
}

void VideoPlayer::onDestroy() { close(); }

void VideoPlayer::setUrl(std::string u) {
    url = std::move(u);
    close();
    open();
}

void VideoPlayer::close() {
    stopSound();
    sound_.reset();
    decoder_.reset();
    video_.reset();
    output_.reset();
    frame_ = -1;
    playing_ = false;
    ended_ = false;
    playClock_ = 0;
}

void VideoPlayer::open() {
    makePlaceholder();
    try {
        const std::string path = pathOf(url);
        decoder_ = std::make_unique<VideoDecoder>(path, decoderThreads);
        const int rate = engine().audio().settings().sampleRate;
        if (auto s = decodeVideoSound(path, rate))
            if (!s->samples.empty()) sound_ = std::make_shared<AudioClip>(std::move(s->samples), s->channels, rate);
        const VideoInfo& info = decoder_->info();
        output_ = std::make_shared<RenderTexture>(info.width, info.height, 0, RenderTextureFormat::ARGB32);
        video_ = engine().renderBackend().createVideoTexture(info, output_);
    } catch (const std::exception& e) {
        decoder_.reset();
        video_.reset();
        output_.reset();
        sound_.reset();
        engine().log().error("VideoPlayer on '" + object().path() + "': " + e.what() +
                             "; nothing plays and its texture stays black");
    }
    bindTarget();
    if (decoder_ && playOnAwake) play();
}

void VideoPlayer::bindTarget() {
    MeshRenderer* r = targetMaterialRenderer.get();
    if (!r || r->materials.empty()) return;
    // The renderer's own instance of its material, so that other users of the shared one
    // keep theirs.
    if (!ownMaterial_) {
        r->materials[0] = r->materials[0]->clone();
        ownMaterial_ = true;
    }
    r->materials[0]->setTexture(targetMaterialProperty, texture());
    if (video_)
        video_->bindPlanes(*r->materials[0]);
    else
        r->materials[0]->setInt("_VideoPlanes", 0);
}

void VideoPlayer::show(const DecodedFrame& f, bool upload) {
    frame_ = f.index;
    if (upload && video_) video_->present(f.picture(), convertToRgb);
}

void VideoPlayer::endReached() {
    for (auto& fn : endListeners_) fn(*this);
    stopSound();
    if (isLooping) {
        decoder_->rewind();
        frame_ = -1;
        playClock_ = 0;
        advance(true, true);
        if (playing_) startSound();
        return;
    }
    ended_ = true;
    playing_ = false;
}

void VideoPlayer::startSound() {
    stopSound();
    if (!sound_ || !decoder_) return;
    // From the picture's position: the samples of the frame shown on.
    const std::size_t ch = std::size_t(sound_->channels());
    const std::size_t from = std::size_t(double(std::max(0L, frame_)) / decoder_->info().frameRate *
                                         double(sound_->sampleRate()));
    if (from >= sound_->frames()) return;
    // The voice reads sound_ itself, which stays until the voice is released (close()
    // stops the sound first).
    voice_ = engine().audio().acquireVoice({sound_->samples().subspan(from * ch), sound_->channels(), volume});
}

void VideoPlayer::stopSound() {
    if (voice_ < 0) return;
    engine().audio().releaseVoice(voice_);
    voice_ = -1;
}

bool VideoPlayer::advance(bool wait, bool upload) {
    if (!decoder_ || ended_) return false;
    std::optional<DecodedFrame> f;
    bool atEnd = false;
    try {
        if (wait) {
            f = decoder_->next();
            atEnd = !f;
        } else {
            f = decoder_->tryNext(atEnd);
        }
    } catch (const VideoError& e) {
        engine().log().error("VideoPlayer on '" + object().path() + "': " + e.what());
        atEnd = true;
    }
    if (f) {
        show(*f, upload);
        return true;
    }
    if (atEnd) endReached();
    return false;
}

void VideoPlayer::play() {
    if (!decoder_) return;
    if (ended_) {
        decoder_->rewind();
        ended_ = false;
        frame_ = -1;
    }
    const bool wasPlaying = playing_;
    playing_ = true;
    if (frame_ < 0) advance(true, true);
    playClock_ = double(std::max(0L, frame_)) / decoder_->info().frameRate;
    if (!wasPlaying && playing_) startSound();
}

void VideoPlayer::pause() {
    playing_ = false;
    stopSound();
}

void VideoPlayer::stepForward() {
    stopSound();
    advance(true, true);
}

void VideoPlayer::onUpdate() {
    if (!playing_ || !decoder_) return;
    playClock_ += engine().time().deltaTime();
    const long due = long(std::floor(playClock_ * decoder_->info().frameRate + 1e-6));
    // At a capture frame rate each frame stands for a fixed slice of game time, however
    // long it takes to render, so the picture due is waited for: a run renders the same
    // frames on a loaded machine as on an idle one. In real time a late frame is shown
    // when it is ready, so the frame loop never stalls on the decoder.
    const bool wait = engine().time().captureFramerate() > 0;
    while (playing_ && frame_ < due) {
        const long before = frame_;
        if (!advance(wait, true)) break;
        if (frame_ < before) break;  // looped: frame 0 is shown
    }
}

}  // namespace halocast
