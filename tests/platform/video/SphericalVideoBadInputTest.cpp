// Files that are not MP4 videos, or broken ones: the spherical metadata is refused with
// an error naming the file, and the file and its folder are left exactly as they were.

#include "Mp4Boxes.h"
#include "platform/os/Files.h"
#include "platform/video/SphericalVideo.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <ostream>

namespace halocast {
namespace {

using namespace test;

// Builds small MP4 byte images, most of them broken by one specific defect, and checks that
// tagging each one fails cleanly. badFiles assembles the images from box helpers and this minimal
// video track; the parameterized test writes each to a fresh folder, runs the tagging steps on it,
// and then compares both the bytes and the folder listing. A last test covers paths that hold no
// file at all.
Bytes videoTrak() {
    return box("trak", box("mdia", cat({box("hdlr", handler("vide")),
                                        box("minf", box("stbl", box("stco", chunkOffsets({8}, false))))})));
}

struct BadFile {
    const char* name;
    Bytes bytes;
    bool boxOnly;  // only the box step applies (libavformat may still read the file)
};
HALOCAST_PRINT_AS_NAME(BadFile)

std::vector<BadFile> badFiles() {
    const Bytes ftyp = box("ftyp", text("isom"));
    const Bytes mdat = box("mdat", text("data"));
    Bytes pastEnd = cat({ftyp, box("moov", videoTrak())});
    // Box sizes are big-endian, so index 3 is the low byte. ftyp takes 8 + 4 = 12 bytes, which
    // puts the moov's low size byte at 15.
    pastEnd[ftyp.size() + 3] += 1;  // the moov claims one byte more than the file has
    Bytes childPastParent = cat({ftyp, mdat, box("moov", videoTrak())});
    // Skips ftyp (12), mdat (12) and the moov's 8-byte header to reach the trak's low size byte at
    // 35. The moov's own size stays right, so only a check of the children can notice.
    childPastParent[ftyp.size() + mdat.size() + 8 + 3] += 4;  // the trak runs past the moov
    // Two whole boxes end at byte 24; the two bytes added after them are too few for an 8-byte box
    // header.
    Bytes cutInHeader = cat({ftyp, mdat});
    cutInHeader.push_back(0);
    cutInHeader.push_back(0);
    return {
        {"Empty", {}, false},
        {"PlainText", text("this is not a video\n"), false},
        {"NoMoov", cat({ftyp, mdat}), false},
        {"MoovPastEndOfFile", pastEnd, false},
        {"TrakPastItsMoov", childPastParent, true},
        {"FileEndsInsideABoxHeader", cutInHeader, false},
        {"NoVideoTrack", cat({ftyp, mdat, box("moov", box("trak", box("mdia", box("hdlr", handler("soun")))))}), true},
        {"TwoMoovs", cat({ftyp, box("moov", videoTrak()), mdat, box("moov", videoTrak())}), true},
        {"FragmentedWithMoovFirst", cat({ftyp, box("moov", cat({videoTrak(), box("mvex", {})})), mdat}), true},
    };
}

class SphericalBadInput : public ::testing::TestWithParam<BadFile> {};

TEST_P(SphericalBadInput, IsRefusedAndLeftAsItWas) {
    const BadFile& c = GetParam();
    using Step = void (*)(const std::filesystem::path&);
    const std::pair<const char*, Step> steps[] = {
        {"box", [](const std::filesystem::path& p) { insertSphericalV1Box(p, "<x/>"); }},
        {"whole",
         [](const std::filesystem::path& p) {
             addSphericalMetadata(p, {StereoLayout::TopBottom, true});
         }},
    };
    for (const auto& [which, step] : steps) {
        if (c.boxOnly && std::string(which) == "whole") continue;
        SCOPED_TRACE(which);
        // A new folder per step, so that one step's leftovers cannot affect the next.
        TempDir dir;
        const auto path = dir / "v.mp4";
        // The explicit length matters: box sizes contain zero bytes, which would end a C string
        // early.
        writeFile(path, std::string_view(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size()));
        try {
            step(path);
            // Non-fatal, so the checks on the file and folder below still run.
            ADD_FAILURE() << "no error";
        } catch (const SphericalVideoError& e) {
            EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
        }
        EXPECT_EQ(readFile(path), c.bytes);
        // A temporary file left behind would show up as a second name.
        std::vector<std::string> names;
        for (const auto& f : std::filesystem::directory_iterator(dir.path())) names.push_back(f.path().filename());
        EXPECT_EQ(names, std::vector<std::string>{"v.mp4"});
    }
}

INSTANTIATE_TEST_SUITE_P(Files, SphericalBadInput, ::testing::ValuesIn(badFiles()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SphericalBadInput, MissingFileOrFolderIsRefused) {
    TempDir dir;
    EXPECT_THROW(addSphericalMetadata(dir / "missing.mp4", {}), SphericalVideoError);
    EXPECT_THROW(insertSphericalV1Box(dir / "missing.mp4", "<x/>"), SphericalVideoError);
    EXPECT_THROW(addSphericalMetadata(dir.path(), {}), SphericalVideoError);
    // The folder started empty, so anything in it now was created by a refused call.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace halocast
