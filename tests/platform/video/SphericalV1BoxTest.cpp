// The version 1 box on small hand-made MP4 layouts: the box lands at the end of the
// video track, every enclosing size stays exact, and every chunk offset still points
// at its chunk, whether the moov lies before or after the media data.

#include "Mp4Boxes.h"
#include "platform/os/Files.h"
#include "platform/video/SphericalVideo.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <ostream>

namespace halocast {
namespace {

using namespace test;

const Bytes kUuid = {0xff, 0xcc, 0x82, 0x63, 0xf8, 0x55, 0x4a, 0x93, 0x88, 0x14, 0x58, 0x7a, 0x02, 0x52, 0x1f, 0xdd};

struct Layout {
    const char* name;
    bool moovFirst;        // moov before mdat (offsets must move)
    bool videoCo64;        // the video track's offsets are 64-bit
    bool moovWide;         // the moov uses the 64-bit size form
    bool earlierBox;       // the video track already holds a (longer) box of ours
    std::size_t room = 0;  // a free box of this size after a moov that comes first
};
HALOCAST_PRINT_AS_NAME(Layout)

// Four-byte chunks in the mdat; each track's offsets point at some of them.
const std::vector<std::string> kChunks = {"AAAA", "BBBB", "CCCC", "DDDD"};

struct File {
    Bytes bytes;
    std::vector<std::string> soundChunks = {"AAAA", "CCCC"};
    std::vector<std::string> videoChunks = {"BBBB", "DDDD"};
};

File makeFile(const Layout& l) {
    const Bytes ftyp = box("ftyp", text(std::string("isom\0\0\0\0isommp41", 16)));
    const Bytes mdatPayload = text("AAAABBBBCCCCDDDD");
    auto moovFor = [&](std::size_t mdatData) {
        auto offsets = [&](const std::vector<std::string>& names) {
            std::vector<std::uint64_t> out;
            for (const auto& n : names)
                for (std::size_t i = 0; i < kChunks.size(); ++i)
                    if (kChunks[i] == n) out.push_back(mdatData + 4 * i);
            return out;
        };
        File f;
        const Bytes sound =
            box("trak",
                cat({box("tkhd", Bytes(12, 0)),
                     box("mdia",
                         cat({box("hdlr", handler("soun")),
                              box("minf", box("stbl", box("stco", chunkOffsets(offsets(f.soundChunks), false))))}))}));
        Bytes video = cat(
            {box("tkhd", Bytes(12, 0)),
             box("mdia",
                 cat({box("hdlr", handler("vide")),
                      box("minf",
                          box("stbl", l.videoCo64 ? box("co64", chunkOffsets(offsets(f.videoChunks), true))
                                                  : box("stco", chunkOffsets(offsets(f.videoChunks), false))))}))});
        if (l.earlierBox) video = cat({video, box("uuid", cat({kUuid, text(std::string(300, 'x'))}))});
        return box("moov", cat({box("mvhd", Bytes(20, 0)), sound, box("trak", video)}), l.moovWide);
    };
    File f;
    if (l.moovFirst) {
        const std::size_t moovSize = moovFor(0).size();
        const Bytes free = l.room ? box("free", Bytes(l.room - 8, 0)) : Bytes{};
        const std::size_t mdatData = ftyp.size() + moovSize + free.size() + 8;
        f.bytes = cat({ftyp, moovFor(mdatData), free, box("mdat", mdatPayload)});
    } else {
        const std::size_t mdatData = ftyp.size() + 8;
        f.bytes = cat({ftyp, box("mdat", mdatPayload), moovFor(mdatData)});
    }
    return f;
}

std::vector<std::string> chunksAt(const Bytes& b, const Node& trak) {
    const Node* stbl = trak.find("mdia")->find("minf")->find("stbl");
    const Node* table = stbl->find("stco") ? stbl->find("stco") : stbl->find("co64");
    std::vector<std::string> out;
    for (std::uint64_t o : offsetsOf(b, *table)) {
        if (o + 4 > b.size()) {
            out.push_back("<past the end>");
            continue;
        }
        out.emplace_back(reinterpret_cast<const char*>(&b[o]), 4);
    }
    return out;
}

class SphericalV1Box : public ::testing::TestWithParam<Layout> {};

TEST_P(SphericalV1Box, EndsTheVideoTrackWithSizesAndOffsetsIntact) {
    const Layout& l = GetParam();
    TempDir dir;
    const auto path = dir / "v.mp4";
    const File f = makeFile(l);
    writeFile(path, std::string_view(reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size()));
    const std::string xml = "<rdf:SphericalVideo>the new one</rdf:SphericalVideo>";

    insertSphericalV1Box(path, xml);

    const Bytes b = readFile(path);
    auto top = parse(b, 0, b.size());
    ASSERT_TRUE(top) << "a box size no longer matches what it holds";
    const Node* moov = nullptr;
    for (const Node& n : *top)
        if (n.type == "moov") moov = &n;
    ASSERT_NE(moov, nullptr);
    ASSERT_EQ(moov->kids.size(), 3u);
    const Node& sound = moov->kids[1];
    const Node& video = moov->kids[2];
    EXPECT_EQ(sound.find("uuid"), nullptr);

    // Exactly one box of ours, the video track's last child, holding the new XML.
    int ours = 0;
    for (const Node& k : video.kids) ours += k.type == "uuid";
    EXPECT_EQ(ours, 1);
    const Node& last = video.kids.back();
    ASSERT_EQ(last.type, "uuid");
    const Bytes body(b.begin() + std::ptrdiff_t(last.start + last.header),
                     b.begin() + std::ptrdiff_t(last.start + last.size));
    EXPECT_EQ(body, cat({kUuid, text(xml)}));

    // Every track still finds its own chunks.
    EXPECT_EQ(chunksAt(b, sound), f.soundChunks);
    EXPECT_EQ(chunksAt(b, video), f.videoChunks);
    // And the media data itself is untouched.
    EXPECT_NE(std::string(b.begin(), b.end()).find("AAAABBBBCCCCDDDD"), std::string::npos);

    // The moov comes before the media data. With room enough after it (or from the longer
    // box it replaces), it was written in place: the media data stayed where it was, with
    // free space before it.
    std::string order;
    for (const Node& n : *top) order += n.type + " ";
    if (l.room >= 200 || (l.moovFirst && l.earlierBox)) {
        EXPECT_EQ(order, "ftyp moov free mdat ");
        EXPECT_EQ(b.size(), f.bytes.size());
        EXPECT_EQ(std::string(b.end() - 16, b.end()), "AAAABBBBCCCCDDDD");
    } else {
        EXPECT_EQ(order, "ftyp moov mdat ");
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SphericalV1Box,
                         ::testing::Values(Layout{"MoovAfterMdat", false, false, false, false},
                                           Layout{"MoovBeforeMdat", true, false, false, false},
                                           Layout{"MoovBeforeMdatWith64BitOffsets", true, true, false, false},
                                           Layout{"MoovBeforeMdatWith64BitMoovSize", true, false, true, false},
                                           Layout{"ReplacesAnEarlierBoxMoovLast", false, false, false, true},
                                           Layout{"ReplacesAnEarlierBoxMoovFirst", true, true, false, true},
                                           // Free space after the moov, as a muxer leaves it when asked to keep room.
                                           Layout{"MoovFirstWithRoomAfterIt", true, false, false, false, 400},
                                           // Too little of it (the new box needs 8 + 16 + 52 bytes): written anew.
                                           Layout{"MoovFirstWithTooLittleRoom", true, false, false, false, 40}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SphericalV1Xml, NamesTheLayoutAndTheCroppedAreaOfOneEye) {
    struct Row {
        SphericalLayout layout;
        const char* mode;
        const char* crop;  // nullptr: no cropped-area values
    };
    const Row rows[] = {
        {{StereoLayout::Mono, false}, "mono", nullptr},
        {{StereoLayout::TopBottom, false}, "top-bottom", nullptr},
        {{StereoLayout::LeftRight, false}, "left-right", nullptr},
        {{StereoLayout::Mono, true}, "mono", "2048/1024 4096/1024 1024"},
        {{StereoLayout::TopBottom, true}, "top-bottom", "2048/512 4096/512 1024"},
        {{StereoLayout::LeftRight, true}, "left-right", "1024/1024 2048/1024 512"},
    };
    for (const Row& r : rows) {
        const std::string xml = sphericalV1Xml(r.layout, {2048, 1024});
        auto value = [&](const std::string& tag) {
            const std::string open = "<GSpherical:" + tag + ">";
            const auto a = xml.find(open);
            if (a == std::string::npos) return std::string("-");
            const auto b = xml.find("</GSpherical:" + tag + ">", a);
            return xml.substr(a + open.size(), b - a - open.size());
        };
        SCOPED_TRACE(r.mode + std::string(r.layout.frontHalf ? " 180" : " 360"));
        EXPECT_EQ(value("Spherical"), "true");
        EXPECT_EQ(value("Stitched"), "true");
        EXPECT_EQ(value("StitchingSoftware"), "Halocast");
        EXPECT_EQ(value("ProjectionType"), "equirectangular");
        EXPECT_EQ(value("StereoMode"), r.mode);
        const std::string crop = value("CroppedAreaImageWidthPixels") + "/" + value("CroppedAreaImageHeightPixels") +
                                 " " + value("FullPanoWidthPixels") + "/" + value("FullPanoHeightPixels") + " " +
                                 value("CroppedAreaLeftPixels");
        EXPECT_EQ(crop, r.crop ? r.crop : "-/- -/- -");
        EXPECT_EQ(value("CroppedAreaTopPixels"), r.crop ? "0" : "-");
    }
}

}  // namespace
}  // namespace halocast
