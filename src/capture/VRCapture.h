#pragma once
// VRCapture: the panorama capture tool, a component on the scene camera to be captured
// (the main camera).
//
// One record holds everything the tool knows: the settings the scene stores, the status
// the capture writes back, and the objects, textures and materials a capture creates.
// The start hook chooses the kind of capture once, by the settings, as a mode object
// (capture/CaptureMode.h) that the other hooks forward to; each mode keeps its own state.
// What a run has done so far (its failures, its files, its tool runs) is shared by the
// mode and the record's operations (capture/CaptureRun.h). The operations are defined in
// the folder that owns each concern:
//   capture/VRCapture.cpp          record, field table, output folder rule, the hooks and
//                                  the choice of the mode, horizon levelling, the clean-up
//                                  of what a capture built, the frame-pipe recorder's set-up;
//   capture/StillCapture.cpp       the still mode and its four-step cycle;
//   capture/SequenceCapture.cpp    the animation sequence, with its parts (a selection of
//                                  its files, resume) and encodeSequence();
//   capture/RealTimeCapture.cpp    the real-time mode (HalocastRT);
//   capture/AudioPassCapture.cpp   the audio pass: its start, its end and its stop;
//   capture/DirectVideoCapture.cpp the direct video mode;
//   playback/PlayerMode.cpp        the player mode, which playback/ supplies to this
//                                  record (capture/SuppliedModes.h);
//   capture/ToolRuns.cpp           the metadata, encoder and folder runs, and the
//                                  tracked runs (watchToolRuns(), stopToolRuns(),
//                                  encodersRunning()), which capture/ToolRunWatcher.cpp
//                                  follows until they end;
//   capture/Progress.cpp           CounterPost(), the completion steps, report() and the
//                                  GUI preview;
//   capture/CompletionMail.cpp     SendEmail() and the notice it sends;
//   render/Rig.cpp                 PreparePano() and the stereo re-aiming;
//   render/FaceCompositing.cpp     RenderPano();
//   render/PanoramaReadback.cpp    GetScreenshot(), GetScreenshotHQ(), FlipTexture();
//   output/PanoramaFiles.cpp       RenderHalocast(), SaveScreenshot(), the save routines and
//                                  checkOutputSettings();
//   output/VideoFrames.cpp         VideoRenderPrepare(), RenderVideo() and the frame files
//                                  of the direct video;
//   output/AudioRecorder.cpp       beginAudioPass(), the audio filter hook that records the
//                                  WAV file, WriteHeader().
//
// Ownership: the rig, the unwrap object, the face and readback textures belong to the
// component; a still tears them down after each picture, the Escape abort destroys only
// the rig, the unwrap object and the panorama camera, and an animation or real-time
// capture keeps them for the component's life. Materials come from the resource store,
// are shared and are never destroyed. Thread: main thread only, apart from the audio
// filter hook of the audio pass (onAudioFilter), which runs on the engine's audio thread
// and shares only recOutput (atomic), the WAV file (fileStream, locked) and the log it
// reports to (set before recOutput is first set) with it.
//
// Settings are checked once, where a capture would start (the start hook, a still's key
// press): a panorama size of 0, a negative one, one beyond the GPU's texture limit, a
// renderQuality outside 1..16, a face size that comes out below one pixel, or a
// high-quality stereo capture with fewer than one pass (`steps`) gives one error line
// naming the field, and that capture does not start. The names of what a capture writes
// are checked at the start hook in the same way (checkOutputSettings()), for every
// capture that writes files (all but a HalocastRT panorama).
#include "capture/CaptureReport.h"
#include "output/WavRecording.h"
#include "platform/gpu/RenderTexture.h"
#include "platform/image/Image.h"
#include "platform/image/ImageCodec.h"
#include "platform/input/Key.h"
#include "platform/loop/Routine.h"
#include "platform/loop/TexturePool.h"
#include "platform/os/Mail.h"
#include "platform/scene/Component.h"
#include "platform/scene/TypeRegistry.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace halocast {

class Camera;
class CaptureMode;
struct CaptureRun;
class Material;
class SaveResources;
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
    JPG = 0,  // at jpgQuality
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
    // The spelling is the stored field name that scene files use.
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
    // Seconds handed to the frame-pipe recorder. The spelling is the stored field name
    // that scene files use.
    int videoLenght = 1;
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
    Handle<SceneObject> renderPanorama;     // the unwrap object
    Handle<Component> camCaptureComponent;  // the frame-pipe recorder on the panorama camera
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
    // The start hook chooses the mode (player mode, still, audio pass, direct video,
    // animation sequence or real time) by the settings, once; every hook after it forwards
    // to that mode.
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
    // could not start (its settings or its set-up), or a still of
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
    //  - NumberOfFramesToRender must not be negative for any capture but a still.
    // A brace that comes from Folder or customPathFolder is a plain character.
    std::optional<std::string> checkOutputSettings() const;
    // The same fault as the field it names (empty for a preference) and the reason,
    // without the capture's name: for a record, whose faults are named by JSON path.
    struct SettingFault {
        std::string field;
        std::string text;
    };
    std::optional<SettingFault> outputSettingsFault() const;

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
    // HQMat into screenShotHQ with the layout and heading of GetScreenshot's panorama,
    // each column seen from the eye offset perpendicular to its heading (to within half a
    // pass's turn); the main camera ends where it began. A 180-degree capture renders one
    // pass more, of the unturned rig, for the columns at its left edge. The passes after
    // the first render only the part of each face they can keep (the face cameras'
    // scissors, whole again when the call returns). Returns
    // screenShotHQ; throws when steps < 1. Any layout other than the two stereo ones gets
    // GetScreenshot(eye).
    std::shared_ptr<Texture2D> GetScreenshotHQ(bool eye);

    // ---- Image files (output/PanoramaFiles.cpp) ----------------------------------------
    // Writes this frame when its index lies in the window renderFromFrame < k <
    // NumberOfFramesToRender (and k >= 1) and the mode writes its file (a sequence in
    // parts writes only some); nothing for HalocastRT.
    void RenderHalocast();
    void RenderStaticHalocast();
    // Reads back (with hQ: takes the panorama readHighQualityAhead() read at the end of
    // the frame before), names the file, sets formatString and starts the save routine.
    void SaveScreenshot();

    // ---- Progress and completion (capture/Progress.cpp) --------------------------------
    // Every late frame update of an animation capture, after the frame went to the
    // writer: sequenceLength, the remaining-time estimate and the preview's progress while
    // the frame index is below NumberOfFramesToRender; in the frame where it equals it,
    // the completion steps once (folder run, encoder run, the elapsed time, and the mail
    // once the encoder has ended). Each
    // step runs and reports on its own: one that fails logs one error line, is listed in
    // report().failures, and the steps after it still run.
    void CounterPost();
    // Sends the completion notice (completionMessage(), capture/CompletionMail.cpp) to the
    // SMTP server of the preferences SMTPHost, SMTPPort (587) and SMTPCAFile (PEM; empty:
    // the system's trust store), logging in as _mailfrom with _pass, or when _pass is
    // empty with the password protected storage holds for _mailfrom (SecretStore).
    // Returns once the server took the mail, after logging "Mail sent"; throws MailError
    // or SecretError otherwise.
    void SendEmail();
    // The completion notice, from the record and what the run did (report()): recipients
    // from _mailto. A run without failures, whose videos were made, is "Halocast Rendered"
    // with the body "Congratulations, Halocast has finished rendering panorama named" +
    // Folder; otherwise "Halocast Rendering Failed", saying so. After a blank line, what
    // happened, a line each: the frames written and where, the video's path, frames,
    // length and rate (or that none was made or asked for), each failure, and the log of
    // an encoder run that failed.
    MailMessage completionMessage() const;

    // ---- Sequences in parts (the command line's --frame-range, --resume, encode) --------
    // Which files of an animation sequence this run writes, set before the start hook.
    // `first`/`last`: only the files with these numbers (and inside the frame window);
    // the run is complete once the last of them went to the writer, and the completion
    // steps are left to the run that joins the parts (encodeSequence()). `resume`: a file
    // already in place is kept, not written again (every file is written in one atomic
    // replace, so one that exists is whole), and counts for the video as if written.
    // With either, a frame whose faces no readback needs is not drawn (voteDrawing): the
    // scene logic still runs at the capture frame rate, and the frame before each
    // readback renders the faces, so file K has the same bytes whichever run wrote it.
    struct FileSelection {
        std::optional<long> first, last;
        bool resume = false;
    };
    void selectFiles(const FileSelection& selection);
    // An animation capture: the kind that writes a numbered sequence (by its settings).
    bool writesSequence() const {
        return captureType == VRCaptureList::AnimationCapture && !captureAudio &&
               panoramaType != VRModeList::VideoCapture && ImageFormatType != VRFormatList::Direct;
    }
    // The numbers of the sequence's files, first and last (the frame window of
    // RenderHalocast(): max(0, renderFromFrame) to NumberOfFramesToRender - 2); last <
    // first when the window holds none.
    std::pair<long, long> sequenceNumbers() const;
    // The path of the sequence's file `number` in `folder` (default fullPath); throws
    // FormatError when the name cannot be formed (a stray brace in _prefix).
    std::string sequenceFilePath(long number, const std::string& folder = {}) const;
    // What `folder` (default: the output folder by the settings) holds of the sequence,
    // from one listing of it: never a look-up per number, so that a sequence that
    // declares 10^8 frames is answered as fast as one of ten. A file counts when it is a
    // regular file that is not empty (not followed through a symbolic link); a name of
    // the sequence that holds anything else (a folder, a named pipe, a link, a device, an
    // empty file) is listed as unusable, and its number counts as missing. Throws
    // FileError when the folder exists but cannot be listed.
    struct SequenceFolder {
        struct NumberRun {
            long first = 0, last = 0;
        };
        std::vector<NumberRun> missing;  // ascending runs of the numbers without a usable file
        long missingCount = 0;
        std::vector<std::string> unusable;  // "img00003.jpg (empty)", by number
    };
    SequenceFolder listSequence(const std::string& folder = {}) const;
    // The completion steps of a sequence whose files earlier runs wrote, without running a
    // frame: checks that every file of the sequence is in the output folder (`folder`,
    // default: by the settings), then runs the encoder (always, with the WAV when
    // present), the spherical metadata once it exited (watchToolRuns()), and the mail
    // when mailme is set; no folder run. When files are missing, one error line names
    // them, "N of M frames are missing" is listed in report().failures, and nothing is
    // started. For a capture that has not started and will not (capture/SequenceCapture.cpp).
    void encodeSequence(const std::string& folder = {});

    // ---- What the capture did (read by the command line) -------------------------------
    // Reads the progress of the encoder runs and notices the ones that ended; one that
    // exited non-zero, or was ended by a signal, logs one error line naming the program,
    // its status and its log file, followed by the log's last lines, and is listed in
    // report().failures. A panorama video whose run exited with status 0 gets its
    // spherical metadata here, in place (platform/video/SphericalVideo.h), on the main
    // thread: about 0.1-0.25 s for a default 100-frame sequence (bench/video_bench.cpp,
    // mostly the flush to disk); when that fails, the video stays as the
    // encoder wrote it, one error line says why, and "spherical metadata not written" is
    // listed. The frame-pipe recorder's encoder run is followed the same way; a recording
    // whose encoder exited with status 0 gets the spherical metadata of what the panorama
    // camera shows (recordingLayout(), capture/ToolRuns.h). Never waits for a run. Called
    // in every late frame update, and by the command line while it waits for the runs
    // after the last frame. (capture/ToolRunWatcher.h holds the runs.)
    void watchToolRuns();
    // The run is being interrupted: the encoder runs still going are about to be ended.
    // Each one that then ends without success is no failure of its own: no error line,
    // and its partial video is removed (the summary says no video was made). The
    // recorder's encoder, stopped too, keeps what it recorded (a cut-short recording
    // holds the frames so far) and gets no metadata step.
    void stopToolRuns();
    bool encodersRunning() const;
    const std::vector<EncoderRun>& encoderRuns() const;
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
    // Starts the encoder on the finished sequence (tracked, not waited for): it writes a
    // hidden temporary beside the video, which watchToolRuns() tags and renames to the
    // video once the run has made every frame; its messages go to a log file beside the
    // video (the video's name with ".log" for ".mp4"), its progress report to
    // watchToolRuns(). `withLayout` adds the layout suffix (animation variant); the direct
    // video variant has none. The tool directory is logged when a run of frames ends in
    // it (not for `halocast encode`, which renders nothing). Throws
    // ProcessError when the program cannot start, and std::runtime_error when no frame
    // file was written (nothing to encode; nothing is started).
    void runEncoder(bool withLayout);
    // Opens fullPath in the desktop's file browser (not waited for).
    void openOutputFolder();

    // ---- Direct video (output/VideoFrames.cpp) ----------------------------------------
    // The render textures, the filter material, the folder and (animation capture) the
    // frame rate at start; then each late frame update has the end of its frame render,
    // filter, read back and write the files of NumberOfFramesToRender - 1 that are due
    // (file n shows the scene n / FPS seconds after the start: an animation capture's
    // frame k is file k, a real-time capture repeats or skips loop frames to keep that
    // timing), and once they are all written runs the folder and encoder runs once.
    void VideoRenderPrepare();
    void RenderVideo();
    // Reads this frame's view back and writes the files that are due by now (none, one,
    // or several of the same view), each at once; called at the end of the frame.
    void SaveScreenshotVideo();
    // Renders the main camera into unfilteredRt, filters it into rt through VRAA and reads
    // rt into screenShot; nullptr (and the error line) without a main camera.
    std::shared_ptr<Texture2D> GetVideoScreenshot();

    // ---- Frame-pipe recorder (capture/VRCapture.cpp) -----------------------------------
    // Start hook, recordRT with a panorama camera: the FramePipeRecorder on panoramaCam
    // (added when the unwrap template has none) is enabled and records resolution x
    // resolutionH at FPS for videoLenght seconds of game time into fullPath + Folder +
    // "_recorder.mp4" through the tool directory's ffmpeg. watchToolRuns() lists its
    // failure and its encoder's exit.
    void configureRecorder();

    // ---- Audio pass (output/AudioRecorder.cpp) -----------------------------------------
    // Start of the audio pass: ambisonicsSupportTest and achannels from the speaker mode
    // (the engine's delivered channel count for a mode that names none), the "channels"
    // line, outputRate, bufferSize, numBuffers, the listener's volume, the folder, the
    // WAV file, recOutput and "rec start". A file that cannot be made is one error line,
    // and nothing is recorded (the capture did not start).
    void beginAudioPass();
    // Opens the WAV file `name` with a placeholder header; false, with one error line,
    // when it cannot be made.
    bool StartWriting(const std::string& name);
    // AUDIO THREAD. While recOutput is set: the four-channel matrix in place when both
    // ambisonics and ambisonicsSupportTest are set, then ConvertAndWrite(). A block
    // that arrives after the stop is left alone and not written.
    void onAudioFilter(std::span<float> data, int channels) override;
    // Completes and closes the WAV file (the 44-byte header over the placeholder) and puts
    // it in place at `target` (default fullPath + "/" + Folder + ".wav"). recOutput must
    // already be clear. False when no file is open, or (with one error line) when the
    // file could not be completed.
    bool WriteHeader(const std::string& target = {});

    // ---- For the capture modes (capture/CaptureMode.h) ---------------------------------
    // What this run has done so far; the record owns it for its whole life.
    CaptureRun& run() { return *run_; }
    const CaptureRun& run() const { return *run_; }
    // Levels the main camera: its heading kept, pitch and roll 0 (the rig levels with it).
    void levelWithHorizon();
    // RenderHalocast(); false when the file name could not be formed (the error is
    // logged, no file is written, and the capture goes on).
    bool renderFrame();
    // Whether the late frame update of frame index k writes a file (number k - 1): the
    // frame window, and the mode's say (a sequence in parts writes only some).
    bool frameWritesFile(long k);
    // With hQ, when the next frame writes a file: the scanline mode reads this frame's
    // panorama at the end of the frame (after the late frame updates), for the next
    // frame's file. So file n of every mode shows the scene at n / FPS, as the standard
    // readback does with the faces rendered in frame n. The late frame update of a
    // sequence, and a still's first step, call it.
    void readHighQualityAhead();
    // Destroys the unwrap object, the panorama camera and the rig, and returns the face
    // textures and the readback target to the pool.
    void releaseRigAndFaces();
    // What a still built, after its picture: releaseRigAndFaces(), the readback textures
    // unbound and freed, and the main camera's field of view restored.
    void releaseStillResources();
    // The completion steps, each on its own (completionStep): `afterFrames` (the last
    // frame of this run) opens the folder when openDestinationFolder is set and encodes
    // when encodeToMp4 is; otherwise (encodeSequence()) no folder run, and the encoder
    // always runs. Then the mail when mailme is set (sendMailWhenDone()), and
    // (afterFrames) the elapsed time.
    void completionSteps(bool afterFrames);
    // The completion notice, once its outcome is known: when the completion asked for the
    // mail and every encoder run it started has ended (and its video got its metadata),
    // SendEmail() as a completion step; otherwise nothing yet. The completion steps and
    // watchToolRuns() call it, so the mail goes in the frame, or the command line's wait,
    // that notices the last run's end.
    void sendMailWhenDone();
    // Runs one completion step; a failure is logged, listed as `failure` and swallowed so
    // that the next step runs.
    void completionStep(const char* failure, const std::function<void()>& step);
    // The run stops before this capture ended (--frames, a signal): what its mode holds
    // open is completed now, as the component's destruction would do, so that report()
    // names it (the audio pass's WAV file).
    void interrupt();

    // The pool that face and readback textures come from: the engine's.
    TexturePool& texturePool();

    static void registerType(TypeBuilder<VRCapture>& t);
    static const EnumNames& modeNames();
    static const EnumNames& captureNames();
    static const EnumNames& angleNames();
    static const EnumNames& formatNames();

    // Save routines, started by SaveScreenshot(). Contract: the pixels of SShot are copied
    // when the routine starts, and a worker thread encodes them and writes the bytes to a
    // hidden temporary from then on; in the next frame's routine pass (before that frame's
    // late frame update) the routine waits for the worker and puts the whole file at
    // filePathd in place in one atomic replace (a rename). A failed encode or write ends
    // the routine with an error the engine logs, leaving no file.
    // A `tally` given counts the file as written (with `number`) or failed. With `saves`
    // (the capture's own), the copy reuses an earlier routine's buffer and the rename is
    // flushed to disk on a worker (output/SaveResources.h).
    static Routine SaveFileJPG(std::string filePathd, std::shared_ptr<Texture2D> SShot, int jpg,
                               std::shared_ptr<WriteTally> tally = {}, long number = 0,
                               std::shared_ptr<SaveResources> saves = {});
    static Routine SaveFilePNG(std::string filePathd, std::shared_ptr<Texture2D> SShot,
                               std::shared_ptr<WriteTally> tally = {}, long number = 0,
                               std::shared_ptr<SaveResources> saves = {});
    // EXR files are written with the compression `exr` (the preference exr.compression).
    static Routine SaveFileEXRNew(std::string filePathd, std::shared_ptr<Texture2D> SShot,
                                  std::shared_ptr<WriteTally> tally = {}, long number = 0,
                                  ExrCompression exr = ExrCompression::None, std::shared_ptr<SaveResources> saves = {});
    // The save routine of an animation frame that more frames follow: the same, except
    // that the routine puts the file in place one frame later, in the routine pass of the
    // frame after next. So an encode and its write have two frames' time and overlap the
    // next frame, and frame K's file is in place before frame K + 1's routine runs
    // (routines resume in the order they started). At most two save routines exist at a
    // time, each holding one copy of the panorama's pixels until its encode is done and
    // then its encoded bytes until they are in the temporary; `saves` keeps at most two
    // spare copies besides. So the memory in flight is at most four panoramas' pixels and
    // two files (a 2048 x 4096 half-float panorama or EXR file: 67 MB each).
    static Routine SaveFileOverlapped(std::string filePathd, std::shared_ptr<Texture2D> SShot, VRFormatList format,
                                      int jpg, std::shared_ptr<WriteTally> tally = {}, long number = 0,
                                      ExrCompression exr = ExrCompression::None,
                                      std::shared_ptr<SaveResources> saves = {});

    // Vertically flipped RGBA half-float copy of `original`; the caller owns it.
    std::shared_ptr<Texture2D> FlipTexture(const Texture2D& original);

private:
    // The mode the start hook chooses by the settings (all but the player mode).
    std::unique_ptr<CaptureMode> chooseMode();
    // The player mode that a folder above supplied (capture/SuppliedModes.h); without one,
    // an error line and a mode that did not start.
    std::unique_ptr<CaptureMode> playerMode();
    // `overlapped`: a sequence frame that more frames follow (SaveFileOverlapped).
    bool saveFrame(bool overlapped = false);
    void computeFullPath();
    void releaseTexture(std::shared_ptr<RenderTexture>& texture);
    void unbind(const std::shared_ptr<Texture>& texture);
    // Copies the panorama just rendered (rt, or the scanline mode's accumulation texture),
    // before it goes back to the pool, into the run's preview, which the GUI pass draws.
    void keepPreview(RenderTexture& source);
    // The run's preview, made for a panorama of width x height pixels.
    std::shared_ptr<RenderTexture> previewTarget(int width, int height);
    // GetScreenshot's eyes unwrapped on the CPU (render/CpuUnwrap.h) into screenShot, the
    // quads placed and the preview drawn as the panorama camera's renders would leave them;
    // false, having changed nothing, where the CPU cannot unwrap them.
    bool unwrapOnCpu(Camera& panCam, SceneObject* quadL, SceneObject* quadR, int eyeWidth, int eyeHeight);
    void buildFaceCameras();
    void ConvertAndWrite(std::span<const float> dataSource);
    void warnAboutClearPassword();

    std::unique_ptr<CaptureRun> run_;
    // Chosen by the start hook (or encodeSequence()); none while the capture has not
    // started, and never for the copies on the face cameras.
    std::unique_ptr<CaptureMode> mode_;
    std::atomic<bool> recOutput_{false};
};

// The output folder rule: with `customPath`, customPathFolder + Folder + "/" by plain
// concatenation; otherwise Folder + "/" made absolute against the working folder. A
// result that is still relative (a custom parent such as "C:/") is made absolute too,
// so the folder never depends on where a later call happens to run.
std::string outputFolder(bool customPath, const std::string& customPathFolder, const std::string& folder);

}  // namespace halocast
