// World-space UI through the headset on a real GL context: an image with a radial fill
// and a text, in front of the viewer, drawn into each eye; nearer scene geometry hides it.
// Text in each eye at the size and place the projection and DejaVu Sans's own tables
// (read by the test) give, anti-aliased; a resource folder's font before the system's.

#include "platform/draw/GlBackend.h"
#include "platform/gpu/Display.h"
#include "platform/gpu/Font.h"
#include "platform/gpu/Material.h"
#include "platform/gpu/Texture2D.h"
#include "platform/os/Files.h"
#include "platform/scene/Camera.h"
#include "platform/scene/MeshRenderer.h"
#include "platform/ui/UiImage.h"
#include "platform/ui/UiText.h"
#include "platform/xr/HeadsetStandIn.h"
#include "support/FontTables.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace halocast;

namespace {

struct WorldUi : ::testing::Test {
    test::TestEngine e{{std::filesystem::path(HALOCAST_SOURCE_DIR) / "resources"}};
    GlBackend* gl = nullptr;
    // `firstResources`: a resource folder searched before the repository's.
    explicit WorldUi(int displayWidth = 320, int displayHeight = 160, std::filesystem::path firstResources = {}) {
        if (!firstResources.empty()) e.store->addDir(firstResources, true);
        auto b = GlBackend::create(*e.store, false, displayWidth, displayHeight);
        gl = b.get();
        e->setRenderBackend(std::move(b));
        auto h = std::make_unique<HeadsetStandIn>();
        h->setOn(true);
        h->setIpd(0);  // both eyes see the same, so that the quadrants of each eye line up with the image's
        e->setHeadset(std::move(h));
        auto& cam = e->createObject("Head").addComponent<Camera>();
        cam.clearFlags = CameraClear::SolidColor;
        cam.backgroundColor = {0, 0, 0, 1};
        cam.fieldOfView = 60;
    }
    UiImage& image(const char* name, Vec3 at, Color colour) {
        auto& o = e->createObject(name);
        o.transform().setPosition(at);
        auto& img = o.addComponent<UiImage>();
        img.worldSpace = true;
        img.rect = {-0.5f, -0.5f, 1, 1};
        img.color = colour;
        return img;
    }
    // Pixels of `eye` (0: left half of the display) whose colour is mostly `channel`,
    // counted per quadrant of the eye around its centre: {top-left, top-right, bottom-left, bottom-right}.
    std::array<int, 4> quadrants(int eye, int channel) {
        const Image d = gl->context().display().readImage();
        std::array<int, 4> q{};
        const int half = d.width / 2;
        for (int y = 0; y < d.height; ++y)
            for (int x = eye * half; x < (eye + 1) * half; ++x) {
                const std::uint8_t* p = d.row(y) + x * 4;
                if (!(p[channel] > 150 && p[(channel + 1) % 3] < 60 && p[(channel + 2) % 3] < 60)) continue;
                const bool top = y >= d.height / 2, right = x - eye * half >= half / 2;
                ++q[(top ? 0 : 2) + (right ? 1 : 0)];
            }
        return q;
    }
};

TEST_F(WorldUi, ARadialFillShowsInBothEyesAndNearerGeometryHidesAnImage) {
    UiImage& ring = image("Ring", {0, 0, 2}, {1, 0, 0, 1});
    ring.fillMethod = UiImage::FillMethod::Radial360;
    ring.fillOrigin = 2;  // from the top, clockwise: a quarter is the top-right quadrant
    ring.setFillAmount(0.25f);
    image("Hidden", {0, 0, 6}, {0, 1, 0, 1});
    auto& wall = e->createObject("Wall");
    wall.transform().setPosition({0, 0, 4});
    wall.transform().setLocalScale({3, 3, 0.1f});
    auto& r = wall.addComponent<MeshRenderer>();
    r.mesh = e->resources().makePrimitive("cube");
    auto m = e->resources().makeMaterial("unlit");
    m->setColor("_Color", {0, 0, 1, 1});
    r.materials.push_back(m);
    e.frames(1);
    for (int eye : {0, 1}) {
        const auto red = quadrants(eye, 0);
        EXPECT_GT(red[1], 100) << "eye " << eye;
        EXPECT_EQ(red[0] + red[2] + red[3], 0) << "eye " << eye;
        const auto green = quadrants(eye, 1);
        EXPECT_EQ(green[0] + green[1] + green[2] + green[3], 0) << "behind the wall, eye " << eye;
        const auto blue = quadrants(eye, 2);
        EXPECT_GT(blue[0], 100) << "the wall shows around the ring, eye " << eye;
    }
}

TEST_F(WorldUi, TextIsDrawnInTheWorldAndNotOnTheDisplay) {
    auto& o = e->createObject("Label");
    o.transform().setPosition({-0.4f, -0.1f, 2});
    auto& t = o.addComponent<UiText>();
    t.worldSpace = true;
    t.text = "PLAY";
    t.color = {1, 0, 0, 1};
    t.rect = {0, 0, 1, 0.3f};
    t.fontSize = 20;  // 0.2 units high
    e.frames(1);
    for (int eye : {0, 1}) {
        const auto red = quadrants(eye, 0);
        EXPECT_GT(red[0] + red[1] + red[2] + red[3], 50) << "eye " << eye;
    }
    // Off in world space, the same text on the display would sit in the lower left corner.
    t.worldSpace = false;
    t.rect = {0, 0, 0.3f, 0.3f};
    e.frames(1);
    EXPECT_GT(quadrants(0, 0)[2], 50);
    EXPECT_EQ(quadrants(1, 0)[0] + quadrants(1, 0)[1] + quadrants(1, 0)[2] + quadrants(1, 0)[3], 0);
}

// Coverage of the pixel [p, p + 1] by the interval [a, b].
double overlap(int p, double a, double b) {
    return std::clamp(std::min(b, p + 1.0) - std::max(a, double(p)), 0.0, 1.0);
}

// Linear light of an 8-bit sRGB value (IEC 61966-2-1).
double decodeSrgb(int v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// White "IIII" in a 0.4-unit line, 2 units ahead, in a 320 x 320 eye of 60 degrees.
struct WorldText : WorldUi {
    static constexpr float ipd = 0.064f, depth = 2, lineHeight = 0.4f;
    static constexpr double eyeSize = 320;
    const Vec3 at{-0.3f, -0.1f, depth};
    const Vec4 rect{0, 0, 1.5f, 0.5f};
    explicit WorldText(std::filesystem::path firstResources = {}) : WorldUi(640, 320, std::move(firstResources)) {
        e->headset().setIpd(ipd);
        auto& o = e->createObject("Label");
        o.transform().setPosition(at);
        auto& t = o.addComponent<UiText>();
        t.worldSpace = true;
        t.text = "IIII";
        t.rect = rect;
        t.fontSize = int(lineHeight * 100);
    }
    // The eye's picture as linear coverage of white over black, rows bottom first.
    std::vector<double> eyeCoverage(int eye) {
        auto& headset = static_cast<HeadsetStandIn&>(e->headset());
        RenderTexture& target = *headset.eyeTexture(eye);
        EXPECT_EQ(target.width(), int(eyeSize));
        Texture2D pixels(target.width(), target.height(), PixelFormat::RGBA8);
        pixels.readPixels(target, {0, 0, target.width(), target.height()}, 0, 0);
        std::vector<double> out;
        for (int y = 0; y < target.height(); ++y)
            for (int x = 0; x < target.width(); ++x) out.push_back(decodeSrgb(pixels.image().row(y)[x * 4]));
        return out;
    }
    // Eye pixels per world unit at the text's depth: half the eye over tan(30 degrees).
    static double pixelsPerUnit() { return eyeSize / 2 / std::tan(M_PI / 6) / depth; }
    // Pixel column of world x in `eye` (the left eye sits ipd / 2 to the left).
    double column(int eye, double x) const { return eyeSize / 2 + (x - (eye == 0 ? -ipd : ipd) / 2) * pixelsPerUnit(); }
    double rowOf(double y) const { return eyeSize / 2 + y * pixelsPerUnit(); }
};

TEST_F(WorldText, EachEyeShowsTheStemsAtTheirSizeAndPlaceWithAntiAliasedEdges) {
    e.frames(1);
    const test::FontTables font(Font::systemUiFontPath());
    const double unit = lineHeight / font.lineHeight();  // world units per font unit
    const test::FontTables::Box box = font.box(U'I');
    const double advance = font.advance(U'I') * unit;
    // World-space baselines are not rounded: the ascender below the rect's top.
    const double baseline = at.y + rect.y + rect.w - font.ascender * unit;
    const double bottom = rowOf(baseline), top = rowOf(baseline + box.yMax * unit);
    EXPECT_NEAR(top - bottom, 34.7, 0.05) << "1493 of 2384 units of a 0.4-unit line, 138.6 pixels per unit";
    for (int eye : {0, 1}) {
        const std::vector<double> cov = eyeCoverage(eye);
        auto px = [&](int x, int y) { return cov[std::size_t(y) * std::size_t(eyeSize) + std::size_t(x)]; };
        const int row = int((bottom + top) / 2);
        double worst = 0;
        int partial = 0;
        for (int x = 0; x < int(eyeSize); ++x) {
            double expected = 0;
            for (int k = 0; k < 4; ++k)
                expected += overlap(x, column(eye, at.x + box.xMin * unit + k * advance),
                                    column(eye, at.x + box.xMax * unit + k * advance));
            worst = std::max(worst, std::abs(px(x, row) - expected));
            partial += px(x, row) > 0.05 && px(x, row) < 0.95;
        }
        EXPECT_LT(worst, 0.07) << "across the stems, eye " << eye;
        EXPECT_GE(partial, 4) << "eye " << eye;
        // Up the middle of the first stem.
        const int middle = int((column(eye, at.x + box.xMin * unit) + column(eye, at.x + box.xMax * unit)) / 2);
        double height = 0;
        worst = 0;
        for (int y = 0; y < int(eyeSize); ++y) {
            worst = std::max(worst, std::abs(px(middle, y) - overlap(y, bottom, top)));
            height += px(middle, y);
        }
        EXPECT_LT(worst, 0.07) << "up the stem, eye " << eye;
        EXPECT_NEAR(height, top - bottom, 0.1) << "capital height, eye " << eye;
    }
}

// A copy of the monospaced face in a resource folder, under the UI font's name: its
// letters all advance alike, so the stems of "IIII" stand farther apart than in the
// proportional face.
struct WorldTextFromResources : WorldText {
    static std::filesystem::path folder() {
        static test::TempDir dir;
        const auto fonts = dir / "fonts";
        std::filesystem::create_directories(fonts);
        std::filesystem::copy_file(Font::systemUiFontPath().parent_path() / "DejaVuSansMono.ttf",
                                   fonts / Font::uiFontName, std::filesystem::copy_options::overwrite_existing);
        return dir.path();
    }
    WorldTextFromResources() : WorldText(folder()) {}
};

TEST_F(WorldTextFromResources, AResourceFoldersFontComesFirst) {
    e.frames(1);
    const test::FontTables mono(Font::systemUiFontPath().parent_path() / "DejaVuSansMono.ttf");
    const test::FontTables sans(Font::systemUiFontPath());
    ASSERT_NE(mono.advance(U'I') * sans.lineHeight(), sans.advance(U'I') * mono.lineHeight());
    const std::vector<double> cov = eyeCoverage(0);
    // Centres of the stems along a row through their middle.
    const double baseline = at.y + rect.y + rect.w - mono.ascender * (lineHeight / mono.lineHeight());
    const int row = int(rowOf(baseline + mono.box(U'I').yMax * (lineHeight / mono.lineHeight()) / 2));
    std::vector<double> centres;
    double sum = 0, moment = 0;
    for (int x = 0; x < int(eyeSize); ++x) {
        const double c = cov[std::size_t(row) * std::size_t(eyeSize) + std::size_t(x)];
        if (c > 0.01) {
            sum += c;
            moment += c * (x + 0.5);
        } else if (sum > 0) {
            centres.push_back(moment / sum);
            sum = moment = 0;
        }
    }
    ASSERT_EQ(centres.size(), 4u);
    const double expected = mono.advance(U'I') * (lineHeight / mono.lineHeight()) * pixelsPerUnit();
    for (std::size_t k = 1; k < centres.size(); ++k) EXPECT_NEAR(centres[k] - centres[k - 1], expected, 0.1) << k;
}

// A font file in a resource folder that is no font: one error line, and every eye and
// image of the frame still drawn.
struct WorldUiWithBrokenFont : WorldUi {
    static std::filesystem::path folder() {
        static test::TempDir dir;
        std::filesystem::create_directories(dir / "fonts");
        writeFile(dir / "fonts" / Font::uiFontName, std::string_view("not a font"));
        return dir.path();
    }
    WorldUiWithBrokenFont() : WorldUi(320, 160, folder()) {}
};

TEST_F(WorldUiWithBrokenFont, IsOneErrorAndTheRestOfTheFrameIsDrawn) {
    image("Panel", {0, 0, 2}, {1, 0, 0, 1});
    auto& o = e->createObject("Label");
    o.transform().setPosition({-0.4f, -0.1f, 1.9f});
    auto& t = o.addComponent<UiText>();
    t.worldSpace = true;
    t.text = "PLAY";
    t.color = {0, 1, 0, 1};
    t.rect = {0, 0, 1, 0.3f};
    t.fontSize = 20;
    for (int frame = 0; frame < 3; ++frame) {
        e.frames(1);
        for (int eye : {0, 1}) {
            const auto red = quadrants(eye, 0), green = quadrants(eye, 1);
            EXPECT_GT(red[0] + red[1] + red[2] + red[3], 400) << "frame " << frame << ", eye " << eye;
            EXPECT_EQ(green[0] + green[1] + green[2] + green[3], 0) << "frame " << frame << ", eye " << eye;
        }
    }
    const auto errors = e.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].find("cannot draw text"), 0u) << errors[0];
    EXPECT_NE(errors[0].find(std::string("fonts/") + Font::uiFontName), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("fonts-dejavu-core"), std::string::npos) << errors[0];
}

}  // namespace
