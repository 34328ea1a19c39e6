#pragma once
// FramePipeRecorder: records what the camera on its object sees into an H.264 MP4 file,
// through an ffmpeg process fed raw RGBA frames down a pipe.
//
// While enabled, at the end of every frame (after the cameras and the GUI pass rendered)
// it renders its camera once more into a target of its own, `width` x `height` pixels
// (with `setResolution`; otherwise the camera's own target size, or 1280 x 720), reads it
// back and writes it to the encoder's stdin. Frame i of the video is the view at game
// time start + i / frameRate: a frame that covers more than one video frame is written as
// often as it covers (so the video keeps the game's timing), and the recording ends after
// recordingLength seconds of game time, that is round(recordingLength * frameRate)
// frames. Then it closes the pipe and lets the encoder finish on its own: the run is
// tracked, so the command line waits for it.
//
// The encoder is `encoder` (a path, or a name found on the PATH) started with an argument
// vector, never a shell; its messages go to `outputFile` with ".log" for ".mp4". The
// folder of `outputFile` is created when missing.
//
// Failure: an encoder that cannot start, that exits before the recording is complete, or
// that takes no byte for `patience` (kPatience) ends the recording with one error line
// naming the program and its log (and the log's last lines); the recorder disables itself
// and the scene goes on. No wait on the pipe lasts longer than `patience`. A recording cut
// short by the end of the run (or the recorder's destruction) is closed as it is: the
// video holds the frames recorded so far. The encoder runs in a process group of its own,
// so a Ctrl-C on the terminal ends the run, not the encoder: it finishes what it got.
//
// Thread: main thread only. Owns its target and read-back texture.

#include "platform/os/Process.h"
#include "platform/scene/Component.h"
#include "platform/scene/TypeRegistry.h"
#include "platform/video/VideoTypes.h"  // registerVideoTypes, which every user of the type calls

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halocast {

class Camera;
class RenderTexture;
class Texture2D;

class FramePipeRecorder : public Component {
public:
    bool setResolution = false;
    int width = 1280;  // pixels, with setResolution
    int height = 720;
    int frameRate = 25;                        // frames per second of the video
    float recordingLength = 1.0f;              // seconds of game time
    std::string outputFile = "recording.mp4";  // relative paths against the working folder
    std::string encoder = "ffmpeg";

    // How long a write may wait for the encoder to take a byte before the recording gives
    // up (not stored with the scene).
    static constexpr std::chrono::milliseconds kPatience{20000};
    std::chrono::milliseconds patience = kPatience;

    void onStart() override;
    void onDestroy() override;
    // Working while a recording is under way (enabled, frames still to write).
    RunState runState() const override;

    // What the recorder did, for reports: the frames written to the pipe so far, whether it
    // finished (every frame written and the input closed), and its failure line, if any.
    int framesWritten() const { return written_; }
    int framesWanted() const;
    bool finished() const { return finished_; }
    const std::optional<std::string>& failure() const { return failure_; }
    // The encoder run, once started (-1 before).
    ProcessId encoderRun() const { return pid_; }
    // The arguments the encoder gets for a `w` x `h` recording at `fps` into `file`.
    static std::vector<std::string> encoderArguments(int w, int h, int fps, const std::string& file);

    static void registerType(TypeBuilder<FramePipeRecorder>& t);

private:
    Routine record();
    // One step at the end of a frame while enabled.
    void step();
    bool begin(Camera& camera);
    void fail(const std::string& what);
    void finish();

    int recordWidth_ = 0, recordHeight_ = 0;
    std::shared_ptr<RenderTexture> target_;
    std::shared_ptr<Texture2D> readback_;
    ProcessId pid_ = -1;
    std::string log_;
    bool started_ = false;
    bool finished_ = false;
    double startTime_ = 0;
    int written_ = 0;
    std::optional<std::string> failure_;
};

}  // namespace halocast
