#pragma once
// What a capture did, as the command line reports it: the files it wrote, the encoder
// runs it started and how they went, and the steps that failed. VRCapture keeps these
// up to date (capture/VRCapture.h: report(), encoderRuns(), watchToolRuns()).

#include "platform/os/Process.h"
#include "platform/video/SphericalVideo.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace halocast {

// The files of one capture's save routines. Shared between the capture and its save
// routines (which may outlive a frame of the capture); main thread only.
struct WriteTally {
    int written = 0;                  // files in place
    int failed = 0;                   // frames that got no file (encode, write or name failed)
    int kept = 0;                     // files already in place that a resumed run kept
    std::optional<long> firstNumber;  // lowest frame number among the files written or kept
    std::string lastWritten;          // path of the file written last
    // Seconds the main thread spent inside the save routines: copying the pixels,
    // waiting for a worker that was not done, renaming. What writing the files cost the
    // frames beyond the work on other threads.
    double heldUpSeconds = 0;
};

// One encoder run started by a capture's completion. Its stderr goes to `log`; its
// stdout carries ffmpeg's -progress report, read by VRCapture::watchToolRuns().
struct EncoderRun {
    ProcessId pid = -1;
    std::string program;  // the tool directory's ffmpeg
    std::string video;    // the finished video's name
    // What the encoder writes: a new hidden file in the video's folder, which the metadata
    // step works on and which is renamed to `video` once the run has made every frame, so
    // that nothing is ever written through whatever stands at the video's name (a
    // symbolic link, a named pipe) and a run that fails (a full disk, a signal) leaves no
    // partial video there. Removed when the run fails.
    std::string output;
    std::filesystem::path log;   // its own messages
    int frames = 0;              // image files it was given
    int fps = 0;                 // frame rate of the video
    int framesDone = 0;          // frames encoded so far ("frame=" of its progress report)
    bool progressEnded = false;  // its report's last block ("progress=end") came
    std::string progressPart;    // a progress line not yet complete
    // When its progress report last said anything (or it started): a run silent for the
    // preference EncoderTimeout is ended (ToolRunWatcher).
    std::chrono::steady_clock::time_point lastProgress = std::chrono::steady_clock::now();
    bool stalled = false;       // ended for that
    std::optional<RunEnd> end;  // set once it has exited and been reported
    bool stopped = false;       // ended because the whole run was interrupted
    // The panorama layout written into `video` once the run has exited with status 0
    // (watchToolRuns()); none for the direct video, which is flat.
    std::optional<SphericalLayout> spherical;
    // Exited with status 0 but made no video: fewer frames than it was given, an empty
    // file, or one that could not be put in place.
    bool rejected = false;

    // The run has ended and `video` is its finished video.
    bool madeVideo() const { return end && end->succeeded() && !rejected; }
};

struct CaptureReport {
    enum class Kind { Sequence, Still, Other };
    enum class Outcome {
        Working,     // frames still to come
        Finished,    // the sequence is complete, or the still capture is idle
        Aborted,     // Escape
        NotStarted,  // its settings or set-up kept it from starting (it logged why)
    };
    std::string object;  // path of the capture's scene object
    Kind kind = Kind::Other;
    Outcome outcome = Outcome::Working;
    long framesRun = 0;  // frames the capture ran (an aborted frame does not count)
    // The frames a sequence runs: NumberOfFramesToRender, or with a file range up to the
    // frame that reads back its last file.
    int sequenceFrames = 0;
    int filesWritten = 0;  // frames or stills written
    int filesKept = 0;     // files already in place that a resumed run kept
    // The numbers of the files a run with a file range writes (inside the sequence's),
    // and the sequence's own.
    struct FileRange {
        long first = 0, last = 0;
    };
    std::optional<FileRange> range;
    FileRange sequence;
    std::string outputFolder;  // fullPath
    std::string lastStill;     // the file of the last still written
    bool videoAsked = false;   // a sequence whose completion encodes a video (encodeToMp4)
    bool joining = false;      // the completion of files earlier runs wrote: nothing renders
    bool direct = false;       // a sequence of Direct frames: read back, no file written
    std::string soundFile;     // the WAV file an audio pass completed, or left when cut short
    double soundSeconds = 0;   // the seconds of sound it holds
    std::string recording;     // the frame-pipe recorder's video, once its encoder made it
    int recordingFrames = 0;   // the frames recorded into it
    std::vector<EncoderRun> encoders;
    std::vector<std::string> failures;  // short phrases: "ffmpeg exited with status 3"
    std::vector<std::string> notes;     // lines for the end of the run ("no still taken: ...")

    bool failed() const { return outcome == Outcome::NotStarted || !failures.empty(); }
};

}  // namespace halocast
