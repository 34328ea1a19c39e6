/*
 * Draws small scenes through Renderer and checks the pixels that come back, covering lighting,
 * orientation, culling, depth, uniforms, blits, the sky, blending, viewports, multisampling and
 * scissors. The fixture supplies materials, meshes and a RenderView from viewFrom; renderView
 * draws a list of DrawItems, and readBack, readPixels or the display's readImage returns the
 * picture. Half-float targets serve where linear values must be exact, 8-bit ones where a byte or
 * a clear difference is enough. Draw items and the sky hold raw pointers, so materials, meshes and
 * textures must live until renderView returns.
 */
#include "platform/gpu/Renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "GpuTestSupport.h"
#include "platform/gpu/Display.h"
#include "platform/gpu/GpuContext.h"

namespace halocast {
namespace {

// A renderer over the repository's shaders, a small target, and a few scene helpers.
class RendererGLTest : public ::testing::Test {
protected:
    // Adds two inline shaders to those the loader provides. "level" writes _Level to red, with
    // 0.125 as the initial value when nothing sets it; "invert" writes (1 - source) * _Tint, so a
    // blit through it cannot be mistaken for a plain copy.
    RendererGLTest()
        : context_(test::gpu()),
          library_(test::shaderLoader({{"level", R"(
uniform mat4 hc_ObjectToClip;
#ifdef VERTEX
in vec3 hc_Position;
void main() { gl_Position = hc_ObjectToClip * vec4(hc_Position, 1.0); }
#endif
#ifdef FRAGMENT
uniform float _Level = 0.125;
out vec4 hc_FragColor;
void main() { hc_FragColor = vec4(_Level, 0.0, 0.0, 1.0); }
#endif
)"},
                                       {"invert", R"(
uniform mat4 hc_ObjectToClip;
#ifdef VERTEX
in vec3 hc_Position;
in vec2 hc_TexCoord;
out vec2 vUv;
void main() { vUv = hc_TexCoord; gl_Position = hc_ObjectToClip * vec4(hc_Position, 1.0); }
#endif
#ifdef FRAGMENT
in vec2 vUv;
uniform sampler2D _MainTex;
uniform vec4 _Tint = vec4(1.0);
out vec4 hc_FragColor;
void main() { hc_FragColor = vec4((1.0 - texture(_MainTex, vUv).rgb) * _Tint.rgb, 1.0); }
#endif
)"}})),
          renderer_(context_, library_) {}

    // Makes a new material on every call, so a test can change the cull or blend mode of one item
    // without affecting another.
    std::shared_ptr<Material> unlit(const glm::vec4& color) {
        auto m = Material::create(library_.get("unlit"));
        m->setColor("_Color", color);
        return m;
    }
    std::shared_ptr<Material> standard(const glm::vec4& color, float glossiness = 0.5f) {
        auto m = Material::create(library_.get("standard"));
        m->setColor("_Color", color);
        m->setFloat("_Glossiness", glossiness);
        return m;
    }

    // A view from `eye` towards `at`, +Y up, into `target`.
    static RenderView viewFrom(glm::vec3 eye, glm::vec3 at, RenderTexture* target) {
        RenderView v;
        v.target = target;
        // The left-handed form makes the camera look along +Z with +X on the right. The direction
        // from eye to at must not be parallel to +Y, or the cross product with the up vector
        // vanishes and the matrix is useless.
        v.view = glm::lookAtLH(eye, at, glm::vec3(0, 1, 0));
        v.clear = ClearMode::SolidColor;
        v.background = {0, 0, 0, 1};
        // With a 60 degree vertical field of view, half the height of the picture spans distance *
        // tan(30), about 0.577 * distance. A camera 3 units away therefore sees 1.73 units above
        // and below the centre, which is where the sample positions in the tests come from.
        v.projection.fieldOfView = 60.f;
        v.projection.nearPlane = 0.1f;
        v.projection.farPlane = 100.f;
        return v;
    }

    static glm::mat4 at(glm::vec3 p, float scale = 1.f) {
        // Scales first and translates second, so p is the final world position whatever the scale.
        return glm::scale(glm::translate(glm::mat4(1.f), p), glm::vec3(scale));
    }

    // Members are initialised in declaration order, and renderer_ is built from context_ and
    // library_, so it must stay after them. It is also destroyed before the library it was given.
    GpuContext& context_;
    ShaderLibrary library_;
    Renderer renderer_;
    std::shared_ptr<Mesh> cube_ = Mesh::makeCube();
    std::shared_ptr<Mesh> quad_ = Mesh::makeQuad();
    std::shared_ptr<Mesh> sphere_ = Mesh::makeSphere();
};

// Centroid of the pixels where `test` holds; count in `n`.
template <typename Test>
glm::vec2 centroid(const Image& img, Test test, int& n) {
    glm::vec2 sum(0.f);
    n = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (test(x, y)) sum += glm::vec2(x, y), ++n;
    // With no matching pixel this returns (-1, -1) instead of dividing by zero; callers check n
    // first.
    return n ? sum / float(n) : glm::vec2(-1.f);
}

TEST_F(RendererGLTest, LitCubeIsVisibleWithItsLitSideBrighter) {
    RenderTexture target(160, 120, 24);
    RenderView view = viewFrom({0, 0, -3}, {0, 0, 0}, &target);
    view.background = {0.02f, 0.02f, 0.05f, 1};
    auto material = standard({0.8f, 0.8f, 0.8f, 1}, 0.3f);
    // Turned 45 degrees about Y: the camera sees two faces, left and right of centre.
    const glm::mat4 model = glm::rotate(glm::mat4(1.f), glm::radians(45.f), glm::vec3(0, 1, 0));
    const DrawItem items[] = {{cube_.get(), material.get(), model}};
    // Travelling right, down and forward: lights the face on the camera's left.
    const LightItem lights[] = {
        {LightType::Directional, {1, 1, 1}, 1.f, {}, glm::normalize(glm::vec3(1, -0.4f, 0.3f))}};
    // The view clears to a solid colour, so the sky is passed here for its ambient light, the only
    // light that reaches the face turned away from the lamp.
    SkyItem sky;
    sky.ambientIntensity = 0.2f;
    renderer_.renderView(view, items, lights, &sky);
    const Image img = test::readBack(target);
    test::writePng(img, "halocast_lit_cube");

    const double background = test::brightness(img, 2, 2);
    const double centre = test::brightness(img, 80, 60);
    // Both columns lie 18 pixels from the centre column 80, one on each visible face, so only the
    // lighting tells them apart.
    const double left = test::brightness(img, 62, 60), right = test::brightness(img, 98, 60);
    EXPECT_GT(centre, background + 20) << "the cube is not at the centre";
    // The left face's normal is (-0.71, 0, -0.71) and the light direction has length 1.12, so the
    // left face gets 0.71 * (1 + 0.3) / 1.12 = 0.82 of the light. For the right face the same
    // product is 0.71 * (0.3 - 1) / 1.12 = -0.44, which leaves it with ambient light alone.
    EXPECT_GT(left, right + 40) << "left " << left << ", right " << right;
    EXPECT_GT(right, background + 5) << "ambient light should reach the unlit side";
    EXPECT_EQ(renderer_.lastStats().drawCalls, 1);
}

// The standard shader's specular term: a glossy sphere shows a highlight that a rough
// one of the same colour does not; a point light lights only what is within its range.
TEST_F(RendererGLTest, GlossySphereHasHighlightRoughOneDoesNot) {
    RenderTexture target(320, 200, 24);
    RenderView view = viewFrom({0, 1.2f, -4.5f}, {0, 0, 0}, &target);
    view.clear = ClearMode::Skybox;
    // The two materials differ only in glossiness, so a difference in green between the spheres
    // must come from the highlight.
    auto glossy = standard({0.7f, 0.1f, 0.1f, 1}, 0.92f), rough = standard({0.7f, 0.1f, 0.1f, 1}, 0.1f);
    auto ground = standard({0.4f, 0.4f, 0.4f, 1}, 0.3f);
    auto plane = Mesh::makePlane(20.f, 2);
    const DrawItem items[] = {{sphere_.get(), glossy.get(), at({-1.2f, 0, 0}, 2.f)},
                              {sphere_.get(), rough.get(), at({1.2f, 0, 0}, 2.f)},
                              {plane.get(), ground.get(), at({0, -1, 0})}};
    // The point light hangs at y = 0.2 over ground at y = -1, so the ground below it is 1.2 away,
    // well within its range of 3, while the far corner of the picture is beyond it.
    const LightItem lights[] = {
        {LightType::Directional, {1, 1, 1}, 1.f, {}, glm::normalize(glm::vec3(0.2f, -0.6f, 1.f))},
        {LightType::Point, {0.3f, 0.5f, 1.f}, 3.f, {0, 0.2f, -1.5f}, {}, 3.f}};
    SkyItem sky;
    sky.ambientIntensity = 0.5f;
    renderer_.renderView(view, items, lights, &sky);
    const Image img = test::readBack(target);
    test::writePng(img, "halocast_standard_spheres");
    // Green: the base colour has little, a white highlight has all of it.
    // Inside the middle of each sphere's disc (centres at x 112 and 208, y 100).
    auto peak = [&](int cx) {
        // Takes the brightest green in a 50 by 50 pixel window, because the exact place of the
        // highlight depends on the light and the camera.
        int best = 0;
        for (int y = 75; y < 125; ++y)
            for (int x = cx - 25; x < cx + 25; ++x) best = std::max(best, test::channel(img, x, y, 1));
        return best;
    };
    const int glossyPeak = peak(112), roughPeak = peak(208);
    EXPECT_GT(glossyPeak, roughPeak + 60) << "glossy " << glossyPeak << ", rough " << roughPeak;
    EXPECT_GT(test::channel(img, 210, 100, 0), 150) << "the rough sphere is lit";
    // The point light's blue pool on the ground between the spheres, not far away.
    auto blueness = [&](int x, int y) { return test::channel(img, x, y, 2) - test::channel(img, x, y, 0); };
    // Blue minus red cancels most of the neutral light on the grey ground and leaves the tint of
    // the point light. Row 20 is near the bottom of the picture, since rows count upwards.
    EXPECT_GT(blueness(150, 20), blueness(15, 20) + 20);
}

TEST_F(RendererGLTest, LeftHandedWorldPlusXIsRightAndPlusYIsUp) {
    RenderTexture target(128, 128, 24);
    RenderView view = viewFrom({0, 0, 0}, {0, 0, 1}, &target);
    auto red = unlit({1, 0, 0, 1}), green = unlit({0, 1, 0, 1});
    // At 128 pixels one unit at distance 1 spans 64 / tan(30) = 111 pixels, so an offset of 2 at
    // depth 6 lands 37 pixels from the centre: the red sphere near column 101, the green one near
    // row 101. A mirrored or flipped projection would put them near 27.
    const DrawItem items[] = {{sphere_.get(), red.get(), at({2, 0, 6})}, {sphere_.get(), green.get(), at({0, 2, 6})}};
    renderer_.renderView(view, items, {}, nullptr);
    const Image img = test::readBack(target);
    test::writePng(img, "halocast_orientation");
    int nRed = 0, nGreen = 0;
    const glm::vec2 r = centroid(
        img, [&](int x, int y) { return test::channel(img, x, y, 0) > 128; }, nRed);
    const glm::vec2 g = centroid(
        img, [&](int x, int y) { return test::channel(img, x, y, 1) > 128; }, nGreen);
    ASSERT_GT(nRed, 20);
    ASSERT_GT(nGreen, 20);
    EXPECT_GT(r.x, 64 + 10) << "+X world should be on the right";
    EXPECT_NEAR(r.y, 64, 3);
    EXPECT_GT(g.y, 64 + 10) << "+Y world should be above (rows count up from the bottom)";
    EXPECT_NEAR(g.x, 64, 3);
}

TEST_F(RendererGLTest, CullingMaskLeavesOutExcludedLayers) {
    RenderTexture target(64, 64, 24);
    RenderView view = viewFrom({0, 0, -3}, {0, 0, 0}, &target);
    // Bit n of the mask stands for layer n, the last value in each draw item below; this mask has
    // every bit set but 11.
    view.cullingMask = ~(1u << 11);
    auto red = unlit({1, 0, 0, 1}), blue = unlit({0, 0, 1, 1});
    // At distance 3 an offset of 0.6 is 0.6 / 3 * 55.4 = 11 pixels in a 64 pixel target, which
    // centres the quads near columns 21 and 43, close to the sampled 20 and 44.
    const DrawItem items[] = {{quad_.get(), red.get(), at({-0.6f, 0, 0}), 0},
                              {quad_.get(), blue.get(), at({0.6f, 0, 0}), 11}};
    renderer_.renderView(view, items, {}, nullptr);
    const Image img = test::readBack(target);
    EXPECT_GT(test::channel(img, 20, 32, 0), 200) << "layer 0 is drawn";
    EXPECT_LT(test::channel(img, 44, 32, 2), 10) << "layer 11 is excluded";
    EXPECT_EQ(renderer_.lastStats().drawCalls, 1);
    // An item left out by its layer counts as culled and not as a draw call.
    EXPECT_EQ(renderer_.lastStats().culled, 1);

    // The opposite mask with the same items: the red quad from the first picture must be gone, so
    // this also shows that the view clears the target again.
    view.cullingMask = 1u << 11;
    renderer_.renderView(view, items, {}, nullptr);
    const Image only11 = test::readBack(target);
    EXPECT_LT(test::channel(only11, 20, 32, 0), 10);
    EXPECT_GT(test::channel(only11, 44, 32, 2), 200);
}

// Covers both list orders, because a renderer without a working depth test would still pass the
// one where the near quad is drawn last.
struct DepthCase {
    const char* name;
    bool nearFirst;
    bool halfTarget;
};

// Adds WithParamInterface instead of deriving from TestWithParam, since RendererGLTest is already
// a testing::Test and a second such base would be ambiguous. The other parameterised fixtures here
// do the same.
class RendererDepthGLTest : public RendererGLTest, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(RendererDepthGLTest, NearerSurfaceHidesFartherWhateverTheOrder) {
    RenderTexture target(64, 64, 24,
                         GetParam().halfTarget ? RenderTextureFormat::ARGBHalf : RenderTextureFormat::ARGB32);
    RenderView view = viewFrom({0, 0, -3}, {0, 0, 0}, &target);
    auto nearMat = unlit({1, 0, 0, 1}), farMat = unlit({0, 0, 1, 1});
    const DrawItem nearItem{quad_.get(), nearMat.get(), at({0, 0, 0}, 1.f)};
    // The far quad is 4 units from the camera against 3 for the near one, and with twice the scale
    // it appears 2 * 3 / 4 = 1.5 times as wide. Its centre is shifted by 0.3 / 4 * 55.4 = 4
    // pixels, so it sticks out on the right, where column 44 is sampled.
    const DrawItem farItem{quad_.get(), farMat.get(), at({0.3f, 0, 1}, 2.f)};
    std::vector<DrawItem> items = GetParam().nearFirst ? std::vector{nearItem, farItem}
                                                       : std::vector{farItem, nearItem};
    renderer_.renderView(view, items, {}, nullptr);
    const Image img = test::readBack(target);
    EXPECT_GT(test::channel(img, 32, 32, 0), 200);
    EXPECT_LT(test::channel(img, 32, 32, 2), 10);
    EXPECT_GT(test::channel(img, 44, 32, 2), 200) << "the far quad shows beside the near one";
}

INSTANTIATE_TEST_SUITE_P(Orders, RendererDepthGLTest,
                         ::testing::Values(DepthCase{"NearFirst", true, false}, DepthCase{"FarFirst", false, false},
                                           DepthCase{"FarFirstHalfTarget", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two surfaces at the same depth draw in item order (materials test depth less-or-equal,
// so the one drawn last shows), whether the first one's material or shader lies above or
// below the other's in memory: the pixels do not depend on where the heap put them.
struct CoplanarCase {
    const char* name;
    bool twoShaders;  // "level" (red) against "unlit" (blue), else both unlit
    bool higherAddressFirst;
};
// GoogleTest finds this function by argument-dependent lookup when it prints a parameter. Without
// it the struct would be shown as raw bytes, including the pointer to the name.
void PrintTo(const CoplanarCase& c, std::ostream* os) { *os << c.name; }

class RendererCoplanarGLTest : public RendererGLTest, public ::testing::WithParamInterface<CoplanarCase> {};

TEST_P(RendererCoplanarGLTest, LastListedSurfaceShowsWhateverItsAddress) {
    const auto& c = GetParam();
    RenderTexture target(32, 32, 24, RenderTextureFormat::ARGB32);
    const RenderView view = viewFrom({0, 0, -3}, {0, 0, 0}, &target);
    std::shared_ptr<Material> red;
    if (c.twoShaders) {
        red = Material::create(library_.get("level"));
        red->setFloat("_Level", 1.f);
    } else {
        red = unlit({1, 0, 0, 1});
    }
    auto blue = unlit({0, 0, 1, 1});
    // Picks the address that could influence a sort: the shader's when the two items use different
    // shaders, else the material's.
    const void* redKey = c.twoShaders ? static_cast<const void*>(red->shader().get()) : red.get();
    const void* blueKey = c.twoShaders ? static_cast<const void*>(blue->shader().get()) : blue.get();
    ASSERT_NE(redKey, blueKey);
    // std::less gives a total order even for pointers into unrelated objects, which the built-in <
    // does not promise. If red has the higher address and the case wants the higher one first,
    // both sides are true and red is listed first; if blue is higher, they differ and blue goes
    // first. The heap may thus place them either way and the case still holds.
    const bool redFirst = (std::less<const void*>()(blueKey, redKey)) == c.higherAddressFirst;
    const DrawItem redItem{quad_.get(), red.get(), at({0, 0, 0})};
    const DrawItem blueItem{quad_.get(), blue.get(), at({0, 0, 0})};
    const std::vector<DrawItem> items = redFirst ? std::vector{redItem, blueItem} : std::vector{blueItem, redItem};
    renderer_.renderView(view, items, {}, nullptr);
    const Image img = test::readBack(target);
    // Channel 2 is blue and channel 0 red, so the item listed last is expected to show and the
    // other to be hidden completely.
    EXPECT_GT(test::channel(img, 16, 16, redFirst ? 2 : 0), 200) << (redFirst ? "blue" : "red") << " was listed last";
    EXPECT_LT(test::channel(img, 16, 16, redFirst ? 0 : 2), 10);
}

INSTANTIATE_TEST_SUITE_P(Orders, RendererCoplanarGLTest,
                         ::testing::Values(CoplanarCase{"MaterialsHigherFirst", false, true},
                                           CoplanarCase{"MaterialsLowerFirst", false, false},
                                           CoplanarCase{"ShadersHigherFirst", true, true},
                                           CoplanarCase{"ShadersLowerFirst", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FacingCase {
    const char* name;
    float cameraZ;  // the quad faces -Z
    CullMode cull;
    bool mirrored;
    bool visible;
};

class RendererFacingGLTest : public RendererGLTest, public ::testing::WithParamInterface<FacingCase> {};

TEST_P(RendererFacingGLTest, FrontIsClockwiseAndBackFacesCull) {
    const FacingCase& c = GetParam();
    RenderTexture target(32, 32, 24);
    // A camera at z = -2 looks along +Z at the quad's front; one at z = 2 looks back along -Z and
    // sees its rear.
    RenderView view = viewFrom({0, 0, c.cameraZ}, {0, 0, 0}, &target);
    auto material = unlit({1, 1, 1, 1});
    material->setCullMode(c.cull);
    glm::mat4 model(1.f);
    // A scale of -1 on one axis has a negative determinant and reverses the winding of the
    // triangles on screen. The renderer has to make up for it, or the mirrored front would be
    // culled and the mirrored back drawn.
    if (c.mirrored) model = glm::scale(model, glm::vec3(-1, 1, 1));
    const DrawItem items[] = {{quad_.get(), material.get(), model}};
    renderer_.renderView(view, items, {}, nullptr);
    const Image img = test::readBack(target);
    EXPECT_EQ(test::channel(img, 16, 16, 0) > 128, c.visible);
}

INSTANTIATE_TEST_SUITE_P(Cases, RendererFacingGLTest,
                         ::testing::Values(FacingCase{"FrontSeen", -2.f, CullMode::Back, false, true},
                                           FacingCase{"BackCulled", 2.f, CullMode::Back, false, false},
                                           FacingCase{"BackSeenWithCullingOff", 2.f, CullMode::Off, false, true},
                                           FacingCase{"FrontCulledWithCullFront", -2.f, CullMode::Front, false, false},
                                           FacingCase{"MirroredFrontStillSeen", -2.f, CullMode::Back, true, true},
                                           FacingCase{"MirroredBackStillCulled", 2.f, CullMode::Back, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Spells out the order of precedence: a value on the material wins over a global one, and the
// shader's own initial value applies when neither is set.
struct LevelCase {
    const char* name;
    bool onMaterial;
    bool global;
    float expected;
};

class RendererPropertyGLTest : public RendererGLTest, public ::testing::WithParamInterface<LevelCase> {};

// A full-screen quad whose red channel is the float property _Level.
TEST_P(RendererPropertyGLTest, FloatPropertyReachesTheShader) {
    const LevelCase& c = GetParam();
    RenderTexture target(16, 16, 0, RenderTextureFormat::ARGBHalf);
    auto material = Material::create(library_.get("level"));
    if (c.onMaterial) material->setFloat("_Level", 0.75f);
    // The globals belong to renderer_, which is built anew for each test, so this value does not
    // leak into the next case.
    if (c.global) renderer_.globals().setFloat("_Level", 0.375f);
    RenderView view = viewFrom({0, 0, -1}, {0, 0, 0}, &target);
    const DrawItem items[] = {{quad_.get(), material.get(), at({0, 0, 0}, 4.f)}};
    // A first draw that sets the uniform, so the case checks that it is reset too.
    auto other = Material::create(library_.get("level"));
    // A uniform keeps its value in the GL program until it is set again. If the second draw did
    // not reset it, the case with nothing set would read 0.9 from this draw instead of 0.125.
    other->setFloat("_Level", 0.9f);
    const DrawItem first[] = {{quad_.get(), other.get(), at({0, 0, 0}, 4.f)}};
    renderer_.renderView(view, first, {}, nullptr);
    renderer_.renderView(view, items, {}, nullptr);
    Texture2D out(16, 16, PixelFormat::RGBA16F);
    out.readPixels(target, {0, 0, 16, 16}, 0, 0);
    // 0.75, 0.375 and 0.125 are all exact in half floats, so the values must come through
    // unchanged.
    EXPECT_FLOAT_EQ(out.getPixel(8, 8).r, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Sources, RendererPropertyGLTest,
                         ::testing::Values(LevelCase{"FromMaterial", true, false, 0.75f},
                                           LevelCase{"FromGlobals", false, true, 0.375f},
                                           LevelCase{"MaterialOverridesGlobal", true, true, 0.75f},
                                           LevelCase{"InitialValueWhenUnset", false, false, 0.125f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RendererGLTest, BlitThroughMaterialGetsSourceAsMainTex) {
    RenderTexture source(32, 32, 0, RenderTextureFormat::ARGBHalf), dest(32, 32, 0, RenderTextureFormat::ARGBHalf);
    RenderView view = viewFrom({0, 0, -1}, {0, 0, 0}, &source);
    view.background = {0.25f, 0.5f, 1.f, 1.f};
    // With no items and no sky this only clears, which fills the source with known linear values.
    renderer_.renderView(view, {}, {}, nullptr);
    auto invert = Material::create(library_.get("invert"));
    invert->setVector("_Tint", {1, 1, 0.5f, 1});
    // The material's own _MainTex is overridden by the blit source.
    invert->setTexture("_MainTex", std::make_shared<Texture2D>(1, 1));
    renderer_.blit(source, &dest, invert.get());
    Texture2D out(32, 32, PixelFormat::RGBA16F);
    out.readPixels(dest, {0, 0, 32, 32}, 0, 0);
    // Two opposite corners and a point inside show that the blit covers the whole destination. Per
    // channel the shader gives (1 - 0.25) * 1 = 0.75, (1 - 0.5) * 1 = 0.5 and (1 - 1) * 0.5 = 0.
    for (glm::ivec2 p : {glm::ivec2(0, 0), glm::ivec2(31, 31), glm::ivec2(16, 5)}) {
        const glm::vec4 v = out.getPixel(p.x, p.y);
        EXPECT_FLOAT_EQ(v.r, 0.75f);
        EXPECT_FLOAT_EQ(v.g, 0.5f);
        EXPECT_FLOAT_EQ(v.b, 0.f);
    }
}

TEST_F(RendererGLTest, PlainBlitCopiesSrgbBytesExactly) {
    RenderTexture source(64, 64, 0), dest(64, 64, 0);
    RenderView view = viewFrom({0, 0, -3}, {0, 0, 0}, &source);
    view.background = {0.2f, 0.5f, 0.8f, 1.f};
    auto material = unlit({1, 0.3f, 0.05f, 1});
    const DrawItem items[] = {{sphere_.get(), material.get(), at({0, 0, 0}, 2.f)}};
    renderer_.renderView(view, items, {}, nullptr);
    // Source and destination have the same size and format, so each pixel maps onto one pixel.
    // Decoding without encoding again, or the reverse, would change the bytes, as would filtering
    // between neighbours.
    renderer_.blit(source, &dest);
    const Image a = test::readBack(source), b = test::readBack(dest);
    EXPECT_EQ(a.pixels, b.pixels);
    EXPECT_NE(test::channel(a, 32, 32, 0), test::channel(a, 1, 1, 0)) << "the copy should not be trivially uniform";
}

TEST_F(RendererGLTest, HalfTargetKeepsLinearValuesAboveOne) {
    RenderTexture target(16, 16, 24, RenderTextureFormat::ARGBHalf);
    // With a black base colour, no lights and no sky, emission is what determines the result.
    auto material = standard({0, 0, 0, 1});
    material->setColor("_EmissionColor", {2.f, 0.5f, 0.f, 1.f});
    RenderView view = viewFrom({0, 0, -1}, {0, 0, 0}, &target);
    const DrawItem items[] = {{quad_.get(), material.get(), at({0, 0, 0}, 4.f)}};
    renderer_.renderView(view, items, {}, nullptr);
    Texture2D out(16, 16, PixelFormat::RGBA16F);
    out.readPixels(target, {0, 0, 16, 16}, 0, 0);
    // An 8-bit target would clamp 2 to 1; the half target must keep it.
    EXPECT_NEAR(out.getPixel(8, 8).r, 2.f, 0.01f);
    EXPECT_NEAR(out.getPixel(8, 8).g, 0.5f, 0.01f);
}

TEST_F(RendererGLTest, SkyGradientRunsFromGroundToZenith) {
    RenderTexture target(64, 64, 24);
    RenderView view = viewFrom({0, 0, 0}, {0, 0, 1}, &target);
    view.clear = ClearMode::Skybox;
    // The wide view reaches far from the horizon: row 62 looks up at atan(30.5 / 32 * tan(60)),
    // about 59 degrees, and row 1 looks down by the same angle. Row 32 is within 2 degrees of the
    // horizon.
    view.projection.fieldOfView = 120.f;
    SkyItem sky;
    sky.zenith = {0.0f, 0.1f, 1.0f};
    sky.horizon = {0.8f, 0.8f, 0.8f};
    sky.ground = {0.3f, 0.1f, 0.0f};
    renderer_.renderView(view, {}, {}, &sky);
    const Image img = test::readBack(target);
    test::writePng(img, "halocast_sky");
    EXPECT_GT(test::channel(img, 32, 62, 2), test::channel(img, 32, 62, 0) + 60) << "blue at the top";
    EXPECT_GT(test::channel(img, 32, 1, 0), test::channel(img, 32, 1, 2) + 40) << "ground colour at the bottom";
    EXPECT_GT(test::brightness(img, 32, 32), 150) << "light horizon in the middle";
}

// An equirectangular sky: longitude -180..0 (u < 0.5) red, 0..180 green; latitude
// above 45 degrees (v > 0.75) blue. Looking +Z the seam at longitude 0 is the centre,
// west on the left; looking up the blue cap.
TEST_F(RendererGLTest, SkyTextureFollowsThePanoramaConvention) {
    auto tex = std::make_shared<Texture2D>(64, 32, PixelFormat::RGBA8);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            tex->setPixel(x, y,
                          y >= 24  ? glm::vec4(0, 0, 1, 1)
                          : x < 32 ? glm::vec4(1, 0, 0, 1)
                                   : glm::vec4(0, 1, 0, 1));
    // Point filtering keeps the three colours from mixing along their borders, so the samples stay
    // pure.
    tex->setFilterMode(FilterMode::Point);
    SkyItem sky;
    sky.texture = tex.get();
    RenderTexture target(64, 64, 24);
    RenderView view = viewFrom({0, 0, 0}, {0, 0, 1}, &target);
    view.clear = ClearMode::Skybox;
    // With this field of view columns 16 and 48 look about 16 degrees to either side of the seam,
    // and row 32 lies almost on the horizon, far below the blue cap that starts at 45 degrees.
    view.projection.fieldOfView = 60.f;
    renderer_.renderView(view, {}, {}, &sky);
    Image img = test::readBack(target);
    EXPECT_GT(test::channel(img, 16, 32, 0), 200) << "west (-X) is the left half of the panorama";
    EXPECT_GT(test::channel(img, 48, 32, 1), 200) << "east (+X) the right half";
    RenderView up = viewFrom({0, 0, 0}, {0, 1, 0.001f}, &target);
    // Replaces the matrix from viewFrom, whose up vector +Y is almost parallel to this direction,
    // with one that uses +Z as up. The other settings of viewFrom are kept.
    up.view = glm::lookAtLH(glm::vec3(0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1));
    up.clear = ClearMode::Skybox;
    renderer_.renderView(up, {}, {}, &sky);
    img = test::readBack(target);
    EXPECT_GT(test::channel(img, 32, 32, 2), 200) << "the zenith is the top of the panorama";
}

TEST_F(RendererGLTest, AlphaBlendedSurfaceMixesWithWhatIsBehind) {
    RenderTexture target(32, 32, 24, RenderTextureFormat::ARGBHalf);
    RenderView view = viewFrom({0, 0, -2}, {0, 0, 0}, &target);
    view.background = {0, 0, 1, 1};
    auto glass = unlit({1, 0, 0, 0.25f});
    // Setting the mode also turns off depth writes and moves the material to the transparent
    // queue, as long as no queue was set by hand.
    glass->setBlendMode(BlendMode::AlphaBlend);
    const DrawItem items[] = {{quad_.get(), glass.get(), at({0, 0, 0}, 4.f)}};
    renderer_.renderView(view, items, {}, nullptr);
    Texture2D out(32, 32, PixelFormat::RGBA16F);
    out.readPixels(target, {0, 0, 32, 32}, 0, 0);
    // Red is 1 * 0.25 + 0 * 0.75 and blue 0 * 0.25 + 1 * 0.75. The half target keeps both linear,
    // so no encoding enters the comparison.
    EXPECT_NEAR(out.getPixel(16, 16).r, 0.25f, 0.002f);
    EXPECT_NEAR(out.getPixel(16, 16).b, 0.75f, 0.002f);
}

TEST_F(RendererGLTest, NullTargetDrawsIntoTheDisplay) {
    Display& display = context_.display();
    RenderView view = viewFrom({0, 0, -3}, {0, 0, 0}, nullptr);
    view.background = {0.5f, 0.5f, 0.5f, 1};
    auto material = unlit({1, 0, 0, 1});
    const DrawItem items[] = {{cube_.get(), material.get(), glm::mat4(1.f)}};
    renderer_.renderView(view, items, {}, nullptr);
    const Image img = display.readImage();
    // An ASSERT, because the positions sampled below assume this size: (640, 360) is meant to be
    // the centre, where the cube is. The corner pixel shows the background, linear 0.5 encoded as
    // 188.
    ASSERT_EQ(img.width, 1280);
    EXPECT_EQ(test::channel(img, 640, 360, 0), 255);
    EXPECT_EQ(test::channel(img, 640, 360, 1), 0);
    EXPECT_EQ(test::channel(img, 5, 5, 1), 188);
}

TEST_F(RendererGLTest, ViewportDrawsIntoItsPartOfTheTarget) {
    RenderTexture target(64, 32, 24);
    RenderView left = viewFrom({0, 0, -3}, {0, 0, 0}, &target);
    // The viewport is given in fractions of the target: half of 64 columns is 0..31 for this view
    // and 32..63 for the other.
    left.viewport = {0, 0, 0.5f, 1};
    left.background = {1, 0, 0, 1};
    RenderView right = left;
    right.viewport = {0.5f, 0, 0.5f, 1};
    right.background = {0, 1, 0, 1};
    renderer_.renderView(left, {}, {}, nullptr);
    // glClear ignores the GL viewport and obeys the scissor, so the renderer has to confine the
    // clear itself; otherwise this second view would paint the left half green.
    renderer_.renderView(right, {}, {}, nullptr);
    const Image img = test::readBack(target);
    EXPECT_EQ(test::channel(img, 10, 16, 0), 255);
    EXPECT_EQ(test::channel(img, 10, 16, 1), 0);
    EXPECT_EQ(test::channel(img, 54, 16, 0), 0);
    EXPECT_EQ(test::channel(img, 54, 16, 1), 255);
}

// Multisampling: a white quad turned 30 degrees has edge pixels between black and white
// with 4 samples, none without; the resolved target keeps the interior exact, and a view
// that keeps the target's colour (DepthOnly) is drawn single-sampled over it.
TEST_F(RendererGLTest, MultisampledViewSmoothsEdgesAndResolvesIntoTheTarget) {
    RenderTexture target(64, 64, 24);
    auto white = unlit({1, 1, 1, 1});
    const glm::mat4 model = glm::scale(glm::rotate(glm::mat4(1.f), glm::radians(30.f), glm::vec3(0, 0, 1)),
                                       glm::vec3(1.4f));
    const DrawItem items[] = {{quad_.get(), white.get(), model}};
    auto partial = [&](int samples) {
        RenderView view = viewFrom({0, 0, -3}, {0, 0, 0}, &target);
        view.samples = samples;
        renderer_.renderView(view, items, {}, nullptr);
        const Image img = test::readBack(target);
        int between = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const int v = test::channel(img, x, y, 0);
                // A pixel with one to three of its four samples covered holds a quarter to three
                // quarters of white, well inside these bounds, while full and empty pixels fall
                // outside them.
                if (v > 10 && v < 245) ++between;
            }
        EXPECT_EQ(test::channel(img, 32, 32, 0), 255) << samples << " samples";
        EXPECT_EQ(test::channel(img, 1, 1, 0), 0) << samples << " samples";
        return between;
    };
    // With one sample a pixel is either covered or not, so no intermediate value may appear. This
    // also shows that the background and the quad are not counted by mistake.
    EXPECT_EQ(partial(1), 0);
    EXPECT_GT(partial(4), 40);

    // Drawn over what is there: the earlier picture stays around a smaller quad.
    RenderView over = viewFrom({0, 0, -3}, {0, 0, 0}, &target);
    over.clear = ClearMode::DepthOnly;
    over.samples = 4;
    auto red = unlit({1, 0, 0, 1});
    const DrawItem small[] = {{quad_.get(), red.get(), glm::scale(glm::mat4(1.f), glm::vec3(0.3f))}};
    renderer_.renderView(over, small, {}, nullptr);
    const Image img = test::readBack(target);
    // Green separates the quads, since red is 255 in both: it is 0 on the red quad and 255 on the
    // white. If the view cleared the colour or resolved an empty buffer over the target, the
    // second check would read 0.
    EXPECT_EQ(test::channel(img, 32, 32, 1), 0) << "the red quad";
    EXPECT_EQ(test::channel(img, 32, 24, 1), 255) << "the white quad around it";
}

// A scissor limits what is cleared and drawn to its pixels; inside it the picture is the
// whole viewport's, pixel for pixel (the projection does not change), multisampled
// too, where only the scissor's pixels are resolved into the target.
TEST_F(RendererGLTest, ScissorDrawsOnlyItsPixelsOfTheSamePicture) {
    for (int samples : {1, 4}) {
        // Adds the sample count to each failure message inside the loop, as the pixel checks print
        // only a position.
        SCOPED_TRACE(std::to_string(samples) + " samples");
        RenderTexture whole(64, 32, 24), part(64, 32, 24);
        RenderView v = viewFrom({0, 0, -3}, {0, 0, 0}, &whole);
        v.samples = samples;
        v.background = {0, 0, 1, 1};
        const auto mat = unlit({1, 1, 1, 1});
        const DrawItem cube{cube_.get(), mat.get(), at({0, 0, 0}, 1.5f)};
        renderer_.renderView(v, {&cube, 1}, {}, nullptr);
        // The part target starts green; the scissor covers columns 24..39 (a fraction that
        // falls between pixels takes the whole pixel) and rows 8..31.
        v.target = &part;
        v.background = {0, 1, 0, 1};
        // Fractions of the target again: this scissor covers all of it, so the next call paints
        // the whole target green.
        v.scissor = {0, 0, 1, 1};
        renderer_.renderView(v, {}, {}, nullptr);
        v.background = {0, 0, 1, 1};
        // In pixels the scissor runs from 24.5 to 24.5 + 15 = 39.5, which widens to columns
        // 24..39. Vertically it starts at 0.25 * 32 = 8 and is 0.75 * 32 = 24 rows high.
        v.scissor = {24.5f / 64, 0.25f, 15.0f / 64, 0.75f};
        renderer_.renderView(v, {&cube, 1}, {}, nullptr);
        const Image a = test::readBack(whole), b = test::readBack(part);
        int inside = 0, lit = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x) {
                const bool in = x >= 24 && x < 40 && y >= 8;
                if (in) {
                    ++inside;
                    if (test::channel(a, x, y, 0) > 128) ++lit;
                    for (int ch = 0; ch < 3; ++ch)
                        EXPECT_EQ(test::channel(b, x, y, ch), test::channel(a, x, y, ch)) << x << "," << y;
                } else {
                    // Green at 255 and blue at 0 catch both kinds of spill: the blue clear would
                    // change both channels, and the white cube would raise blue.
                    EXPECT_EQ(test::channel(b, x, y, 1), 255) << x << "," << y;
                    EXPECT_EQ(test::channel(b, x, y, 2), 0) << x << "," << y;
                }
            }
        // Confirms that the loop compared the intended area of 16 columns by 24 rows, 384 pixels.
        EXPECT_EQ(inside, 16 * 24);
        EXPECT_GT(lit, 0);       // the cube shows inside the scissor
        EXPECT_LT(lit, inside);  // and so does the background
    }
}

}  // namespace
}  // namespace halocast
