// RenderPano(): which face textures exist, which camera draws into which, and what the
// shared face materials are bound to.

#include "capture/CaptureScene.h"
#include "platform/assets/ResourceStore.h"
#include "platform/gpu/Material.h"
#include "platform/gpu/Texture2D.h"
#include "platform/loop/Engine.h"
#include "render/Rig.h"

#include <gtest/gtest.h>

using namespace halocast;
using test::CaptureScene;

namespace {

using Tex = std::shared_ptr<RenderTexture>;

// A missing material is recorded as a failure but doesn't stop the test, so a null result means
// either that nothing is bound or that the material itself is absent, which has already failed
// here.
std::shared_ptr<Texture> bound(const std::shared_ptr<Material>& m, const char* property) {
    EXPECT_TRUE(m);
    return m ? m->getTexture(property) : nullptr;
}

struct Faces : CaptureScene {
    // The settings are written before any frame runs. A test can still change fields on vr between
    // construction and its frames(1) call, and the later cases rely on that.
    Faces(VRModeList mode, VRCaptureAngle angle = VRCaptureAngle::_360, VRCaptureList type = VRCaptureList::HalocastRT)
        : CaptureScene(type, mode) {
        vr->captureAngle = angle;
        vr->resolution = 256;
        vr->resolutionH = 128;
        vr->renderQuality = 2;
    }
};

TEST(FaceCompositing, MonoBindsTheLSetToBothMaterialsOfEachFace) {
    Faces f(VRModeList::EquidistantMono);
    f.frames(1);
    VRCapture& v = *f.vr;
    // Six in use are the L textures: fl, ll, rl, bl, tl and dl. The ten fields checked next must
    // stay empty, which accounts for all 16 of the stereo set.
    EXPECT_EQ(v.texturePool().inUseCount(), 6u);
    for (const Tex* t :
         {&v.lrTex, &v.rrTex, &v.trTex, &v.brTex, &v.frTex, &v.drTex, &v.tlxTex, &v.trxTex, &v.dlxTex, &v.drxTex})
        EXPECT_FALSE(*t);
    EXPECT_EQ(bound(v.FL, "_Main"), v.flTex);
    EXPECT_EQ(bound(v.FR, "_Main"), v.flTex);
    EXPECT_EQ(bound(v.LR, "_Main"), v.llTex);
    EXPECT_EQ(bound(v.RR, "_Main"), v.rlTex);
    EXPECT_EQ(bound(v.BR, "_Main"), v.blTex);
    // With the same texture in all four properties, a mix of the views by longitude gives that one
    // view back whatever the weights.
    for (auto* m : {&v.TL, &v.TR})
        for (const char* p : {"_Main", "_MainR", "_MainX", "_MainRX"}) EXPECT_EQ(bound(*m, p), v.tlTex) << p;
    for (auto* m : {&v.DL, &v.DR})
        for (const char* p : {"_Main", "_MainR", "_MainX", "_MainRX"}) EXPECT_EQ(bound(*m, p), v.dlTex) << p;
    // The fields hold the store's shared materials, which the unwrap geometry draws with.
    EXPECT_EQ(v.FL, f.e->resources().loadMaterial("RTs/Materials/FL"));
    EXPECT_TRUE(v.HQMat);
}

TEST(FaceCompositing, StereoBindsTheTableAndTheTopAndDownViews) {
    Faces f(VRModeList::EquidistantStereo);
    f.frames(1);
    VRCapture& v = *f.vr;
    // 16 is six faces times two eyes, plus the four extra views tlx, trx, dlx and drx.
    EXPECT_EQ(v.texturePool().inUseCount(), 16u);
    EXPECT_EQ(bound(v.FR, "_Main"), v.frTex);
    EXPECT_EQ(bound(v.LR, "_Main"), v.lrTex);
    EXPECT_EQ(bound(v.RR, "_Main"), v.rrTex);
    EXPECT_EQ(bound(v.BR, "_Main"), v.brTex);
    // Each row lists its textures in the order of props below, so the two must change together. A
    // TR or DR row is its TL or DL row with l and r exchanged.
    const std::pair<const std::shared_ptr<Material>*, std::array<const Tex*, 4>> topDown[] = {
        {&v.TL, {&v.tlTex, &v.trTex, &v.trxTex, &v.tlxTex}},
        {&v.TR, {&v.trTex, &v.tlTex, &v.tlxTex, &v.trxTex}},
        {&v.DL, {&v.dlTex, &v.drTex, &v.dlxTex, &v.drxTex}},
        {&v.DR, {&v.drTex, &v.dlTex, &v.drxTex, &v.dlxTex}}};
    const char* props[] = {"_Main", "_MainR", "_MainX", "_MainRX"};
    for (auto& [m, texes] : topDown)
        for (int i = 0; i < 4; ++i) EXPECT_EQ(bound(*m, props[i]), *texes[i]) << (*m)->name() << " " << props[i];
    // _U carries the height and _V the width, on every face material.
    for (auto* m : {&v.FL, &v.FR, &v.LL, &v.LR, &v.RL, &v.RR, &v.DL, &v.DR, &v.BL, &v.BR, &v.TL, &v.TR}) {
        EXPECT_FLOAT_EQ((*m)->getFloat("_U"), 128.0f);
        EXPECT_FLOAT_EQ((*m)->getFloat("_V"), 256.0f);
    }
    // Every camera renders into its own slot's face texture, 16 distinct ones.
    std::set<RenderTexture*> distinct;
    for (const FaceSlot& s : faceSlots()) {
        const Tex& t = v.*s.texture;
        // Stops here on an empty slot, because the size checks below dereference the texture.
        ASSERT_TRUE(t) << s.name;
        EXPECT_EQ((v.*s.camera)->targetTexture, t) << s.name;
        EXPECT_EQ(t->width(), 16);
        EXPECT_EQ(t->height(), 16);
        EXPECT_EQ(t->depthBits(), 24);
        distinct.insert(t.get());
    }
    // Two slots sharing one texture would pass every check in the loop; only the size of the set
    // shows it.
    EXPECT_EQ(distinct.size(), 16u);
}

TEST(FaceCompositing, Stereo180HasNoBackPairButKeepsTheBackTexture) {
    Faces f(VRModeList::EquidistantStereoSBS, VRCaptureAngle::_180);
    // Must be cleared before the frame: flTex then has 0 depth bits, against the 24 seen in the
    // stereo test.
    f.vr->depth = false;
    f.frames(1);
    VRCapture& v = *f.vr;
    EXPECT_FALSE(v.brTex);
    EXPECT_FALSE(v.camBR);
    EXPECT_FALSE(v.camBL);
    ASSERT_TRUE(v.blTex);
    // The 16 of full stereo less brTex. blTex still counts, although camBL is absent and the BL
    // material has nothing bound.
    EXPECT_EQ(v.texturePool().inUseCount(), 15u);
    EXPECT_EQ(bound(v.BL, "_Main"), nullptr);
    EXPECT_EQ(bound(v.BR, "_Main"), nullptr);
    EXPECT_EQ(v.flTex->depthBits(), 0);
}

TEST(FaceCompositing, HighQualityTextureOnlyForStereo) {
    Faces stereo(VRModeList::EquidistantStereo);
    stereo.vr->hQ = true;
    stereo.frames(1);
    ASSERT_TRUE(stereo.vr->screenShotHQ);
    // The size is resolution by resolutionH as set in Faces; the renderQuality of 2 does not scale
    // it.
    EXPECT_EQ(stereo.vr->screenShotHQ->width(), 256);
    EXPECT_EQ(stereo.vr->screenShotHQ->height(), 128);

    Faces mono(VRModeList::EquidistantMono);
    mono.vr->hQ = true;  // cleared at the start hook
    mono.frames(1);
    EXPECT_FALSE(mono.vr->screenShotHQ);
}

TEST(FaceCompositing, FileCapturesSetTheFrameRateAndMakeTheFolderRealTimeDoesNot) {
    Faces live(VRModeList::EquidistantStereo);
    // An arbitrary rate set before the first frame, so that any write by the real-time capture
    // would show as a change from 7.
    live.e->time().setCaptureFramerate(7);
    live.frames(1);
    EXPECT_EQ(live.e->time().captureFramerate(), 7);
    EXPECT_FALSE(std::filesystem::exists(live.outDir()));

    Faces anim(VRModeList::EquidistantMono, VRCaptureAngle::_360, VRCaptureList::AnimationCapture);
    anim.vr->FPS = 30;
    anim.vr->customPathFolder = (anim.e.dir / "a" / "b").string() + "/";  // parents made too
    anim.frames(1);
    EXPECT_EQ(anim.e->time().captureFramerate(), 30);
    // The capture appends "out" to the custom folder, whose path ends in a slash.
    EXPECT_TRUE(std::filesystem::is_directory(anim.e.dir / "a" / "b" / "out"));
}

}  // namespace
