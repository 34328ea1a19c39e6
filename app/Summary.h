#pragma once
// The one line that ends every `halocast run`: how the run ended, what each capture
// wrote where, the video, the steps that failed, and the time taken.

#include "capture/CaptureReport.h"

#include <optional>
#include <string>
#include <vector>

namespace halocast {

struct RunEnding {
    long framesRun = 0;              // frames the run executed
    std::optional<long> frameLimit;  // --frames N
    int signal = 0;                  // SIGINT or SIGTERM that stopped the run, else 0
    std::size_t errors = 0;          // error lines the run logged
    std::string firstError;          // the first of them
};

// "; 1 error: TEXT" or "; 3 errors, the first: TEXT" (TEXT the first error's first line,
// control characters escaped), or "" when the run logged none: the end of every summary
// line of a run that logged an error.
std::string errorsPhrase(std::size_t errors, const std::string& firstError);

// For example:
//   done in 31.4 s: 98 frames written to /w/VR_Sequence/, video /w/VR_Sequence/VR_Sequence_360.mp4 (98 frames, 25 fps)
//   aborted (Escape) in 2.1 s: 10 frames written to /w/VR_Sequence/, no video made
//   failed in 2.0 s: 98 frames written to /w/VR_Sequence/, no video; failed: ffmpeg exited with status 3
//   done in 9.8 s: 8 frames written to /w/VR_Sequence/ (files 9 to 16 of 1 to 24), no video: halocast encode joins the parts
//   done in 1.2 s: 24 frames in /w/VR_Sequence/, video /w/VR_Sequence/VR_Sequence_360.mp4 (24 frames, 25 fps)
//   failed in 3.1 s: 98 frames written to /w/VR_Sequence/, video ... (98 frames, 25 fps); 1 error: Sky: ...
// A run that logged an error has failed, also when every capture did what it should.
std::string summaryLine(const std::vector<CaptureReport>& captures, const RunEnding& ending, double seconds);

// The exit status of a run that got as far as its frames: 130 after SIGINT, 143 after
// SIGTERM, else 1 when a capture failed or the run logged an error, else `status` (0, or
// 2 for a run that could not end by itself).
int runExitStatus(const std::vector<CaptureReport>& captures, const RunEnding& ending, int status);

}  // namespace halocast
