/*
 * Connects the capture component to the engine: it describes its settings, checks them and
 * delegates the work to a CaptureMode. onStart() fixes the output folder, picks the mode, checks
 * the output settings where files are to be written and starts the mode; the update hooks then
 * forward to it. A null mode_ marks a component that has not started. Handles to the rig, the face
 * textures and run_ are shared with the modes, so releasing them is gathered here, after the mode
 * has stopped. Tool runs are polled once per late update while there is something to follow.
 */
#include "capture/VRCapture.h"
#include "capture/AudioPassCapture.h"
#include "capture/CaptureRun.h"
#include "capture/DirectVideoCapture.h"
#include "capture/RealTimeCapture.h"
#include "capture/SequenceCapture.h"
#include "capture/StillCapture.h"
#include "capture/SuppliedModes.h"
#include "capture/ToolRuns.h"
#include "render/Rig.h"

#include "platform/audio/AudioListener.h"
#include "platform/gpu/Material.h"
#include "platform/gpu/Texture2D.h"
#include "platform/loop/Engine.h"
#include "platform/os/Files.h"
#include "platform/os/Preferences.h"
#include "platform/scene/Camera.h"
#include "platform/scene/SceneObject.h"
#include "platform/video/FramePipeRecorder.h"

#include <cstdint>
#include <limits>

namespace halocast {

namespace {

// The player mode asked for where none was supplied (a program without playback/).
class NoPlayerMode final : public CaptureMode {
public:
    using CaptureMode::CaptureMode;
    // Failed from the outset, so a program asking for the state does not wait for a capture that
    // never begins.
    RunState runState() const override { return RunState::Failed; }
    void report(CaptureReport&) const override {}
};

}  // namespace

const EnumNames& VRCapture::modeNames() {
    // The numbers must agree with the enumerators of the enum, here and in the three tables below.
    // Each table is built on its first use and shared from then on.
    static const EnumNames n{
        "VRModeList",
        {{"EquidistantStereo", 0}, {"EquidistantStereoSBS", 1}, {"EquidistantMono", 2}, {"VideoCapture", 3}}};
    return n;
}

const EnumNames& VRCapture::captureNames() {
    static const EnumNames n{"VRCaptureList", {{"AnimationCapture", 0}, {"StillImage", 1}, {"HalocastRT", 2}}};
    return n;
}

const EnumNames& VRCapture::angleNames() {
    static const EnumNames n{"VRCaptureAngle", {{"_360", 0}, {"_180", 1}}};
    return n;
}

const EnumNames& VRCapture::formatNames() {
    static const EnumNames n{"VRFormatList", {{"JPG", 0}, {"PNG", 1}, {"EXR_HDRI", 2}, {"Direct", 3}}};
    return n;
}

namespace {

using V = VRCapture;

// The settings the scene stores.
void registerSettings(TypeBuilder<VRCapture>& t) {
    // The quoted names identify the values in a stored scene, so renaming a member must leave its
    // string alone, odd spellings included. A range() belongs to the field just before it.
    t.field("captureType", &V::captureType, V::captureNames(), "what a capture produces")
        .field("panoramaType", &V::panoramaType, V::modeNames(), "panorama layout")
        .field("captureAngle", &V::captureAngle, V::angleNames(), "full sphere or front half")
        .field("ImageFormatType", &V::ImageFormatType, V::formatNames(), "file format of stills and frames")
        .field("captureKey", &V::captureKey, "key that takes a still")
        .field("FPS", &V::FPS, "frames per second of a sequence")
        .field("NumberOfFramesToRender", &V::NumberOfFramesToRender, "length of a sequence in frames")
        .field("renderFromFrame", &V::renderFromFrame, "frame indices up to and including this are not written")
        .field("resolution", &V::resolution, "panorama width, pixels")
        .field("resolutionH", &V::resolutionH, "panorama height, pixels")
        .field("renderQuality", &V::renderQuality,
               "RenderTime/Quality Optimization, 1 to 16: a face is renderQuality x (resolution / 32) pixels")
        .range(V::kMinRenderQuality, V::kMaxRenderQuality)
        .field("hQ", &V::hQ, "high-quality scanline readback (stereo only)")
        .field("steps", &V::steps, "turns of the high-quality readback")
        .field("smoothing", &V::smoothing, "softness of the high-quality scanlines")
        .field("useAlpha", &V::useAlpha, "read back with an alpha channel (not EXR)")
        .field("depth", &V::depth, "24-bit depth buffer on the face textures")
        .field("IPDistance", &V::IPDistance, "distance between the eyes, scene units")
        .field("EnvironmentDistance", &V::EnvironmentDistance, "convergence distance of the stereo cameras")
        .field("alignPanoramaWithHorizont", &V::alignPanoramaWithHorizont, "level the camera before each panorama")
        .field("disableTracking", &V::disableTracking, "the camera renders for no headset eye")
        .field("Folder", &V::Folder, "output folder name; base name of the video and WAV files")
        .field("customPath", &V::customPath, "build the output folder from customPathFolder")
        .field("customPathFolder", &V::customPathFolder, "parent of the output folder; no separator is added")
        .field("_prefix", &V::_prefix, "first part of every image file name")
        .field("jpgQuality", &V::jpgQuality, "JPG quality, 1 to 100")
        .range(V::kMinJpgQuality, V::kMaxJpgQuality)
        .field("openDestinationFolder", &V::openDestinationFolder, "open the output folder when a sequence is done")
        .field("encodeToMp4", &V::encodeToMp4, "encode a finished sequence into an MP4 video")
        .field("Mp4Bitrate", &V::Mp4Bitrate, "video bit rate, kbit/s, at least 1")
        .range(1, std::numeric_limits<int>::max())
        .field("mailme", &V::mailme, "send a notice by e-mail when a sequence is done")
        .field("_mailto", &V::_mailto, "recipient of the notice")
        .field("_mailfrom", &V::_mailfrom, "sender of the notice and SMTP user name")
        .secret("_pass", &V::_pass, "SMTP password")
        .field("captureAudio", &V::captureAudio, "record the scene's audio into a WAV file instead of rendering")
        .field("volume", &V::volume, "listener volume during the audio pass")
        .field("mute", &V::mute, "silence the listener at start")
        .field("ambisonics", &V::ambisonics, "treat the recorded audio as ambisonic")
        .field("recordRT", &V::recordRT, "enable the frame-pipe recorder on the panorama camera")
        .field("videoLenght", &V::videoLenght, "recording length for the frame-pipe recorder, seconds")
        .field("playPanorama", &V::playPanorama, "play the rendered top/bottom video (needs preference VRPlayer)");
}

// The status the capture writes back, shown with the settings.
void registerStatus(TypeBuilder<VRCapture>& t) {
    // These values are results of a capture and not inputs: onStart() overwrites fullPath,
    // StartFrame and depthBufferSize on a normal start, whatever was stored.
    t.field("fullPath", &V::fullPath, "output folder, absolute, ending in a separator")
        .field("StartFrame", &V::StartFrame, "engine frame counter at the start")
        .field("step", &V::step, "still-capture cycle, 0 to 3")
        .field("sequenceLength", &V::sequenceLength, "length of the sequence as text")
        .attribute("HalocastAttribute")
        .field("RenderInfo", &V::RenderInfo, "\"Rendering\" while a direct video capture renders")
        .attribute("HalocastAttribute")
        .field("formatString", &V::formatString, "extension of the last frame and a double quote")
        .field("restoreFOV", &V::restoreFOV, "field of view before the rig was built")
        .field("depthBufferSize", &V::depthBufferSize, "depth bits of the face textures")
        .field("achannels", &V::achannels, "audio channels of the WAV file")
        .field("ambisonicsSupportTest", &V::ambisonicsSupportTest, "the speaker mode has four channels")
        .field("bufferSize", &V::bufferSize, "audio buffer length at the start of the audio pass")
        .field("numBuffers", &V::numBuffers, "audio buffer count at the start of the audio pass")
        .property("recOutput", &V::recOutputValue, &V::setRecOutput, "audio samples are being recorded")
        .field("renderPanorama", &V::renderPanorama, "the unwrap object")
        .field("camCaptureComponent", &V::camCaptureComponent, "FramePipeRecorder", "recorder on the panorama camera")
        .field("camLL", &V::camLL, "Camera")
        .field("camRL", &V::camRL, "Camera")
        .field("camTL", &V::camTL, "Camera")
        .field("camBL", &V::camBL, "Camera")
        .field("camFL", &V::camFL, "Camera")
        .field("camDL", &V::camDL, "Camera")
        .field("camLR", &V::camLR, "Camera")
        .field("camRR", &V::camRR, "Camera")
        .field("camTR", &V::camTR, "Camera")
        .field("camBR", &V::camBR, "Camera")
        .field("camFR", &V::camFR, "Camera")
        .field("camDR", &V::camDR, "Camera")
        .field("camTLX", &V::camTLX, "Camera")
        .field("camTRX", &V::camTRX, "Camera")
        .field("camDLX", &V::camDLX, "Camera")
        .field("camDRX", &V::camDRX, "Camera");
}

}  // namespace

void VRCapture::registerType(TypeBuilder<VRCapture>& t) {
    t.summary("renders the scene around its camera into equirectangular panoramas: stills, sequences or real time");
    registerSettings(t);
    registerStatus(t);
}

// The run state exists from construction on, so selectFiles() can be called before the start and
// hooks need not test run_ for null.
VRCapture::VRCapture() : run_(std::make_unique<CaptureRun>()) {}
// Defined here because destroying the unique_ptr needs the complete CaptureRun type.
VRCapture::~VRCapture() = default;

std::string outputFolder(bool customPath, const std::string& customPathFolder, const std::string& folder) {
    if (customPath) {
        // No separator is put between parent and folder: "/data/" and "Shots" give "/data/Shots/",
        // while "/data" gives "/dataShots/". The slash at the end is relied on wherever file names
        // are appended to the result.
        std::string joined = customPathFolder + folder + "/";
        return std::filesystem::path(joined).is_absolute() ? joined : halocast::fullPath(joined);
    }
    return halocast::fullPath(folder + "/");
}

// Uses the three settings as they stand now; changing one later has no effect on fullPath until
// this runs again.
void VRCapture::computeFullPath() { fullPath = outputFolder(customPath, customPathFolder, Folder); }

// Counts from 0 in the frame in which onStart() stored StartFrame.
long VRCapture::frameIndex() const { return engine().time().frameCount() - StartFrame; }

// Returns the first fault found as a complete message, or nullopt when there is none. The order
// matters: later tests count on the ranges established by earlier ones.
std::optional<std::string> VRCapture::checkPanoramaSettings() const {
    const int maxSide = engine().renderBackend().maxTextureSize();
    const std::string who = "VRCapture on '" + object().path() + "': ";
    // Yields nothing for a side within 1 to maxSide, otherwise the finished message, so each
    // caller can return it unchanged.
    auto side = [&](const char* field, int value, const char* what) -> std::optional<std::string> {
        if (value >= 1 && value <= maxSide) return std::nullopt;
        return who + field + " is " + std::to_string(value) + ": the panorama " + what + " must be 1 to " +
               std::to_string(maxSide) + " pixels (the GPU's texture limit); the capture does not start";
    };
    if (auto e = side("resolution", resolution, "width")) return e;
    if (auto e = side("resolutionH", resolutionH, "height")) return e;
    // A height of 1 passes the general test above but cannot be divided between two eyes.
    if (panoramaType == VRModeList::EquidistantStereo && resolutionH < 2)
        return who + "resolutionH is " + std::to_string(resolutionH) +
               ": a top/bottom stereo panorama needs at least 2 rows, one per eye; the capture does not start";
    if (panoramaType == VRModeList::EquidistantStereoSBS && resolution < 2)
        return who + "resolution is " + std::to_string(resolution) +
               ": a side-by-side stereo panorama needs at least 2 columns, one per eye; the capture does not start";
    // The division comes first and drops the remainder: resolution 2050 with quality 8 gives 2050
    // / 32 = 64 and a face of 512 pixels. The product is 64 bits wide because renderQuality has
    // not been range-checked yet and could overflow an int.
    const std::int64_t face = std::int64_t(renderQuality) * (resolution / 32);
    if (renderQuality < kMinRenderQuality || renderQuality > kMaxRenderQuality)
        return who + "renderQuality is " + std::to_string(renderQuality) + ": it must be " +
               std::to_string(kMinRenderQuality) + " to " + std::to_string(kMaxRenderQuality) +
               " (a face is renderQuality x (resolution / 32) pixels); the capture does not start";
    // With renderQuality now known to be in range, a result of 0 can only come from the division:
    // 31 / 32 is 0.
    if (face < 1)
        return who + "resolution is " + std::to_string(resolution) +
               ": a face is renderQuality x (resolution / 32) pixels, which comes out 0; use a resolution of at "
               "least 32; the capture does not start";
    if (face > maxSide)
        return who + "renderQuality is " + std::to_string(renderQuality) + ": a face would be " + std::to_string(face) +
               " pixels, beyond the GPU's texture limit of " + std::to_string(maxSide) + "; the capture does not start";
    // steps matters to the scanline readback alone, so a bad value is let through while hQ is off
    // or the layout is mono.
    if (hQ && isStereo() && steps < 1)
        return who + "steps is " + std::to_string(steps) +
               ": the high-quality readback (hQ) needs at least 1 pass; the capture does not start";
    if (captureType == VRCaptureList::AnimationCapture && FPS < 1)
        return who + "FPS is " + std::to_string(FPS) +
               ": an animation capture needs at least 1 frame per second; the capture does not start";
    return std::nullopt;
}

// ---- Hooks ---------------------------------------------------------------------------

void VRCapture::onStart() {
    Engine& e = engine();
    // An absent or zero preference switches playback off and lets the normal capture below go
    // ahead, even if the scene has playPanorama set.
    if (e.prefs().getInt("VRPlayer", 0) == 0) {
        playPanorama = false;
    } else if (playPanorama) {
        // The folder is needed before the player starts. This path returns early, so StartFrame
        // stays unset and none of the checks or adjustments below are made.
        computeFullPath();
        mode_ = playerMode();
        mode_->start();
        // Tested after start(), because the panorama camera may be built there.
        if (recordRT && panoramaCam) configureRecorder();
        return;
    }
    // The high-quality readback exists for stereo only. Turning it off in the setting itself
    // spares later code from testing the layout again.
    if (panoramaType == VRModeList::EquidistantMono) hQ = false;
    computeFullPath();
    warnAboutClearPassword();
    // The engine layer never pauses a run that loses focus, so there is no
    // run-in-background switch to turn on.
    StartFrame = int(e.time().frameCount());
    // Chosen before the settings are checked, so that a refused capture still has a mode. Without
    // one, runState() would go on answering Working for an enabled component.
    mode_ = chooseMode();
    // The one case left out is a real-time panorama without an audio pass, which is exactly when
    // chooseMode() returns RealTimeCapture. A change to the order there has to be carried over to
    // this condition.
    if (captureType != VRCaptureList::HalocastRT || captureAudio || panoramaType == VRModeList::VideoCapture) {
        if (auto fault = checkOutputSettings()) {
            e.log().error(*fault);
            // Records that the mode exists but start() was never called on it.
            run_->notStarted = true;
            return;
        }
    }
    if (disableTracking)
        if (Camera* c = object().getComponent<Camera>()) c->stereoTargetEye = StereoTargetEye::None;
    // Placed after the checks, so a capture that is refused leaves the listener's volume as it
    // was.
    if (mute)
        if (AudioListener* listener = AudioListener::active(e)) listener->volume = 0.0f;
    // Has to be settled before start(), since the face textures take their depth bits from it.
    depthBufferSize = depth ? 24 : 0;
    mode_->start();
    if (recordRT && panoramaCam) configureRecorder();
}

// The order decides when several settings apply. A still image wins over captureAudio, and
// captureAudio wins over the direct video and real-time modes: HalocastRT with captureAudio on
// runs the audio pass and renders no panorama.
std::unique_ptr<CaptureMode> VRCapture::chooseMode() {
    if (captureType == VRCaptureList::StillImage) return std::make_unique<StillCapture>(*this);
    if (captureAudio) return std::make_unique<AudioPassCapture>(*this);
    if (panoramaType == VRModeList::VideoCapture) return std::make_unique<DirectVideoCapture>(*this);
    if (captureType == VRCaptureList::HalocastRT) return std::make_unique<RealTimeCapture>(*this);
    return std::make_unique<SequenceCapture>(*this);
}

std::unique_ptr<CaptureMode> VRCapture::playerMode() {
    if (const SuppliedModes* supplied = suppliedModes(engine().types()); supplied && supplied->player)
        return supplied->player(*this);
    engine().log().error("VRCapture on '" + object().path() +
                         "': playPanorama is set and the preference VRPlayer is not 0, but this program has no "
                         "player mode; the capture does not start");
    run_->notStarted = true;
    return std::make_unique<NoPlayerMode>(*this);
}

void VRCapture::onUpdate() {
    // Null until onStart() or encodeSequence() has set a mode, as on a component that is disabled.
    if (mode_) mode_->update();
}

void VRCapture::onLateUpdate() {
    // The index starts at 0, so in the third frame it is 2 and three frames have run.
    if (mode_) run_->framesRun = frameIndex() + 1;
    // Both conditions are needed: the recorder must be looked at before its encoder is known to
    // the watcher, and runs have to be followed after the recorder is gone. Polling precedes the
    // mode's late update, so the mode sees runs that ended in this same frame.
    if (camCaptureComponent || run_->tools.watching()) watchToolRuns();
    if (mode_) mode_->lateUpdate();
}

void VRCapture::onDestroy() {
    // Playback is asked for one run at a time: with the preference back at 0, the next start
    // captures again. This happens even when no mode was set.
    engine().prefs().setInt("VRPlayer", 0);
    // What the capture built belongs to it and goes with it: the unwrap object is a root
    // of the scene and would otherwise outlive the camera it shows. (The face camera
    // copies carry a copy of this component that never starts; they own nothing.)
    if (!mode_) return;
    // The engine's audio thread has let go of this component by now (the engine takes it
    // out of the filter hooks before onDestroy); what was recorded stays a valid WAV file.
    mode_->stop();
    // Must come after stop(), because the mode works with the cameras and textures that go here.
    releaseRigAndFaces();
}

void VRCapture::interrupt() {
    // Ends the work but keeps the rig and textures, which stay until onDestroy().
    if (mode_) mode_->stop();
}

// Before its start an enabled component counts as Working, so that a caller asking early does not
// take the capture for finished.
RunState VRCapture::runState() const {
    // One that never starts (disabled, or a copy on a face camera) takes no part.
    if (!mode_) return enabled ? RunState::Working : RunState::Idle;
    return mode_->runState();
}

void VRCapture::selectFiles(const FileSelection& selection) { run_->selection = selection; }

// Encodes frames that already exist in a folder and bypasses onStart(), so neither the mode choice
// nor the checks there take place.
void VRCapture::encodeSequence(const std::string& folder) {
    auto sequence = std::make_unique<SequenceCapture>(*this);
    // join() is called through the concrete type, so a reference is taken before the pointer moves
    // into mode_. Moving a unique_ptr leaves the object where it is and the reference stays valid.
    // mode_ is set first, so the state can be asked for while join() works.
    SequenceCapture& joining = *sequence;
    mode_ = std::move(sequence);
    joining.join(folder);
}

// ---- Levelling and clean-up ----------------------------------------------------------

void VRCapture::levelWithHorizon() {
    // Keeps the heading and drops pitch and roll: angles of (20, 90, 5) become (0, 90, 0).
    const Vec3 angles = transform().eulerAngles();
    transform().setEulerAngles({0.0f, angles.y, 0.0f});
}

void VRCapture::releaseRigAndFaces() {
    Engine& e = engine();
    e.destroy(renderPanorama);
    e.destroy(panoramaCam);
    e.destroy(rig);
    // Each slot holds a pointer to a member of this class, so the call clears the member itself. A
    // slot that is already empty is skipped, which lets this run after a still and again in
    // onDestroy().
    for (const FaceSlot& s : faceSlots()) releaseTexture(this->*s.texture);
    releaseTexture(rt);
    run_->preview.reset();
}

void VRCapture::releaseStillResources() {
    releaseRigAndFaces();
    // The materials hold shared pointers, so a texture left bound would stay alive after the
    // resets below.
    unbind(screenShot);
    unbind(screenShotHQ);
    // A weak reference: if that texture is already gone, lock() gives null and unbind() returns at
    // once.
    unbind(run_->hqMainBound.lock());
    screenShot.reset();
    screenShotHQ.reset();
    // Free the GPU memory of what went back to the pool; the next still makes new ones.
    texturePool().releaseFree();
    // Puts back the field of view saved before the rig was built, so the next still starts from
    // the camera's own value and not from the one used for the faces.
    if (cam)
        if (Camera* c = cam->getComponent<Camera>()) c->fieldOfView = restoreFOV;
}

void VRCapture::releaseTexture(std::shared_ptr<RenderTexture>& texture) {
    if (!texture) return;
    // Unbinding comes before the return to the pool. Once there, the texture can be handed out
    // again, and a material still bound to it would show someone else's image.
    unbind(texture);
    texturePool().releaseTemporary(texture);
    texture.reset();
}

void VRCapture::unbind(const std::shared_ptr<Texture>& texture) {
    // A destroyed texture no longer shows through the shared materials.
    if (!texture) return;
    // Clears a property only if it holds this very texture, compared by pointer; one that has
    // since been bound to something else keeps it. Materials that are not set are passed over.
    auto unbindFrom = [&](Material* m) {
        if (!m) return;
        for (const char* name : kFaceProperties) {
            // The type is tested before std::get, which would throw for a property holding another
            // kind of value.
            const ShaderValue* v = m->find(name);
            if (v && std::holds_alternative<std::shared_ptr<Texture>>(*v) &&
                std::get<std::shared_ptr<Texture>>(*v) == texture)
                m->setTexture(name, nullptr);
        }
    };
    for (const FaceMaterial& f : faceMaterials()) unbindFrom((this->*f.material).get());
    // The high-quality material is not in the face material list and needs its own pass.
    unbindFrom(HQMat.get());
}

TexturePool& VRCapture::texturePool() { return engine().texturePool(); }

// Start hook, recordRT with a panorama camera (see VRCapture.h): the recorder on panoramaCam
// (added there when the unwrap template carries none) records the panorama camera's view
// at resolution x resolutionH and FPS for videoLenght seconds of game time, into
// fullPath + Folder + "_recorder.mp4" through the tool directory's ffmpeg.
void VRCapture::configureRecorder() {
    SceneObject& pan = panoramaCam.require("panoramaCam (the panorama camera)");
    FramePipeRecorder* recorder = pan.getComponent<FramePipeRecorder>();
    if (!recorder) recorder = &pan.addComponent<FramePipeRecorder>();
    // This handle is what onLateUpdate() tests and watchToolRuns() passes on, so the recorder's
    // encoder run is followed from the next late update.
    camCaptureComponent = Handle<Component>(recorder->shared_from_this());
    // Set explicitly, as a recorder that came with the template may be switched off.
    recorder->enabled = true;
    recorder->setResolution = true;
    recorder->width = resolution;
    recorder->height = resolutionH;
    recorder->frameRate = FPS;
    // The length is in seconds: 10 at 25 FPS makes 250 frames.
    recorder->recordingLength = float(videoLenght);
    // The suffix keeps the recording apart from the encoded sequence in the same folder, for
    // instance Shots_recorder.mp4 beside Shots_360.mp4.
    recorder->outputFile = fullPath + Folder + "_recorder.mp4";
    // The same program path that runEncoder() builds, so both kinds of video come from one ffmpeg.
    recorder->encoder = toolDirectory(engine().dataDir()) + "ffmpeg";
}

}  // namespace halocast
