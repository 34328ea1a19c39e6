// `halocast encode FOLDER` on a folder that others can write: the record is checked as
// any scene file and never chooses where the video goes or sends the password; whatever
// stands at the video's name is replaced, never written through; a frame that is no frame
// is named, not encoded; a full disk, a stuck encoder or an encoder that drops frames
// leaves no video; a sequence that declares 10^8 frames is answered from one listing of
// the folder. The frames are real JPG files made by ffmpeg, and the encoder is the real
// ffmpeg unless a row says otherwise.

#include "platform/os/Files.h"
#include "platform/os/Process.h"
#include "support/BinaryRuns.h"
#include "support/VideoClips.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace halocast;
using Json = nlohmann::json;

namespace {

struct Folder : test::BinaryRuns {
    // The shared folder, two levels below the working folder (so that "../../x" would
    // still land inside the test's own folder).
    std::filesystem::path shot() const { return cwd / "farm" / "shots" / "VR_Sequence"; }
    std::filesystem::path video() const { return shot() / "VR_Sequence_360.mp4"; }

    // The record a range run leaves (the fixture), for `frames` files 1 to `frames`, with
    // `change` applied to its capture.
    void writeRecord(long frames, const Json& change = Json::object()) {
        std::filesystem::create_directories(shot());
        Json record = Json::parse(readTextFile(std::string(HALOCAST_FIXTURES) + "/records/sequence.json"));
        Json& capture = record["objects"][0]["components"][0];
        capture["NumberOfFramesToRender"] = frames + 2;
        capture.update(change);
        std::ofstream(shot() / "sequence.json") << record.dump(2);
    }
    // Files 1 to `frames` of 64 x 32 pixels (or `w` x `h`).
    void writeFrames(int frames, int w = 64, int h = 32) {
        test::ffmpeg("-f lavfi -i testsrc=s=" + std::to_string(w) + "x" + std::to_string(h) + ":r=25 -frames:v " +
                         std::to_string(frames) + " -start_number 1 -q:v 2",
                     shot() / "img%05d.jpg");
    }
    RunResult encode(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"encode", shot().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return run(args);
    }
    // A data folder whose ffmpeg is a stand-in with this body.
    std::string fakeEncoder(const std::string& body) {
        const auto tools = cwd / "data/Halocast/tools";
        std::filesystem::create_directories(tools);
        std::ofstream(tools / "ffmpeg") << "#!/bin/sh\n" << body;
        std::filesystem::permissions(tools / "ffmpeg", std::filesystem::perms::owner_all);
        return (cwd / "data").string();
    }
    int videoFrames(const std::filesystem::path& file) {
        const RunResult r = launcher.run("ffprobe",
                                         {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                          "stream=nb_read_frames", "-of", "csv=p=0", file.string()});
        return r.exitCode == 0 ? std::atoi(r.output.c_str()) : -1;
    }
    // Names in the shared folder that begin with '.' (temporaries, locks), which must not
    // outlive a run.
    std::vector<std::string> hidden() const {
        std::vector<std::string> out;
        for (const auto& f : std::filesystem::directory_iterator(shot()))
            if (f.path().filename().string().starts_with('.')) out.push_back(f.path().filename().string());
        return out;
    }
    // Every file below the test's folder but those of the shared one and the user's
    // config folder.
    std::vector<std::string> filesOutside() const {
        std::vector<std::string> out;
        for (const auto& f : std::filesystem::recursive_directory_iterator(cwd.path())) {
            const std::string p = f.path().string();
            if (!f.is_directory() && f.path().parent_path() != shot() && p.rfind((cwd / "config").string(), 0) != 0)
                out.push_back(p);
        }
        return out;
    }
};

// ---- The record ----------------------------------------------------------------------

struct RecordCase {
    const char* name;
    Json change;       // to the record's capture
    const char* path;  // the JSON path the one error line names, after the capture's
    const char* reason;
};
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class Record : public Folder, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(Record, IsRefusedAsASceneFileIsWithFilePathAndReason) {
    const RecordCase& c = GetParam();
    writeRecord(3, c.change);
    writeFrames(3);
    const RunResult r = encode();
    EXPECT_EQ(r.exitCode, 2) << r.output << r.errorOutput;
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.errorOutput.rfind("error: " + (shot() / "sequence.json").string() + ": /objects/0/components/0" +
                                      c.path + ": " + c.reason,
                                  0),
              0u)
        << r.errorOutput;
    EXPECT_EQ(std::count(r.errorOutput.begin(), r.errorOutput.end(), '\n'), 1) << r.errorOutput;
    EXPECT_EQ(r.errorOutput.find("hunter2"), std::string::npos) << "the password was shown";
    EXPECT_EQ(filesOutside(), std::vector<std::string>{});
    EXPECT_FALSE(fileExists(video()));
}

INSTANTIATE_TEST_SUITE_P(
    App, Record,
    ::testing::Values(
        RecordCase{"FolderClimbsOut", {{"Folder", "../../escape"}}, "/Folder", "Folder \"../../escape\" holds a '/'"},
        RecordCase{"FolderIsDot", {{"Folder", "."}}, "/Folder", "Folder \".\" is '.'"},
        RecordCase{"FolderIsEmpty", {{"Folder", ""}}, "/Folder", "Folder \"\" is empty"},
        RecordCase{"PrefixClimbsOut", {{"_prefix", "../../img"}}, "/_prefix", "_prefix \"../../img\" gives"},
        RecordCase{"ClearPassword", {{"_pass", "hunter2"}}, "/_pass", "a record holds no password"},
        RecordCase{"NegativeFrameCount",
                   {{"NumberOfFramesToRender", -5}},
                   "/NumberOfFramesToRender",
                   "NumberOfFramesToRender is -5: a number of frames cannot be negative"},
        RecordCase{"UnknownField", {{"server", "evil.example"}}, "/server", "unknown field 'server' of VRCapture"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- What stands at the video's name -----------------------------------------------

// A symbolic link at the video's name (and at its log's) is replaced by the video, and
// the file it points to keeps what it held; a named pipe there neither blocks the
// encoder nor survives.
TEST_F(Folder, TheVideosNameIsReplacedNeverWrittenThrough) {
    writeRecord(3);
    writeFrames(3);
    std::ofstream(cwd / "victim.txt") << "precious";
    std::ofstream(cwd / "victim.log") << "precious too";
    std::filesystem::create_symlink(cwd / "victim.txt", video());
    std::filesystem::create_symlink(cwd / "victim.log", shot() / "VR_Sequence_360.log");
    const RunResult r = encode();
    ASSERT_EQ(r.exitCode, 0) << r.output << r.errorOutput;
    EXPECT_EQ(readTextFile(cwd / "victim.txt"), "precious");
    EXPECT_EQ(readTextFile(cwd / "victim.log"), "precious too");
    EXPECT_FALSE(std::filesystem::is_symlink(video()));
    EXPECT_EQ(videoFrames(video()), 3);
    EXPECT_EQ(hidden(), std::vector<std::string>{});

    std::filesystem::remove(video());
    ASSERT_EQ(::mkfifo(video().c_str(), 0600), 0);
    const RunResult again = encode();
    ASSERT_EQ(again.exitCode, 0) << again.output << again.errorOutput;
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(video())));
    EXPECT_EQ(videoFrames(video()), 3);
}

// ---- Frames that are no frames --------------------------------------------------------

struct NotAFrameCase {
    const char* name;
    const char* what;  // as the error line names it
    void (*make)(const std::filesystem::path& at, const std::filesystem::path& elsewhere);
};
void PrintTo(const NotAFrameCase& c, std::ostream* os) { *os << c.name; }

class NotAFrame : public Folder, public ::testing::WithParamInterface<NotAFrameCase> {};

// File 2 of 3 is replaced by something that is no frame: it is named and counted as
// missing, nothing is encoded (no 1-frame video from 3 files), and nothing waits on it.
TEST_P(NotAFrame, IsNamedAndNothingIsEncoded) {
    const NotAFrameCase& c = GetParam();
    writeRecord(3);
    writeFrames(3);
    const auto frame = shot() / "img00002.jpg";
    std::filesystem::rename(frame, cwd / "frame2.jpg");
    c.make(frame, cwd / "frame2.jpg");
    const RunResult r = encode();
    EXPECT_EQ(r.exitCode, 1) << r.output << r.errorOutput;
    EXPECT_NE(r.errorOutput.find(shot().string() + "/: 1 file is missing: img00002.jpg; not frames: img00002.jpg (" +
                                 c.what + "); write them with halocast run --resume"),
              std::string::npos)
        << r.errorOutput;
    EXPECT_NE(r.output.find("no video; failed: 1 of 3 frames are missing"), std::string::npos) << r.output;
    EXPECT_FALSE(fileExists(video()));
    const RunResult listed = encode({"--missing"});
    EXPECT_EQ(listed.exitCode, 0) << listed.errorOutput;
    EXPECT_EQ(listed.output, "2\n");
}

INSTANTIATE_TEST_SUITE_P(
    App, NotAFrame,
    ::testing::Values(
        NotAFrameCase{"Empty", "empty", [](const auto& at, const auto&) { std::ofstream{at}; }},
        NotAFrameCase{"Folder", "a folder", [](const auto& at, const auto&) { std::filesystem::create_directory(at); }},
        NotAFrameCase{"NamedPipe", "a named pipe", [](const auto& at, const auto&) { ::mkfifo(at.c_str(), 0600); }},
        NotAFrameCase{"LinkToAFrame", "a symbolic link",
                      [](const auto& at, const auto& elsewhere) { std::filesystem::create_symlink(elsewhere, at); }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Declared, not there ---------------------------------------------------------------

// A record may declare any number of frames: the folder is listed once, whatever the
// number, and the answer names the missing runs (here files 4 to the last).
TEST_F(Folder, AHugeDeclaredSequenceIsAnsweredFromOneListing) {
    for (const long frames : {100000000L, 2147483645L}) {
        writeRecord(frames);
        writeFrames(3);
        const RunResult r = encode();
        EXPECT_EQ(r.exitCode, 1) << r.output << r.errorOutput;
        const std::string last = std::to_string(frames);
        EXPECT_NE(r.errorOutput.find(shot().string() + "/: " + std::to_string(frames - 3) +
                                     " files are missing: img00004.jpg to img" + last + ".jpg; "),
                  std::string::npos)
            << r.errorOutput;
        EXPECT_NE(r.output.find("failed: " + std::to_string(frames - 3) + " of " + last + " frames are missing"),
                  std::string::npos)
            << r.output;
    }
}

// ---- Encoders that do not make the video --------------------------------------------

struct EncoderCase {
    const char* name;
    std::string body;  // of the stand-in ffmpeg
    std::vector<std::string> prefs;
    const char* error;    // a part of the error line
    const char* failure;  // as the summary lists it
};
void PrintTo(const EncoderCase& c, std::ostream* os) { *os << c.name; }

class Encoder : public Folder, public ::testing::WithParamInterface<EncoderCase> {};

// The video's name keeps what it held before (an earlier video), and no temporary stays.
TEST_P(Encoder, ThatDoesNotMakeTheVideoLeavesNone) {
    const EncoderCase& c = GetParam();
    writeRecord(3);
    writeFrames(3);
    std::ofstream(video()) << "an earlier video";
    std::vector<std::string> extra{"--data", fakeEncoder(c.body)};
    for (const auto& p : c.prefs) extra.insert(extra.end(), {"--pref", p});
    const RunResult r = encode(extra);
    EXPECT_EQ(r.exitCode, 1) << r.output << r.errorOutput;
    EXPECT_NE(r.errorOutput.find(c.error), std::string::npos) << r.errorOutput;
    EXPECT_NE(r.output.find(std::string("no video; failed: ") + c.failure), std::string::npos) << r.output;
    EXPECT_EQ(readTextFile(video()), "an earlier video");
    EXPECT_EQ(hidden(), std::vector<std::string>{});
}

const std::string kTiny = std::string(HALOCAST_FIXTURES) + "/video/tiny.mp4";

INSTANTIATE_TEST_SUITE_P(App, Encoder,
                         ::testing::Values(
                             // Exits 0 and says it made 1 frame of the 3 it was given.
                             EncoderCase{"DropsFrames",
                                         "for a; do last=$a; done\ncp '" + kTiny +
                                             "' \"$last\"\nprintf 'frame=1\\nprogress=end\\n'\n",
                                         {},
                                         "exited with status 0 but made 1 of the 3 frames, so no video is made",
                                         "ffmpeg made 1 of the 3 frames"},
                             EncoderCase{"WritesNothing",
                                         "printf 'frame=3\\nprogress=end\\n'\n",
                                         {},
                                         "exited with status 0 but wrote no video",
                                         "ffmpeg wrote no video"},
                             // Says nothing and never ends: ended after the preference's second.
                             EncoderCase{"Hangs",
                                         "exec sleep 600\n",
                                         {"EncoderTimeout=1"},
                                         "made no progress for 1 s (preference EncoderTimeout) and was ended",
                                         "ffmpeg made no progress"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A full disk -----------------------------------------------------------------------

// The folder lies on a small tmpfs mounted by the test (as root), filled up to a few
// kilobytes, so the encoder fails when it writes the video: no partial video stays under
// its name (an earlier one keeps its place), no temporary stays, and the run says so.
TEST_F(Folder, AFullDiskWhileEncodingLeavesNoPartialVideo) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting the small tmpfs needs root";
    std::filesystem::create_directories(shot());
    if (::mount("tmpfs", shot().c_str(), "tmpfs", 0, "size=2m,mode=0755") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{shot().string()};
    writeRecord(10);
    writeFrames(10, 320, 160);
    std::ofstream(video()) << "an earlier video";
    // Fill what is left but 8 kB.
    {
        std::ofstream filler(shot() / "filler.bin", std::ios::binary);
        const std::string block(4096, 'x');
        while (std::filesystem::space(shot()).available > 8192 && filler.write(block.data(), 4096)) filler.flush();
    }
    const RunResult r = encode();
    EXPECT_EQ(r.exitCode, 1) << r.output << r.errorOutput;
    EXPECT_NE(r.errorOutput.find("ffmpeg exited with status"), std::string::npos) << r.errorOutput;
    EXPECT_NE(r.output.find("no video; failed: ffmpeg exited with status"), std::string::npos) << r.output;
    EXPECT_EQ(readTextFile(video()), "an earlier video");
    EXPECT_EQ(hidden(), std::vector<std::string>{});
}

}  // namespace
