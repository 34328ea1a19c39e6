// The summary line that ends a run, and the exit status that goes with it.

#include "Summary.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>

using namespace halocast;

namespace {

// Report of a frame sequence with the object, folder and planned 100 frames held fixed, so that a
// row varies only the outcome, the files written and the frames run. Written and run are separate
// numbers: the "Aborted" row passes 10 and 12, and its line shows both. With `videoAsked` set and
// no encoder added, a row's line has to say that there is no video.
CaptureReport sequence(CaptureReport::Outcome outcome, int written, long framesRun = 100) {
    CaptureReport c;
    c.object = "Main Camera";
    c.kind = CaptureReport::Kind::Sequence;
    c.outcome = outcome;
    c.framesRun = framesRun;
    c.sequenceFrames = 100;
    c.filesWritten = written;
    c.outputFolder = "/w/VR_Sequence/";
    c.videoAsked = true;
    return c;
}

// Takes the report by value and returns the copy with one encoder run added. `frames` and
// `framesDone` both equal the files written, so the exit code alone tells success from failure. A
// code other than 0 also adds the failure text that the summary line repeats, as "ffmpeg exited
// with status 3".
CaptureReport encoded(CaptureReport c, int exitCode) {
    EncoderRun e;
    e.video = "/w/VR_Sequence/VR_Sequence_360.mp4";
    e.frames = c.filesWritten;
    e.framesDone = c.filesWritten;
    e.fps = 25;
    e.end = RunEnd{exitCode, 0};
    c.encoders.push_back(e);
    if (exitCode != 0) c.failures.push_back("ffmpeg exited with status " + std::to_string(exitCode));
    return c;
}

// One run and what it must give. The numbers in `ending` are, in order, the frames the whole run
// made, the limit set by --frames if there was one, and the signal that ended the run or 0. In the
// "Aborted" row the ending holds 13 but the line says 12, which is the capture's own `framesRun`.
struct SummaryCase {
    const char* name;
    std::vector<CaptureReport> captures;
    RunEnding ending;
    std::string line;
    int status;
};
void PrintTo(const SummaryCase& c, std::ostream* os) { *os << c.name; }

class Summary : public ::testing::TestWithParam<SummaryCase> {};

// Both functions get the same captures and ending, so text and status cannot drift apart
// unnoticed. The line is compared whole, and 31.44 must come out as "31.4 s". The last argument of
// `runExitStatus` stays 0 in every row, so a status other than 0 comes from the captures or the
// ending.
TEST_P(Summary, SaysHowTheRunEndedAndWhatItMade) {
    const auto& c = GetParam();
    EXPECT_EQ(summaryLine(c.captures, c.ending, 31.44), c.line);
    EXPECT_EQ(runExitStatus(c.captures, c.ending, 0), c.status);
}

using O = CaptureReport::Outcome;

// An Escape abort and a --frames stop both give 0, though the sequence is incomplete; a listed
// failure gives 1, even when the outcome is Finished. A signal gives 128 plus its number: 130 for
// SIGINT (2), 143 for SIGTERM (15).
INSTANTIATE_TEST_SUITE_P(
    App, Summary,
    ::testing::Values(
        SummaryCase{"Finished",
                    {encoded(sequence(O::Finished, 98), 0)},
                    {101, std::nullopt, 0},
                    "done in 31.4 s: 98 frames written to /w/VR_Sequence/, video /w/VR_Sequence/VR_Sequence_360.mp4 "
                    "(98 frames, 25 fps)",
                    0},
        SummaryCase{"AudioPass",
                    {[] {
                        // Only the sound fields are set, so the line must leave out frames and
                        // video altogether.
                        CaptureReport c;
                        c.outcome = O::Finished;
                        c.soundFile = "/w/VR_Sequence/VR_Sequence.wav";
                        c.soundSeconds = 4;
                        return c;
                    }()},
                    {103, std::nullopt, 0},
                    "done in 31.4 s: sound written to /w/VR_Sequence/VR_Sequence.wav (4 s)",
                    0},
        SummaryCase{"EncoderFailed",
                    {encoded(sequence(O::Finished, 98), 3)},
                    {101, std::nullopt, 0},
                    "failed in 31.4 s: 98 frames written to /w/VR_Sequence/, no video; failed: ffmpeg exited with "
                    "status 3",
                    1},
        SummaryCase{"Aborted",
                    {sequence(O::Aborted, 10, 12)},
                    {13, std::nullopt, 0},
                    "aborted (Escape) after 12 of 100 frames in 31.4 s: 10 frames written to /w/VR_Sequence/, no "
                    "video made",
                    0},
        SummaryCase{"StoppedByFrames",
                    {sequence(O::Working, 1, 3)},
                    {3, 3, 0},
                    "stopped by --frames 3 after 3 of 100 frames in 31.4 s: 1 frame written to /w/VR_Sequence/, no "
                    "video made",
                    0},
        SummaryCase{"CtrlC",
                    {sequence(O::Working, 40, 42)},
                    {42, std::nullopt, SIGINT},
                    "interrupted (Ctrl-C) after 42 of 100 frames in 31.4 s: 40 frames written to /w/VR_Sequence/, "
                    "no video made",
                    130},
        SummaryCase{"Sigterm",
                    {sequence(O::Working, 40, 42)},
                    {42, std::nullopt, SIGTERM},
                    "interrupted (SIGTERM) after 42 of 100 frames in 31.4 s: 40 frames written to /w/VR_Sequence/, no "
                    "video made",
                    143},
        // The encoder that the interrupt ended is no failure of its own.
        SummaryCase{"CtrlCWhileEncoding",
                    {[] {
                        auto c = encoded(sequence(O::Finished, 98), 255);
                        // `encoded` has already added a failure for status 255; it is cleared
                        // here, so `stopped` is what marks this encoder as interrupted.
                        c.encoders.back().stopped = true;
                        c.failures.clear();
                        return c;
                    }()},
                    {101, std::nullopt, SIGINT},
                    "interrupted (Ctrl-C) while encoding in 31.4 s: 98 frames written to /w/VR_Sequence/, no video "
                    "made",
                    130},
        SummaryCase{"FramesNotWritten",
                    {[] {
                        auto c = sequence(O::Finished, 0);
                        // Two failures, to check that they are joined with a comma in list order.
                        c.failures = {"no video was made", "98 frames could not be written"};
                        return c;
                    }()},
                    {101, std::nullopt, 0},
                    "failed in 31.4 s: 0 frames written to /w/VR_Sequence/, no video; failed: no video was made, 98 "
                    "frames could not be written",
                    1},
        // A mail that failed after a sequence that was not to be encoded.
        SummaryCase{"MailFailedWithoutAVideo",
                    {[] {
                        auto c = sequence(O::Finished, 98);
                        // Changes the wording from "no video" to "no video asked for".
                        c.videoAsked = false;
                        c.failures = {"the mail was not sent"};
                        return c;
                    }()},
                    {101, std::nullopt, 0},
                    "failed in 31.4 s: 98 frames written to /w/VR_Sequence/, no video asked for; failed: the mail "
                    "was not sent",
                    1},
        SummaryCase{"NothingToCapture", {}, {3, 3, 0}, "done in 31.4 s: 3 frames run, nothing captured", 0},
        SummaryCase{"Still",
                    {[] {
                        CaptureReport c;
                        c.kind = CaptureReport::Kind::Still;
                        c.outcome = O::Finished;
                        c.filesWritten = 1;
                        c.outputFolder = "/w/VR_Sequence/";
                        // A full path, of which the line shows only the file name, since the
                        // folder is already named.
                        c.lastStill = "/w/VR_Sequence/img00004638001Screenshot.png";
                        return c;
                    }()},
                    {9, std::nullopt, 0},
                    "done in 31.4 s: 1 still written to /w/VR_Sequence/ (last: img00004638001Screenshot.png)",
                    0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
