// End-to-end: the built `halocast` binary, run from a folder of its own.

#include "platform/image/ImageCodec.h"
#include "platform/os/Files.h"
#include "platform/os/Process.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ostream>

#include <fstream>
#include <set>

using namespace halocast;

namespace {

using Json = nlohmann::json;

// The path comes from the build through HALOCAST_BINARY_DIR, since every test starts the program
// from a temporary working directory.
const std::string kBinary = std::string(HALOCAST_BINARY_DIR) + "/halocast";

// GoogleTest builds a new fixture object for each test, so each test gets a temporary folder of
// its own and cannot see the files of another. Within one test, several runs share that folder and
// its configuration, and some tests rely on this.
struct Cli : ::testing::Test {
    test::TempDir cwd;
    ProcessLauncher launcher;
    RunResult run(std::vector<std::string> args) {
        RunOptions o;
        o.workingDirectory = cwd.path();
        // Preferences and stored passwords are looked up below the test's own folder, so those of
        // the user who runs the tests neither change a result nor get overwritten.
        o.environment.push_back({"XDG_CONFIG_HOME", (cwd / "config").string()});
        return launcher.run(kBinary, args, o);
    }
    std::string write(const std::string& name, const std::string& text) {
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before the next run reads it. Missing parent folders are not created, and a
        // failed open goes unnoticed here.
        std::ofstream(cwd / name) << text;
        return name;
    }
    // Splits at '\n' without keeping it. A final newline adds no empty line: "a\nb\n" gives two
    // entries, "a" gives one and "" gives none, while a blank line in the middle counts as an
    // entry. That is why a size of 1 can stand for "exactly one line of output" in the tests
    // below.
    static std::vector<std::string> lines(const std::string& s) {
        std::vector<std::string> out;
        std::size_t a = 0;
        while (a < s.size()) {
            auto b = s.find('\n', a);
            // The last line may lack its newline. It then runs to the end of the text, and a
            // becomes s.size() + 1, which ends the loop.
            if (b == std::string::npos) b = s.size();
            out.push_back(s.substr(a, b - a));
            a = b + 1;
        }
        return out;
    }
};

TEST_F(Cli, RunsTheEmbeddedDemoSceneFromAnyFolder) {
    // No scene file is named and the working directory starts out empty, so the scene can only
    // come from the program itself.
    auto r = run({"run", "--frames", "3"});
    EXPECT_EQ(r.exitCode, 0) << r.errorOutput;
    // Warnings would show up here too, so the demo scene has to run without any.
    EXPECT_EQ(r.errorOutput, "");
}

TEST_F(Cli, DescribeListsEveryFieldOfAType) {
    auto r = run({"describe", "HalocastInterface"});
    ASSERT_EQ(r.exitCode, 0);
    for (const char* f : {"progressInd", "timeCounterText", "texLoader", "timeCounter", "width", "height",
                          "PanoramaCam", "rt", "mono", "sbs", "quadL", "quadR", "hQPlane", "hQ"})
        EXPECT_NE(r.output.find("\n  " + std::string(f) + " "), std::string::npos) << f;
    // Without a type name the command lists the types, each as its name followed by " - ".
    auto all = run({"describe"});
    EXPECT_NE(all.output.find("Camera - "), std::string::npos);
    EXPECT_NE(all.output.find("UiImage - "), std::string::npos);
    auto bad = run({"describe", "Nope"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(lines(bad.errorOutput).size(), 1u);
}

// One refused command line. GoogleTest uses the name as part of the test's name, so it must be
// unique among the rows and hold only letters, digits and underscores.
struct Failing {
    const char* name;
    std::vector<std::string> args;
    std::string scene;     // written to bad.json when not empty
    std::string expected;  // the single stderr line
};
HALOCAST_PRINT_AS_NAME(Failing)

class CliFailures : public Cli, public ::testing::WithParamInterface<Failing> {};

// Exit code 2 stands for input refused before the run begins. A capture that fails when it starts
// gives 1 instead, as ACaptureThatCannotStartFailsTheRun shows.
TEST_P(CliFailures, ExitNonZeroWithOneLine) {
    const auto& c = GetParam();
    if (!c.scene.empty()) write("bad.json", c.scene);
    auto r = run(c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.output, "");  // nothing ran
    // Comparing the whole list also fails on an extra line, such as a warning printed beside the
    // error.
    EXPECT_EQ(lines(r.errorOutput), std::vector<std::string>{c.expected});
}

// The expected texts hold computed positions and lengths. Truncated: the scene has 13 characters,
// so the error is at column 14. SceneNestedDeep: the outer object and array are levels 1 and 2 and
// take 12 characters, so level 257 is the 255th added bracket, at column 12 + 255 = 267.
// HugeSetValue: the quoted setting is cut to 80 characters, 31 up to and including '=' plus 49 of
// the value; the value alone is cut to 37 plus three dots. HugePress: 80 characters are kept both
// times.
INSTANTIATE_TEST_SUITE_P(
    App, CliFailures,
    ::testing::Values(
        Failing{"WrongFieldType",
                {"run", "bad.json", "--frames", "1"},
                R"({"objects": [{"name": "U", "components": [{"type": "HalocastInterface", "width": "wide"}]}]})",
                "error: bad.json: /objects/0/components/0/width: expected a 32-bit integer, got string \"wide\""},
        // A password of the wrong type is refused without showing it.
        Failing{"SecretOfTheWrongType",
                {"run", "bad.json", "--frames", "1"},
                R"({"objects": [{"name": "C", "components": [{"type": "VRCapture", "_pass": 918273}]}]})",
                "error: bad.json: /objects/0/components/0/_pass: expected a string (the value is secret and not "
                "shown)"},
        Failing{"Truncated",
                {"run", "bad.json"},
                R"({"objects": [)",
                "error: bad.json: /objects/0: line 1, column 14: syntax error while parsing value - unexpected end of "
                "input; expected '[', '{', or a literal"},
        Failing{"MissingScene", {"run", "missing.json"}, "", "error: missing.json: cannot open the file"},
        Failing{"BadSet",
                {"run", "--frames", "1", "--set", "Main Camera/Camera.fieldOfView=wide"},
                "",
                "error: --set: Main Camera/Camera.fieldOfView=wide: fieldOfView: expected a number, got string "
                "\"wide\""},
        Failing{"BadPress",
                {"run", "--frames", "1", "--press", "Spcae@3"},
                "",
                "error: --press Spcae@3: 'Spcae' is not a key name (for example Space, Escape, A, Alpha1, F5, Mouse0)"},
        Failing{"BadPref",
                {"run", "--frames", "1", "--pref", "VRPlayer"},
                "",
                "error: --pref: bad preference override 'VRPlayer': expected NAME=VALUE"},
        Failing{"FrameRangeWithoutColon",
                {"run", "--frame-range", "5"},
                "",
                "error: --frame-range 5: expected FIRST:LAST, the numbers of the files to write, for example 1:24"},
        Failing{"FrameRangeNotNumbers",
                {"run", "--frame-range", "-1:+4"},
                "",
                "error: --frame-range -1:+4: expected FIRST:LAST, the numbers of the files to write, for example 1:24"},
        Failing{"FrameRangeBackwards",
                {"run", "--frame-range", "9:3"},
                "",
                "error: --frame-range 9:3: the first file number is above the last"},
        // The demo's 100 frames have the files 1 to 98.
        Failing{"FrameRangeOutsideTheSequence",
                {"run", "--frame-range", "99:120"},
                "",
                "error: --frame-range 99:120: the sequence of 'Main Camera' has the files 1 to 98"},
        Failing{"ResumeWithoutASequence",
                {"run", "bad.json", "--resume"},
                R"({"objects": [{"name": "C", "components": [{"type": "VRCapture", "captureType": "StillImage"}]}]})",
                "error: --resume: the scene has no capture that writes an image sequence"},
        Failing{"EncodeAFolderWithoutRecord",
                {"encode", "."},
                "",
                "error: .: the folder holds no sequence.json (runs with --frame-range or --resume leave one); give "
                "the scene the sequence was rendered from"},
        // Values from outside are held to the field's range, and quoted short.
        Failing{"JpgQualityPast100",
                {"run", "--frames", "1", "--set", "Main Camera/VRCapture.jpgQuality=101"},
                "",
                "error: --set: Main Camera/VRCapture.jpgQuality=101: jpgQuality: 101 is outside 1..100"},
        Failing{"NegativeBitrate",
                {"run", "--set", "Main Camera/VRCapture.Mp4Bitrate=-1"},
                "",
                "error: --set: Main Camera/VRCapture.Mp4Bitrate=-1: Mp4Bitrate: -1 is below 1"},
        Failing{"HugeSetValue",
                {"run", "--set", "Main Camera/Camera.fieldOfView=" + std::string(100000, 'w')},
                "",
                "error: --set: Main Camera/Camera.fieldOfView=" + std::string(49, 'w') +
                    "...: fieldOfView: expected a number, got string \"" + std::string(37, 'w') + "...\""},
        Failing{"PressFrameOverflows",
                {"run", "--press", "Space@99999999999999999999999"},
                "",
                "error: --press Space@99999999999999999999999: the frame must be a whole number from 0 up"},
        Failing{"HugePress",
                {"run", "--press", std::string(100000, 'K') + "@1"},
                "",
                "error: --press " + std::string(80, 'K') + "...: '" + std::string(80, 'K') +
                    "...' is not a key name (for example Space, Escape, A, Alpha1, F5, Mouse0)"},
        Failing{"SceneNestedDeep",
                {"run", "bad.json"},
                "{\"objects\":[" + std::string(300, '[') + std::string(300, ']') + "]}",
                "error: bad.json: line 1, column 267: arrays and objects nest deeper than 256 levels"},
        Failing{"TrailingBytes",
                {"run", "bad.json"},
                R"({"objects": []}{})",
                "error: bad.json: line 1, column 16: syntax error while parsing value - unexpected '{'; expected end "
                "of input"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Cli, BrokenModelIsOneLineBeforeAnyGpuWork) {
    // The copy lies in the folder that is both the scene's and the working directory, so this test
    // does not tell which of the two a relative model path starts from. copy_file throws when the
    // fixture is missing, which fails the test at once.
    std::filesystem::copy_file(std::filesystem::path(HALOCAST_FIXTURES) / "gltf/bad/truncated.glb", cwd / "broken.glb");
    write("scene.json", R"({"objects": [{"name": "Env", "model": "broken.glb"}]})");
    auto r = run({"run", "scene.json", "--frames", "1"});
    EXPECT_EQ(r.exitCode, 2);
    // Empty output shows that the size check on the model came before anything of the run was
    // reported.
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(lines(r.errorOutput),
              std::vector<std::string>{"error: scene.json: /objects/0/model: broken.glb: truncated binary glTF: the "
                                       "header says 2592 bytes but the file has 1555"});
}

TEST_F(Cli, ScreenshotOfTheDemoSceneIsARealPicture) {
    // The option takes FRAME:FILE. The frame has to lie within the three frames of the run, and
    // the relative file name ends up in the working directory.
    auto r = run({"run", "--frames", "3", "--screenshot", "2:shot.png"});
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    auto png = decodePng(readFile(cwd / "shot.png"));
    ASSERT_TRUE(png.ok()) << png.error;
    EXPECT_EQ(png.image.width, 1280);
    EXPECT_EQ(png.image.height, 720);
    std::set<std::uint32_t> colours;
    // The step follows the decoded format, so pictures with and without alpha both work. The loop
    // reads three bytes per pixel and packs them as 0xRRGGBB; a fourth is skipped.
    const int ch = bytesPerPixel(png.image.format);
    for (std::size_t i = 0; i + ch <= png.image.pixels.size(); i += std::size_t(ch))
        colours.insert(std::uint32_t(png.image.pixels[i]) << 16 | std::uint32_t(png.image.pixels[i + 1]) << 8 |
                       png.image.pixels[i + 2]);
    // A cleared screen would give one colour and a plain grey ramp at most 256, so more than 500
    // needs real shading or texture.
    EXPECT_GT(colours.size(), 500u);
}

TEST_F(Cli, ACaptureThatCannotStartFailsTheRun) {
    // Zero is a valid integer and passes the parsing of --set, so the refusal comes from the
    // capture itself, with exit code 1 instead of 2.
    auto r = run({"run", "--set", "Main Camera/VRCapture.resolution=0"});
    EXPECT_EQ(r.exitCode, 1);
    const auto errs = lines(r.errorOutput);
    ASSERT_EQ(errs.size(), 1u) << r.errorOutput;
    EXPECT_NE(errs[0].find("resolution"), std::string::npos) << errs[0];
    // The demo's output folder must not exist: the capture has to check its resolution before it
    // creates anything on disk.
    EXPECT_FALSE(std::filesystem::exists(cwd / "VR_Sequence"));
}

TEST_F(Cli, WithoutArgumentsPrintsTheUsage) {
    auto r = run({});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.errorOutput, "");
    for (const char* word : {"Usage", "run", "describe", "password", "--version"})
        EXPECT_NE(r.output.find(word), std::string::npos) << word << " missing in\n" << r.output;
}

TEST_F(Cli, VersionPrintsTheVersion) {
    auto r = run({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "halocast 0.1\n");
}

// `halocast password` reads the password from stdin (here a pipe, so there is no echo
// to turn off) and keeps it where no one else can read it; nothing shows it.
TEST_F(Cli, PasswordIsStoredWhereOnlyItsOwnerCanReadIt) {
    // The inner space and the final newline are both deliberate: the stored value below is "s3cret
    // word", so only the line ending may be stripped.
    write("pw.txt", "s3cret word\n");
    RunOptions o;
    o.workingDirectory = cwd.path();
    o.environment.push_back({"XDG_CONFIG_HOME", (cwd / "config").string()});
    // No session bus: the keyring cannot answer, so the file takes the password.
    o.environment.push_back({"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (cwd / "no-bus").string()});
    // With sh -c the first argument after the script becomes $0, so the program's path needs no
    // quoting inside the script. The shell is there for the redirection of stdin, and exec
    // replaces it, so the exit code and the output are the program's own. The options repeat those
    // of run(), which offers no way to feed stdin.
    auto r = launcher.run("/bin/sh",
                          {"-c", "exec \"$0\" password render@example.org --server Mail.Example.org < pw.txt", kBinary},
                          o);
    EXPECT_EQ(r.exitCode, 0) << r.errorOutput;
    const auto file = cwd / "config" / "halocast" / "secrets.json";
    // Mail.Example.org was given without a port: the host is lowered and port 587 filled in. This
    // normalised form is also the key in the file, so the same server in another spelling finds
    // the same entry.
    EXPECT_EQ(r.output,
              "SMTP password for render@example.org at mail.example.org:587 stored in " + file.string() + "\n");
    EXPECT_EQ((r.output + r.errorOutput).find("s3cret"), std::string::npos);
    // The comparison is exact, mode 0600, so any further permission bit for the owner, the group
    // or others fails it.
    EXPECT_EQ(std::filesystem::status(file).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const Json stored = Json::parse(readTextFile(file));
    EXPECT_EQ(stored, Json::parse(R"({"mail.example.org:587": {"render@example.org": "s3cret word"}})"));

    // Without --server, the server of the preferences; with neither, nothing is stored.
    write("config/halocast/preferences.json", R"({"SMTPHost": "127.0.0.1", "SMTPPort": 2525})");
    // Here neither a sender nor a server is given: the server comes from the preferences, and the
    // password counts for all senders without their own. The preferences file could be written
    // only because the first command had already created config/halocast.
    auto fromPrefs = launcher.run("/bin/sh", {"-c", "exec \"$0\" password < pw.txt", kBinary}, o);
    EXPECT_EQ(fromPrefs.exitCode, 0) << fromPrefs.errorOutput;
    EXPECT_EQ(fromPrefs.output,
              "SMTP password for every sender without a password of its own at 127.0.0.1:2525 "
              "stored in " +
                  file.string() + "\n");
    // The brackets keep the colons of the IPv6 address apart from the port, and they stay in the
    // key. To the shell they are also a file name pattern, but nothing in the folder matches it,
    // so the argument arrives unchanged.
    auto withPort = launcher.run("/bin/sh", {"-c", "exec \"$0\" password a@b.org --server [::1]:465 < pw.txt", kBinary},
                                 o);
    EXPECT_EQ(withPort.exitCode, 0) << withPort.errorOutput;
    EXPECT_EQ(Json::parse(readTextFile(file))["[::1]:465"], Json::parse(R"({"a@b.org": "s3cret word"})"));
    // The preferences have to go first, or the next command would take its server from them and
    // succeed.
    std::filesystem::remove(cwd / "config/halocast/preferences.json");
    auto noServer = launcher.run("/bin/sh", {"-c", "exec \"$0\" password x@y.org < pw.txt", kBinary}, o);
    EXPECT_EQ(noServer.exitCode, 2);
    ASSERT_EQ(lines(noServer.errorOutput).size(), 1u) << noServer.errorOutput;
    EXPECT_NE(noServer.errorOutput.find("--server HOST[:PORT]"), std::string::npos) << noServer.errorOutput;
    // The quotes keep the space inside one argument. 99999 lies above 65535, the highest port
    // number.
    auto badServer = launcher.run("/bin/sh",
                                  {"-c", "exec \"$0\" password x@y.org --server 'a b:99999' < pw.txt", kBinary}, o);
    EXPECT_EQ(badServer.exitCode, 2);
    EXPECT_NE(badServer.errorOutput.find("not a port number"), std::string::npos) << badServer.errorOutput;
    EXPECT_EQ(Json::parse(readTextFile(file)).size(), 3u);

    write("empty.txt", "");
    // A server is given, so the empty input is the only reason left to refuse. Only the exit code
    // and the single line are checked here, not the file.
    auto empty = launcher.run("/bin/sh", {"-c", "exec \"$0\" password --server mail.example.org < empty.txt", kBinary},
                              o);
    EXPECT_EQ(empty.exitCode, 2);
    EXPECT_EQ(lines(empty.errorOutput).size(), 1u) << empty.errorOutput;
}

// The password field stays masked, and a password given in a scene is used but warned
// about once.
TEST_F(Cli, ClearTextPasswordInASceneIsWarnedAboutAndNeverShown) {
    auto d = run({"describe", "VRCapture"});
    EXPECT_NE(d.output.find("  _pass "), std::string::npos);
    EXPECT_NE(d.output.find("(hidden)"), std::string::npos);
    auto r = run({"run", "--frames", "2", "--set", "Main Camera/VRCapture._pass=hunter2"});
    EXPECT_EQ(r.exitCode, 0) << r.errorOutput;
    // The password is on the command line, so this also covers messages that quote a setting back.
    EXPECT_EQ((r.output + r.errorOutput).find("hunter2"), std::string::npos);
    const auto errs = lines(r.errorOutput);
    ASSERT_EQ(errs.size(), 1u) << r.errorOutput;
    // rfind with position 0 can match only at the start, so this is a test for the prefix.
    EXPECT_EQ(errs[0].rfind("warning: ", 0), 0u) << errs[0];
    // The warning names the command that stores the password instead, complete with the sender it
    // belongs to.
    EXPECT_NE(errs[0].find("halocast password sender@example.com"), std::string::npos) << errs[0];
}

// Output names that would leave the output folder (or make no name at all) are one
// error before the capture starts; the run fails and writes nothing anywhere.
TEST_F(Cli, OutputNamesThatLeaveTheFolderFailTheRunBeforeItStarts) {
    struct Row {
        const char* setting;
        const char* error;  // a part of the one error line
    };
    // The rows cover an empty name, the parent folder, a relative and an absolute path, and a file
    // prefix with a path or a brace in it.
    for (const Row& row : {Row{"Folder=", "Folder \"\" is empty"}, Row{"Folder=..", "Folder \"..\" is '..'"},
                           Row{"Folder=../x", "Folder \"../x\" holds a '/'"},
                           Row{"Folder=/halocast-abs", "Folder \"/halocast-abs\" holds a '/'"},
                           Row{"_prefix=../../x", "which holds a '/'"},
                           Row{"_prefix=img{", "_prefix \"img{\" cannot be used in file names"}}) {
        RunOptions o;
        // The run starts one level below cwd. A file that escaped through "../x", or through the
        // prefix "../../x" from inside the output folder, would land in cwd, where the search
        // below still finds it.
        o.workingDirectory = cwd / "run";
        // Needed for every row, since the end of the loop body deletes the folder.
        std::filesystem::create_directories(o.workingDirectory);
        o.environment.push_back({"XDG_CONFIG_HOME", (cwd / "config").string()});
        auto r = launcher.run(kBinary, {"run", "--set", std::string("Main Camera/VRCapture.") + row.setting}, o);
        // The values are valid strings, so --set accepts them and the capture refuses them at its
        // start, hence 1 and not 2.
        EXPECT_EQ(r.exitCode, 1) << row.setting;
        const auto errs = lines(r.errorOutput);
        ASSERT_EQ(errs.size(), 1u) << r.errorOutput;
        EXPECT_NE(errs[0].find(row.error), std::string::npos) << errs[0];
        std::size_t files = 0;
        // The search covers the whole temporary folder but counts only images and videos, so other
        // files, such as configuration, do not disturb it.
        for (auto& f : std::filesystem::recursive_directory_iterator(cwd.path()))
            if (f.path().extension() == ".jpg" || f.path().extension() == ".mp4") ++files;
        EXPECT_EQ(files, 0u) << row.setting;
        // The absolute path lies outside the temporary folder and out of reach of the search, so
        // it is checked by itself. A folder of this name that already exists on the machine fails
        // the test.
        EXPECT_FALSE(std::filesystem::exists("/halocast-abs")) << row.setting;
        std::filesystem::remove_all(cwd / "run");
    }
}

// Control characters in a name never reach the terminal: every line shows them escaped,
// the summary too.
TEST_F(Cli, ControlCharactersInNamesAreShownEscaped) {
    // The name holds ESC [2J, which clears a terminal, the bell, and U+009B in UTF-8, a control
    // character of two bytes. The literal is split before the last "b" because a hexadecimal
    // escape takes in every hex digit that follows, so "\x9bb" would be read as one value.
    const std::string folder =
        "a\x1b[2J\x07\xc2\x9b"
        "b";
    auto r = run({"run", "--frames", "3", "--set", "Main Camera/VRCapture.resolution=64", "--set",
                  "Main Camera/VRCapture.resolutionH=32", "--set", "Main Camera/VRCapture.Folder=" + folder});
    EXPECT_EQ(r.exitCode, 0) << r.output << r.errorOutput;
    for (const std::string& text : {r.output, r.errorOutput})
        for (unsigned char c : text)
            EXPECT_TRUE(c >= 0x20 || c == '\n') << "control character " << int(c) << " in " << text;
    // Both bytes of U+009B are above 0x20 and pass the loop, so the pair needs a check of its own.
    EXPECT_EQ(r.output.find("\xc2\x9b"), std::string::npos) << r.output;
    const auto out = lines(r.output);
    ASSERT_FALSE(out.empty());
    EXPECT_NE(out.back().find("1 frame written to " + cwd.path().string() + "/a\\u001b[2J\\u0007\\u009bb/"),
              std::string::npos)
        << out.back();
    // Escaping is for display only: on disk the folder carries the raw bytes of the name.
    EXPECT_TRUE(fileExists(cwd / folder / "img00001.jpg"));
}

// A disabled capture takes no part in ending the run; two captures on one camera each
// finish, and the run ends by itself.
TEST_F(Cli, OnlyEnabledCapturesThatCanFinishEndTheRun) {
    // The text stops inside the value of "Folder", so each use appends the folder's name, the
    // closing quote and any further fields. Giving each capture its own folder keeps their equally
    // named images apart.
    const std::string capture =
        R"({"type": "VRCapture", "resolution": 64, "resolutionH": 32, "renderQuality": 1, "NumberOfFramesToRender": 4,
            "encodeToMp4": false, "openDestinationFolder": false, "Folder": ")";
    write("disabled.json",
          R"({"objects": [{"name": "Main Camera", "tag": "MainCamera", "components": [{"type": "Camera"}, )" + capture +
              R"(A", "enabled": false}]}]})");
    // Enabled, this capture would finish after its 4 frames. Disabled, it leaves the run without
    // an end, which is refused before anything starts.
    auto disabled = run({"run", "disabled.json"});
    EXPECT_EQ(disabled.exitCode, 2);
    EXPECT_EQ(disabled.errorOutput, "error: this scene has no capture that finishes by itself: give --frames N\n");

    write("two.json",
          R"({"objects": [{"name": "Main Camera", "tag": "MainCamera", "components": [{"type": "Camera"}, )" + capture +
              R"(A"}, )" + capture + R"(B"}]}]})");
    // No --frames is given, so the run can end only once the captures are done. An image in each
    // folder shows that both of them wrote.
    auto two = run({"run", "two.json"});
    EXPECT_EQ(two.exitCode, 0) << two.errorOutput;
    EXPECT_TRUE(fileExists(cwd / "A/img00001.jpg"));
    EXPECT_TRUE(fileExists(cwd / "B/img00001.jpg"));
    const auto out = lines(two.output);
    ASSERT_FALSE(out.empty());
    // A run cut off by --frames says "stopped by --frames" in its summary; "done in " marks one
    // that ended by itself.
    EXPECT_EQ(out.back().rfind("done in ", 0), 0u) << out.back();
}

TEST_F(Cli, RunWithoutFramesNeedsSomethingThatFinishes) {
    write("still.json",
          R"({"objects": [{"name": "Main Camera", "tag": "MainCamera", "components": [{"type": "Camera"}]}]})");
    // A camera alone sets no end to the run, so the program asks for --frames instead of running
    // on. The message is the same as for a scene whose only capture is disabled.
    auto r = run({"run", "still.json"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.errorOutput, "error: this scene has no capture that finishes by itself: give --frames N\n");
}

}  // namespace
