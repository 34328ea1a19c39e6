#pragma once
// VRCapture: the panorama capture tool, a component on the scene camera to be captured
// (the main camera).
//
// One record holds everything the tool knows: the settings the scene stores, the status
// the capture writes back, and the objects, textures and materials a capture creates.
// Its member functions are defined in the folder that owns each concern:
//   capture/VRCapture.cpp       record, field table, output folder rule, the driver hooks
//                               (start, frame update, late frame update, destroy), the
//                               still-capture cycle, the Escape abort, horizon levelling;
//   capture/ToolRuns.cpp        the metadata, encoder and folder runs, watchToolRuns();
//   capture/Progress.cpp        CounterPost(), the completion steps, report() and the GUI
//                               preview;
//   capture/CompletionMail.cpp  SendEmail() and the notice it sends;
//   render/Rig.cpp              PreparePano() and the stereo re-aiming;
//   render/FaceCompositing.cpp  RenderPano();
//   render/PanoramaReadback.cpp GetScreenshot(), GetScreenshotHQ(), FlipTexture();
//   output/PanoramaFiles.cpp    RenderHalocast(), SaveScreenshot(), the save routines and
//                               checkOutputSettings();
//   output/AudioRecorder.cpp    the audio pass: its start, the audio filter hook that
//                               records the WAV file, WriteHeader();
//   output/VideoFrames.cpp, capture/PlayerMode.cpp,
//                               modes that are not built yet (each logs one line).
//
// Ownership: the rig, the unwrap object, the face and readback textures belong to the
// component; a still tears them down after each picture, the Escape abort destroys only
// the rig, the unwrap object and the panorama camera, and an animation or real-time
// capture keeps them for the component's life. Materials come from the resource store,
// are shared and are never destroyed. Thread: main thread only, apart from the audio
// filter hook of the audio pass (onAudioFilter), which runs on the engine's audio thread
// and shares only recOutput (atomic) and the WAV file (fileStream, locked) with it.
//
// Settings are checked once, where a capture would start (the start hook, a still's key
// press): a panorama size of 0, a negative one, one beyond the GPU's texture limit, a
// renderQuality outside 1..16, or a face size that comes out below one pixel gives one
// error line naming the field, and that capture does not start. The names of what a
// capture writes are checked at the start hook in the same way (checkOutputSettings()),
// for every capture that writes files (all but HalocastRT).

#include "capture/CaptureReport.h"
#include "output/WavRecording.h"
#include "platform/gpu/RenderTexture.h"
#include "platform/image/Image.h"
#include "platform/input/Key.h"
#include "platform/loop/Routine.h"
#include "platform/loop/TexturePool.h"
#include "platform/os/Mail.h"
#include "platform/scene/Component.h"
#include "platform/scene/TypeRegistry.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halocast {

class Camera;
class Log;
class Material;
class Texture;
class Texture2D;
struct PixelRect;

// Panorama layout (`panoramaType`).
enum class VRModeList : int {
    EquidistantStereo = 0,     // both eyes, one above the other ("_360_TB")
    EquidistantStereoSBS = 1,  // both eyes side by side ("_360_SBS")
    EquidistantMono = 2,       // one eye ("_360")
    VideoCapture = 3,          // the main camera's flat view as a video sequence
};

// What a capture produces (`captureType`).
enum class VRCaptureList : int {
    AnimationCapture = 0,  // a numbered image sequence at FPS
    StillImage = 1,        // one file per press of the capture key
    HalocastRT = 2,        // rig and unwrap every frame, panorama kept in textures, no files
};

// Coverage (`captureAngle`).
enum class VRCaptureAngle : int {
    _360 = 0,  // full sphere
    _180 = 1,  // front half: no Back faces
};

// File format (`ImageFormatType`).
enum class VRFormatList : int {
    JPG = 0,       // at jpgQuality
    PNG = 1,
    EXR_HDRI = 2,  // half-float EXR; half-float textures throughout
    Direct = 3,    // read back, but no file is written
};

class VRCapture : public Component {
public:
    // ---- Settings (stored with the scene) --------------------------------------------
    VRCaptureList captureType = VRCaptureList::AnimationCapture;
    VRModeList panoramaType = VRModeList::EquidistantMono;
    VRCaptureAngle captureAngle = VRCaptureAngle::_360;
    VRFormatList ImageFormatType = VRFormatList::JPG;
    Key captureKey = Key::Space;
    int FPS = 25;
    int NumberOfFramesToRender = 100;  // exclusive upper bound of the frame index
    int renderFromFrame = 1;           // frame indices up to and including this are not written
    int resolution = 2048;             // panorama width, pixels
    int resolutionH = 2048;            // panorama height, pixels
    int renderQuality = 16;            // a face is renderQuality * (resolution / 32) pixels square
    bool hQ = false;
    int steps = 10;
    float smoothing = 1.0f;
    bool useAlpha = false;
    bool depth = true;
    float IPDistance = 0.066f;
    float EnvironmentDistance = 2.0f;
    bool alignPanoramaWithHorizont = true;
    bool disableTracking = true;
    std::string Folder = "VR_Sequence";
    bool customPath = false;
    std::string customPathFolder = "C:/";
    std::string _prefix = "img";
    int jpgQuality = 100;
    bool openDestinationFolder = true;
    bool encodeToMp4 = true;
    int Mp4Bitrate = 20000;  // kbit/s
    bool mailme = false;
    std::string _mailto = "recipient@example.com";
    std::string _mailfrom = "sender@example.com";
    std::string _pass;  // SMTP password: a secret field, never shown or logged
    bool captureAudio = false;
    float volume = 1.0f;
    bool mute = true;
    bool ambisonics = false;
    bool recordRT = false;
    int videoLenght = 1;  // seconds handed to the frame-pipe recorder
    bool playPanorama = false;

    // ---- Status (written by the capture, shown with the settings) ---------------------
    std::string fullPath;  // output folder, absolute, ends in '/'
    int StartFrame = 0;    // engine frame counter at the start hook
    int step = 0;          // still-capture cycle: 0 idle, 1 prepare, 2 capture, 3 clean-up
    std::string sequenceLength;
    std::string RenderInfo = " ";
    std::string formatString;  // extension of the last frame + one double quote
    float restoreFOV = 0.0f;
    int depthBufferSize = 0;
    std::uint16_t achannels = 0;
    bool ambisonicsSupportTest = false;
    int bufferSize = 0;
    int numBuffers = 0;
    // recOutput is shared with the audio thread; see recOutputValue()/setRecOutput().
    Handle<SceneObject> renderPanorama;       // the unwrap object
    Handle<Component> camCaptureComponent;    // the frame-pipe recorder on the panorama camera
    Handle<Camera> camLL, camRL, camTL, camBL, camFL, camDL;
    Handle<Camera> camLR, camRR, camTR, camBR, camFR, camDR;
    Handle<Camera> camTLX, camTRX, camDLX, camDRX;

    // ---- Run-time state (not stored; the capture's Parts read and write it) -----------
    bool waitRenderFinish = false;
    std::string timestamp;  // "" for sequences; tick count + "Screenshot" for stills
    float remainingTime = 0.0f;
    int minutesRemain = 0, secondsRemain = 0;
    int qualityTemp = 0;  // face texture side, pixels
    PixelFormat texFormat = PixelFormat::RGB8;
    RenderTextureFormat renderTexFormat = RenderTextureFormat::ARGB32;
    int outputRate = 48000;
    int headerSize = 44;
    // The WAV file of the audio pass (output/WavRecording.h: its own lock covers an
    // appended block and the header).
    WavRecording fileStream;
    std::vector<Vec4> EXRArray;

    Handle<SceneObject> cam;  // the main camera's object (this component's own)
    Handle<SceneObject> rig;
    Handle<SceneObject> panoramaCam;
    Handle<SceneObject> camll, camrl, camfl, camtl, cambl, camdl;  // direction nodes
    Handle<SceneObject> cloneCamLL, cloneCamRL, cloneCamTL, cloneCamBL, cloneCamFL, cloneCamDL;
    Handle<SceneObject> cloneCamLR, cloneCamRR, cloneCamTR, cloneCamBR, cloneCamFR, cloneCamDR;
    Handle<SceneObject> cloneCamTLX, cloneCamTRX, cloneCamDLX, cloneCamDRX;
    std::shared_ptr<RenderTexture> llTex, rlTex, tlTex, blTex, flTex, dlTex;
    std::shared_ptr<RenderTexture> lrTex, rrTex, trTex, brTex, frTex, drTex;
    std::shared_ptr<RenderTexture> tlxTex, trxTex, dlxTex, drxTex;
    std::shared_ptr<Material> LL, RL, TL, BL, FL, DL, LR, RR, TR, BR, FR, DR;
    std::shared_ptr<Material> HQMat;
    std::shared_ptr<RenderTexture> rt;
    std::shared_ptr<Texture2D> screenShot, screenShotHQ;
    std::shared_ptr<Material> VRAA;
    std::shared_ptr<RenderTexture> unfilteredRt;
    Handle<SceneObject> vrPlayer, videoObject;
    std::shared_ptr<Material> videoMat;

    VRCapture();
    ~VRCapture() override;

    // ---- Engine hooks (capture/VRCapture.cpp) ------------------------------------------
    void onStart() override;
    void onUpdate() override;
    void onLateUpdate() override;
    // Side of the square at the display's top-left that the GUI preview is fitted into, in
    // display pixels.
    static constexpr int kPreviewSide = 300;
    void onGui() override;  // capture/Progress.cpp
    void onDestroy() override;
    // Finished: a still capture is idle with no scripted key press to come, an
    // animation sequence is complete, or the capture was aborted. Failed: the capture
    // could not start (its settings, its set-up, or a mode not built yet), or a still of
    // the run could not be taken. Working while
    // a capture runs. Endless for HalocastRT.
    RunState runState() const override;

    bool recOutputValue() const { return recOutput_.load(); }
    void setRecOutput(bool on) { recOutput_.store(on); }

    // The frame index: the engine's frame counter minus StartFrame (0 in the start hook's
    // frame). Image files carry the number frameIndex() - 1.
    long frameIndex() const;
    bool isStereo() const {
        return panoramaType == VRModeList::EquidistantStereo || panoramaType == VRModeList::EquidistantStereoSBS;
    }

    // The first settings fault that keeps a panorama capture from starting, as one line
    // naming the field ("VRCapture.resolution is 0: ..."), or nullopt when it can start.
    std::optional<std::string> checkPanoramaSettings() const;

    // The range of renderQuality (the editor's slider) and of jpgQuality (the encoder's
    // scale); scene files and --set are held to them too (the field table's ranges).
    static constexpr int kMinRenderQuality = 1, kMaxRenderQuality = 16;
    static constexpr int kMinJpgQuality = 1, kMaxJpgQuality = 100;

    // The first fault in what a capture that writes files would write, as one line naming
    // the field, or nullopt. Needs fullPath (the start hook computes it first). Every file
    // of a capture lies directly in fullPath, so:
    //  - Folder must be one file name (not empty, not "." or "..", no '/', no NUL), short
    //    enough that the names made from it (Folder + "_360_SBS.mp4", the longest) fit the
    //    file system's name length;
    //  - _prefix, formatted as file names format it ("{0}" is Folder, "{1}" the frame
    //    number), must format without error and may be empty, but is otherwise a part of
    //    one file name ('/', NUL, "." and ".." are refused), and the longest frame or
    //    still name made with it must fit the name length;
    //  - customPathFolder (with customPath) is the user's to choose, but must not hold a
    //    NUL, which would cut the path short;
    //  - jpgQuality must be 1..100 for JPG files, and Mp4Bitrate at least 1 for the
    //    sequences the encoder runs on.
    // A brace that comes from Folder or customPathFolder is a plain character.
    std::optional<std::string> checkOutputSettings() const;

    // ---- Rig and faces (render/) -------------------------------------------------------
    // Builds the rig of face cameras under the main camera and the unwrap object; fixes
    // texFormat, renderTexFormat and qualityTemp. Throws (missing template, direction
    // node, camera or HalocastInterface) with what was built so far left in place.
    void PreparePano();
    // Aims every camera of a stereo rig at its node's convergence point (frame update).
    void reAimStereoCameras();
    // Allocates screenShot(HQ) and the face textures, makes them the face cameras'
    // targets, binds them to the shared face materials, and (files only) sets the capture
    // frame rate and creates fullPath. Needs PreparePano() first.
    void RenderPano();
    // Renders the unwrap object with the panorama camera (once, or once per eye) and
    // reads it into screenShot; returns screenShot. `eye` true places the eye quads.
    std::shared_ptr<Texture2D> GetScreenshot(bool eye);
    // The scanline mode: `steps` passes of the whole rig over a quarter turn, combined by
    // HQMat into screenShotHQ; the main camera ends where it began. Returns screenShotHQ.
    std::shared_ptr<Texture2D> GetScreenshotHQ(bool eye);

    // ---- Image files (output/PanoramaFiles.cpp) ----------------------------------------
    // Writes this frame when its index lies in the window renderFromFrame < k <
    // NumberOfFramesToRender (and k >= 1); nothing for HalocastRT.
    void RenderHalocast();
    void RenderStaticHalocast();
    // Reads back, names the file, sets formatString and starts the save routine.
    void SaveScreenshot();

    // ---- Progress and completion (capture/Progress.cpp) --------------------------------
    // Every late frame update of an animation capture, after the frame went to the
    // writer: sequenceLength, the remaining-time estimate and the preview's progress while
    // the frame index is below NumberOfFramesToRender; in the frame where it equals it,
    // the completion steps once (folder run, encoder run, mail, the elapsed time). Each
    // step runs and reports on its own: one that fails logs one error line, is listed in
    // report().failures, and the steps after it still run.
    void CounterPost();
    // Sends the completion notice (capture/CompletionMail.cpp) to the SMTP server of the
    // preferences SMTPHost, SMTPPort (587) and SMTPCAFile (PEM; empty: the system's trust
    // store), logging in as _mailfrom with _pass, or when _pass is empty with the password
    // protected storage holds for _mailfrom (SecretStore). Returns once the server took the
    // mail, after logging "Mail sent"; throws MailError or SecretError otherwise.
    void SendEmail();
    // The completion notice: subject and body from the record, recipients from _mailto.
    MailMessage completionMessage() const;

    // ---- What the capture did (read by the command line) -------------------------------
    // Reads the progress of the encoder runs and notices the ones that ended; one that
    // exited non-zero, or was ended by a signal, logs one error line naming the program,
    // its status and its log file, followed by the log's last lines, and is listed in
    // report().failures. A panorama video whose run exited with status 0 gets its
    // spherical metadata here, in place (platform/video/SphericalVideo.h), on the main
    // thread: about 0.1-0.25 s for a default 100-frame sequence (bench/video_bench.cpp,
    // mostly the flush to disk); when that fails, the video stays as the
    // encoder wrote it, one error line says why, and "spherical metadata not written" is
    // listed. Never waits for a run. Called in every late frame update, and by the
    // command line while it waits for the runs after the last frame.
    void watchToolRuns();
    // The run is being interrupted: the encoder runs still going are about to be ended.
    // Each one that then ends without success is no failure of its own: no error line,
    // and its partial video is removed (the summary says no video was made).
    void stopToolRuns();
    bool encodersRunning() const;
    const std::vector<EncoderRun>& encoderRuns() const { return encoderRuns_; }
    CaptureReport report() const;

    // ---- Tool runs (capture/ToolRuns.cpp) ----------------------------------------------
    // Tags the still written one frame earlier as an equirectangular panorama, a mono one
    // also with the photo-sphere set (photoSphere() in ToolRuns.h): runs the
    // tool directory's exiftool on the file the still really wrote (JPG or PNG) and waits;
    // its standard output goes to the log, its error output to exiftool.log in the output
    // folder. An EXR or Direct still, or one whose file was not written, gets no run. A
    // tool that cannot start or exits non-zero is one error line and a listed failure;
    // nothing is thrown.
    void runMetadataTool();
    // Starts the encoder on the finished sequence (tracked, not waited for): its messages go
    // to a log file beside the video (the video's name with ".log" for ".mp4"), its
    // progress report to watchToolRuns(). `withLayout` logs the tool directory and adds the
    // layout suffix (animation variant); the direct video variant has neither. Throws
    // ProcessError when the program cannot start, and std::runtime_error when no frame
    // file was written (nothing to encode; nothing is started).
    void runEncoder(bool withLayout);
    // Opens fullPath in the desktop's file browser (not waited for).
    void openOutputFolder();

    // ---- Modes that are not built yet (each logs one line and does nothing else) -------
    void playerSetUp();
    void playerFrameStep();
    void VideoRenderPrepare();
    void RenderVideo();
    // ---- Audio pass (output/AudioRecorder.cpp) -----------------------------------------
    // Start of the audio pass: ambisonicsSupportTest and achannels from the speaker mode
    // (the engine's delivered channel count for a mode that names none), the "channels"
    // line, outputRate, bufferSize, numBuffers, the listener's volume, the folder, the
    // WAV file, recOutput and "rec start". A file that cannot be made is one error line,
    // and nothing is recorded.
    void beginAudioPass();
    // AUDIO THREAD. While recOutput is set: the four-channel matrix in place when both
    // ambisonics and ambisonicsSupportTest are set, then ConvertAndWrite(). A block
    // that arrives after the stop is left alone and not written.
    void onAudioFilter(std::span<float> data, int channels) override;
    // Completes and closes the WAV file (the 44-byte header over the placeholder).
    // recOutput must already be clear. Does nothing when no file is open.
    void WriteHeader();
    // Hands resolution, FPS and videoLenght to the frame-pipe recorder on panoramaCam.
    void configureRecorder();

    // The pool that face and readback textures come from: the engine's.
    TexturePool& texturePool();

    static void registerType(TypeBuilder<VRCapture>& t);
    static const EnumNames& modeNames();
    static const EnumNames& captureNames();
    static const EnumNames& angleNames();
    static const EnumNames& formatNames();

    // Save routines, started by SaveScreenshot(). Contract: the pixels of SShot are copied
    // when the routine starts and encoded on a worker thread from then on; in the next
    // frame's routine pass (before that frame's late frame update) the routine waits for
    // the encode and writes the whole file at filePathd in one atomic replace. A failed
    // encode or write ends the routine with an error the engine logs, leaving no file.
    // A `tally` given counts the file as written (with `number`) or failed.
    static Routine SaveFileJPG(std::string filePathd, std::shared_ptr<Texture2D> SShot, int jpg,
                               std::shared_ptr<WriteTally> tally = {}, long number = 0);
    static Routine SaveFilePNG(std::string filePathd, std::shared_ptr<Texture2D> SShot,
                               std::shared_ptr<WriteTally> tally = {}, long number = 0);
    static Routine SaveFileEXRNew(std::string filePathd, std::shared_ptr<Texture2D> SShot,
                                  std::shared_ptr<WriteTally> tally = {}, long number = 0);

    // Vertically flipped RGBA half-float copy of `original`; the caller owns it.
    std::shared_ptr<Texture2D> FlipTexture(const Texture2D& original);

private:
    // What the start hook chose.
    enum class Kind { NotStarted, Player, Still, Audio, Video, Animation, RealTime };

    // RenderHalocast() and SaveScreenshot(); false when the file name could not be formed
    // (the error is logged, no file is written, and the capture goes on).
    bool renderFrame();
    bool saveFrame();
    void computeFullPath();
    void abortCapture();
    void levelWithHorizon();
    void stillCycle();
    void stillPrepare();
    void stillCapture();
    void stillCleanUp();
    // Destroys the unwrap object, the panorama camera and the rig, and returns the face
    // textures and the readback target to the pool.
    void releaseRigAndFaces();
    // A mode that is not built yet: one error line, "VRCapture on '<object>': <mode> is not
    // built yet; <effect>", and the capture does not start.
    void modeNotBuilt(const std::string& mode, const std::string& effect);
    void releaseStillResources();
    void releaseTexture(std::shared_ptr<RenderTexture>& texture);
    void unbind(const std::shared_ptr<Texture>& texture);
    // Copies the panorama just rendered into rt, before rt goes back to the pool, into
    // preview_, which the GUI pass draws.
    void keepPreview();
    void buildFaceCameras();

    // Runs one completion step; a failure is logged, listed as `failure` and swallowed so
    // that the next step runs.
    template <class Step>
    void completionStep(const char* failure, Step&& step);
    // The spherical metadata of a finished panorama video (see watchToolRuns()).
    void addSphericalMetadata(const EncoderRun& run);
    void warnAboutClearPassword();
    // Audio pass (output/AudioRecorder.cpp).
    bool StartWriting(const std::string& name);
    void ConvertAndWrite(std::span<const float> dataSource);
    // Clears recOutput and completes the file, if the pass still records (the end of the
    // pass, the Escape abort, the component's destruction).
    void stopRecording();

    Kind kind_ = Kind::NotStarted;
    bool aborted_ = false;
    bool notStarted_ = false;  // the settings or the mode kept the capture from starting
    bool sequenceDone_ = false;
    bool stillFailed_ = false;  // a still of this run could not be taken
    long framesRun_ = 0;        // frames whose late frame update ran
    int stillsTaken_ = 0;       // presses of the capture key that started a still
    std::string stillPath_;     // the file the last still is written to
    int stillWidth_ = 0, stillHeight_ = 0;  // its size in pixels
    std::shared_ptr<WriteTally> tally_ = std::make_shared<WriteTally>();
    std::vector<EncoderRun> encoderRuns_;
    std::vector<std::string> failures_;
    std::atomic<bool> recOutput_{false};
    // The log the audio thread reports to, set before recOutput is first set.
    Log* audioLog_ = nullptr;
    // The engine's cap on a frame's delta before the audio pass lifted it.
    double savedMaximumDelta_ = 1.0 / 3.0;
    // What the high-quality readback last bound to HQMat's _Main (it may since have been
    // replaced in screenShot), so that the clean-up of a still unbinds it too.
    std::weak_ptr<Texture> hqMainBound_;
    // The GUI preview: the last read-back panorama, fitted into the preview's square;
    // owned by the capture, never pooled.
    std::shared_ptr<RenderTexture> preview_;
};

// The output folder rule: with `customPath`, customPathFolder + Folder + "/" by plain
// concatenation; otherwise Folder + "/" made absolute against the working folder. A
// result that is still relative (a custom parent such as "C:/") is made absolute too,
// so the folder never depends on where a later call happens to run.
std::string outputFolder(bool customPath, const std::string& customPathFolder, const std::string& folder);

}  // namespace halocast
