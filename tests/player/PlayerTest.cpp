// GVRSC, PlayPuasevideo, Replay and videoFinished on the logic engine, driven as a viewer
// drives them: the gaze pointer on a scripted head path (the gaze is on a control from
// frame F to frame G), keys from a script, game time 1/16 s per frame (binary-exact, so
// the ring is full after exactly 32 frames of dwell).

#include "player/GVRSC.h"
#include "player/PlayPuasevideo.h"
#include "player/PlayerTypes.h"
#include "player/Replay.h"
#include "player/VideoFinished.h"

#include "platform/input/Key.h"
#include "platform/scene/Camera.h"
#include "platform/xr/GazePointer.h"
#include "platform/xr/HeadsetStandIn.h"
#include "support/TestEngine.h"
#include "support/VideoClips.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>

using namespace halocast;

namespace {

// Counts the calls of its operation "count" (a listener of gvrclick).
struct ClickCounter : Component {
    int calls = 0;
    void count() { ++calls; }
    static void registerType(TypeBuilder<ClickCounter>& t) { t.operation("count", &ClickCounter::count); }
};

// A head camera at the origin looking along +Z; controls straight ahead at yaw 0 (and
// others at their own yaw); the head looks at yaw 180 (nothing) when away.
struct PlayerScene {
    test::TestEngine e;
    HeadsetStandIn* head = nullptr;
    std::shared_ptr<ScriptedInput> keys = std::make_shared<ScriptedInput>();
    std::map<long, float> yaw;  // head keys: frame -> yaw
    SceneObject* video = nullptr;
    VideoPlayer* player = nullptr;
    std::map<long, std::vector<std::string>> logByFrame;

    static std::filesystem::path clip() {
        static const test::TempDir dir;
        static const auto path = test::counterClip(dir / "clip.mp4", 400, 16, 32, 32);
        return path;
    }

    PlayerScene() {
        registerVideoTypes(e->types());
        registerXrTypes(e->types());
        registerPlayerTypes(e->types());
        e->types().add<ClickCounter>("ClickCounter");
        auto h = std::make_unique<HeadsetStandIn>();
        head = h.get();
        head->setOn(true);
        e->setHeadset(std::move(h));
        e->input().addSource(keys);
        e->time().setCaptureFramerate(16);
        auto& cam = e->createObject("Head");
        cam.setTag("MainCamera");
        cam.addComponent<Camera>();
        cam.addComponent<GazePointer>();
        video = &e->createObject("Video");
        player = &video->addComponent<VideoPlayer>();
        player->playOnAwake = false;
        player->setUrl(clip().string());
        look(0, 180);
    }

    // A control at `atYaw` degrees, 2 m away, facing the head, under `parent` if given.
    SceneObject& control(const std::string& name, float atYaw, SceneObject* parent = nullptr) {
        auto& o = e->createObject(name, parent);
        const float r = glm::radians(atYaw);
        o.transform().setPosition(Vec3(2 * std::sin(r), 0, 2 * std::cos(r)));
        o.transform().setRotation(quatFromEuler(Vec3(0, atYaw, 0)));
        o.addComponent<GazeTarget>();
        return o;
    }
    static void bind(SceneObject& control, SceneObject& to, const char* type, const char* enter, const char* leave) {
        auto& t = *control.getComponent<GazeTarget>();
        t.onEnter.listeners.push_back({to.handle(), type, enter});
        t.onLeave.listeners.push_back({to.handle(), type, leave});
    }
    UiImage& ring(const std::string& name) {
        auto& img = e->createObject(name).addComponent<UiImage>();
        img.fillMethod = UiImage::FillMethod::Radial360;
        img.setFillAmount(0);
        return img;
    }
    // The head looks at `atYaw` from frame `frame` on (a jump: the key before holds).
    void look(long frame, float atYaw) {
        if (frame > 0 && !yaw.empty()) {
            const float before = std::prev(yaw.upper_bound(frame - 1))->second;
            head->addKey(frame - 1, {before, 0});
        }
        yaw[frame] = atYaw;
        head->addKey(frame, {atYaw, 0});
    }
    void gaze(long from, long to, float atYaw = 0) {
        look(from, atYaw);
        if (to >= 0) look(to, 180);
    }

    // Runs frames up to and including `last`, calling `before(frame)` ahead of each and
    // `after(frame)` behind it.
    template <class Before, class After>
    void runTo(long last, Before before, After after) {
        std::size_t seen = 0;
        while (e->time().frameCount() <= last) {
            const long f = e->time().frameCount();
            before(f);
            e->runFrame();
            const auto lines = e->log().lines();
            for (; seen < lines.size(); ++seen) logByFrame[f].push_back(lines[seen].text);
            after(f);
        }
    }
    void runTo(long last) {
        runTo(
            last, [](long) {}, [](long) {});
    }
    // The program's own lines by frame (errors are checked apart).
    std::map<long, std::vector<std::string>> said(const std::set<std::string>& of) const {
        std::map<long, std::vector<std::string>> out;
        for (auto& [f, lines] : logByFrame)
            for (auto& l : lines)
                if (of.count(l)) out[f].push_back(l);
        return out;
    }
};

using Said = std::map<long, std::vector<std::string>>;
const std::set<std::string> kGvrscLines{"video plAY", "video Pause", "Video replayplay"};

// ---- GVRSC ------------------------------------------------------------------------

struct GvrscCase {
    std::string name;
    bool controlInPanel;                       // the control hides with the panel
    std::vector<std::pair<long, long>> gazes;  // on the control from F to G (-1: stays)
    std::vector<std::pair<Key, long>> presses;
    long endAt;                    // the clip ends before this frame (-1: never)
    long last;                     // frames run: 0 .. last
    Said said;                     // the log lines, by frame
    std::map<long, bool> playing;  // after frame F
    std::map<long, bool> panel;    // Controllers_Image active after frame F
    std::map<long, int> clicks;    // gvrclick calls so far after frame F
};
HALOCAST_PRINT_AS_NAME(GvrscCase)

struct Gvrsc : ::testing::TestWithParam<GvrscCase> {};

TEST_P(Gvrsc, ActsOnTheFrameTheRulesSay) {
    const GvrscCase& c = GetParam();
    PlayerScene s;
    auto& panel = s.e->createObject("Panel");
    panel.transform().setPosition(Vec3(0, 0, 2));
    auto& control = s.control("Button", 0, c.controlInPanel ? &panel : nullptr);
    if (c.controlInPanel) control.transform().setLocalPosition(Vec3(0, 0, 0));
    auto& counter = s.e->createObject("Counter").addComponent<ClickCounter>();
    auto& g = s.video->addComponent<GVRSC>();
    g.imgcircle = s.ring("Ring").object().componentHandle<UiImage>();
    g.Controllers_Image = panel.handle();
    g.gvrclick.listeners.push_back({counter.object().handle(), "ClickCounter", "count"});
    PlayerScene::bind(control, *s.video, "GVRSC", "PlayPuase", "GVROff");
    for (auto [from, to] : c.gazes) s.gaze(from, to);
    for (auto [key, frame] : c.presses) s.keys->press(key, frame);

    s.runTo(
        c.last,
        [&](long f) {
            if (f == c.endAt) {
                s.player->pause();  // the clip is over
                g.EndVideo(*s.player);
            }
        },
        [&](long f) {
            if (auto it = c.playing.find(f); it != c.playing.end())
                EXPECT_EQ(s.player->isPlaying(), it->second) << "frame " << f;
            if (auto it = c.panel.find(f); it != c.panel.end())
                EXPECT_EQ(panel.activeSelf(), it->second) << "frame " << f;
            if (auto it = c.clicks.find(f); it != c.clicks.end()) EXPECT_EQ(counter.calls, it->second) << "frame " << f;
        });
    EXPECT_EQ(s.said(kGvrscLines), c.said);
    EXPECT_TRUE(s.e.errors().empty()) << s.e.errors().front();
}

// Gaze from frame 10: the dwell has 32 frames of 1/16 s after frame 41, so the ring is
// full then (2.0 exactly, and gvrclick is not fired); the check step of frame 42 acts.
INSTANTIATE_TEST_SUITE_P(
    Table, Gvrsc,
    ::testing::Values(
        GvrscCase{"FullRingAtTwoSecondsStartsOneCheckStepLater",
                  true,
                  {{10, -1}},
                  {},
                  -1,
                  90,
                  {{42, {"video plAY"}}},
                  {{41, false}, {42, true}, {90, true}},
                  {{0, true}, {41, true}, {42, false}},
                  // The panel hides with its control: the gaze leaves it in frame 43.
                  {{41, 0}, {42, 1}, {43, 1}, {90, 1}}},
        GvrscCase{"EarlyLeaveArmsTheStartAndTheFollowUpPausesAStillFullRing",
                  false,
                  {{10, 20}, {30, 103}},
                  {},
                  -1,
                  150,
                  // Entry 2 at 30 arms the start alone; the ring is full after 61; the
                  // start follow-up (40 frames later) finds it still full.
                  {{62, {"video plAY"}}, {102, {"video Pause"}}},
                  {{61, false}, {62, true}, {101, true}, {102, false}, {150, false}},
                  {{62, false}},
                  // gvrclick from the first frame past 2.0 until the gaze leaves.
                  {{25, 0}, {61, 0}, {62, 1}, {63, 2}, {102, 41}, {103, 41}, {150, 41}}},
        GvrscCase{"PauseByDwellOnceTheFollowUpArmedIt",
                  false,
                  {{10, 20}, {30, 70}, {110, 143}},
                  {},
                  -1,
                  200,
                  // The early leave arms the start alone: start at 62. The gaze leaves
                  // full (no flag changes); the start follow-up at 102 arms the pause;
                  // entry 3 at 110 fills after 141, and 142's check step pauses.
                  {{62, {"video plAY"}}, {142, {"video Pause"}}},
                  {{62, true}, {141, true}, {142, false}, {200, false}},
                  {},
                  {}},
        GvrscCase{"TheFirstEntryArmsBothSoAHeldVisibleControlStartsAndPausesInTurn",
                  false,
                  {{30, 66}},
                  {},
                  -1,
                  120,
                  // Entry 1 (playpusestatus false) arms the pause beside the armed
                  // start: while the control stays in view and the ring full, each check
                  // step finds the other action armed. The follow-ups of 102 to 105 find
                  // an empty ring.
                  {{62, {"video plAY"}}, {63, {"video Pause"}}, {64, {"video plAY"}}, {65, {"video Pause"}}},
                  {{62, true}, {63, false}, {64, true}, {65, false}, {120, false}},
                  {},
                  {}},
        GvrscCase{"Fire1RestartsDuringPlaybackButNotInAFrameWhereADwellActionFires",
                  true,
                  {{10, -1}},
                  {{Key::Return, 42}, {Key::Mouse0, 60}},
                  -1,
                  70,
                  {{42, {"video plAY"}}, {60, {"Video replayplay"}}},
                  {{42, true}, {60, true}},
                  {{42, false}, {60, false}},
                  {}},
        GvrscCase{"SpaceDoesNothingUntilRepeatPlayThenRestartsOnce",
                  true,
                  {},
                  {{Key::LeftControl, 5}, {Key::Space, 30}, {Key::Space, 52}, {Key::Space, 53}, {Key::Space, 60}},
                  20,
                  70,
                  // The end at 20 schedules Repeat_play 2 s (32 frames) later: it runs after
                  // the updates of frame 52, so only the Space of 53 counts.
                  {{5, {"Video replayplay"}}, {53, {"Video replayplay"}}},
                  {{5, true}, {20, false}, {52, false}, {53, true}, {70, true}},
                  {{5, false}, {51, false}, {52, true}, {53, false}, {70, false}},
                  {}},
        GvrscCase{"AfterTheEndOnlyANewGazeEntryArmsTheStart",
                  true,
                  {{10, 50}, {100, -1}},
                  {},
                  60,
                  140,
                  // Start at 42; end at 60; the panel is back at 92; the entry at 100
                  // (the second: it arms the start) fills after 131.
                  {{42, {"video plAY"}}, {132, {"video plAY"}}},
                  {{42, true}, {60, false}, {131, false}, {132, true}},
                  {{91, false}, {92, true}, {132, false}},
                  {}}));

TEST(GvrscFlags, LeavesAndEntriesArmAsTheTableSays) {
    PlayerScene s;
    auto& g = s.video->addComponent<GVRSC>();
    g.imgcircle = s.ring("Ring").object().componentHandle<UiImage>();
    g.Controllers_Image = s.e->createObject("Panel").handle();
    s.runTo(0);
    // Initial: start armed, pause blocked.
    EXPECT_FALSE(g.PlayButton);
    EXPECT_TRUE(g.PauseButton);
    g.PlayPuase();  // playpusestatus false: arms the pause
    EXPECT_TRUE(g.gvrStatus);
    EXPECT_FALSE(g.PauseButton);
    EXPECT_TRUE(g.playpusestatus);
    g.PlayButton = true;
    g.GVROff();  // the ring was not full: start armed, pause blocked, dwell reset
    EXPECT_FALSE(g.PlayButton);
    EXPECT_TRUE(g.PauseButton);
    EXPECT_FALSE(g.gvrStatus);
    g.PlayPuase();  // playpusestatus true: arms the start
    EXPECT_FALSE(g.playpusestatus);
    g.imgcircle->setFillAmount(1.0f);
    g.PlayButton = g.PauseButton = true;
    g.GVROff();  // a full ring: no flag changes
    EXPECT_TRUE(g.PlayButton);
    EXPECT_TRUE(g.PauseButton);
    EXPECT_EQ(g.imgcircle->fillAmount(), 0.0f);
    EXPECT_EQ(g.gvrTimer, 0.0f);
}

// ---- PlayPuasevideo --------------------------------------------------------------

struct Toggle : ::testing::Test {
    PlayerScene s;
    SceneObject& playvideo = s.control("Pause control", 0);   // shown while playing
    SceneObject& pausevideo = s.control("Play control", 40);  // shown while paused
    SceneObject& menu = s.e->createObject("Menu");
    PlayPuasevideo& t = s.video->addComponent<PlayPuasevideo>();
    Toggle() {
        t.imgcircle = s.ring("Ring").object().componentHandle<UiImage>();
        t.playvideo = playvideo.handle();
        t.pausevideo = pausevideo.handle();
        t.Menu = menu.handle();
        menu.setActive(false);
        pausevideo.setActive(false);
        PlayerScene::bind(playvideo, *s.video, "PlayPuasevideo", "PauseVideoEnter", "playvideoExitEnter");
        PlayerScene::bind(pausevideo, *s.video, "PlayPuasevideo", "PlayVideoEnters", "ExitVideoEnter");
        s.player->play();
    }
};

TEST_F(Toggle, AHeldGazeTogglesOnceAndTheOtherControlComesBackFourSecondsLater) {
    s.gaze(10, -1, 0);    // on the pause control from 10, and it stays there
    s.gaze(120, -1, 40);  // then on the play control
    std::map<long, bool> playing;
    s.runTo(
        200, [](long) {},
        [&](long f) {
            playing[f] = s.player->isPlaying();
            if (f == 41) {
                // The ring filled in this frame's update: paused at once, dwell stopped.
                EXPECT_FALSE(t.gvrStatus);
                EXPECT_EQ(t.imgcircle->fillAmount(), 0.0f);
                EXPECT_FALSE(playvideo.activeSelf());
                EXPECT_FALSE(t.PlayButton);
                EXPECT_TRUE(t.PauseButton);
            }
            if (f == 104) EXPECT_FALSE(pausevideo.activeSelf());
            if (f == 105) EXPECT_TRUE(pausevideo.activeSelf()) << "PaseOn 4 s (64 frames) after the pause";
        });
    EXPECT_TRUE(playing[40]);
    EXPECT_FALSE(playing[41]);
    EXPECT_FALSE(playing[150]);
    // Entry at 120 onto the play control: resumed when that ring fills, after 151.
    EXPECT_FALSE(playing[150]);
    EXPECT_TRUE(playing[151]);
    EXPECT_FALSE(pausevideo.activeSelf());
    EXPECT_FALSE(playvideo.activeSelf()) << "playOn comes 64 frames after 151";
    EXPECT_TRUE(s.e.errors().empty()) << s.e.errors().front();
}

TEST_F(Toggle, AGazeThatLeavesEarlyResetsTheDwellAndChangesNoFlag) {
    s.gaze(10, 30, 0);
    s.runTo(60);
    EXPECT_FALSE(t.gvrStatus);
    EXPECT_EQ(t.gvrTimer, 0.0f);
    EXPECT_EQ(t.imgcircle->fillAmount(), 0.0f);
    EXPECT_TRUE(t.PlayButton);
    EXPECT_FALSE(t.PauseButton);
    EXPECT_TRUE(s.player->isPlaying());
}

TEST_F(Toggle, TheEndShowsTheMenuTwoSecondsLaterAndHidesBothControls) {
    s.runTo(
        60,
        [&](long f) {
            if (f == 20) t.EndVideo(*s.player);
        },
        [&](long f) {
            if (f == 51) EXPECT_FALSE(menu.activeSelf());
        });
    EXPECT_EQ(s.said({"1", "2"}), (Said{{20, {"1"}}, {52, {"2"}}}));
    EXPECT_TRUE(menu.activeSelf());
    EXPECT_FALSE(playvideo.activeSelf());
    EXPECT_FALSE(pausevideo.activeSelf());
    EXPECT_TRUE(t.PlayButton);
}

// ---- Replay ----------------------------------------------------------------------

struct Menu : ::testing::Test {
    PlayerScene s;
    Replay& r = s.video->addComponent<Replay>();
    std::vector<std::pair<long, std::string>> loads;  // what the loader was asked, by frame
    Menu() {
        r.imgcircle = s.ring("Ring").object().componentHandle<UiImage>();
        r.Next = "Second";
        s.e->setSceneLoader([this](Engine& e, const std::string& name) -> std::unique_ptr<Scene> {
            loads.emplace_back(e.time().frameCount(), name);
            throw std::runtime_error("kept for the test");
        });
        auto& quit = s.control("Quit", -30);
        auto& again = s.control("Replay", 0);
        auto& next = s.control("Next", 30);
        PlayerScene::bind(quit, *s.video, "Replay", "newQuits", "newOnexitQuits");
        PlayerScene::bind(again, *s.video, "Replay", "newReplayVideo", "newReplayExit");
        PlayerScene::bind(next, *s.video, "Replay", "NextPage", "none");
    }
};

TEST_F(Menu, AControlFiresInTheFrameTheRingFillsAndAgainEveryFrameTheGazeStays) {
    s.gaze(10, 45, 0);   // the replay control
    s.gaze(60, -1, 30);  // the next-scene control
    s.runTo(95);
    std::vector<std::pair<long, std::string>> want;
    for (long f = 41; f <= 44; ++f) want.emplace_back(f, "MainScene");
    for (long f = 91; f <= 95; ++f) want.emplace_back(f, "Second");
    EXPECT_EQ(loads, want);
    EXPECT_FALSE(s.e->quitRequested());
}

TEST_F(Menu, TwoFlagsFireQuitThenMainSceneThenNextAndTheQuitWins) {
    // The requests of one frame as the engine holds them after Replay's update: a spy on
    // an object after it looks at them.
    struct Spy : Component {
        bool quit = false;
        std::optional<std::string> load;
        void onUpdate() override {
            quit = engine().quitRequested();
            load = engine().pendingSceneLoad();
        }
        static void registerType(TypeBuilder<Spy>&) {}
    };
    s.e->types().add<Spy>("Spy");
    auto& spy = s.e->createObject("Spy").addComponent<Spy>();
    r.newReplayVideo();
    r.NextPage();
    r.gvrTimer = r.totaltime;  // a full ring (the dwell advance of frame 0 adds nothing)
    s.runTo(0);
    EXPECT_FALSE(spy.quit);
    EXPECT_EQ(spy.load, std::optional<std::string>("Second")) << "the later load wins";
    EXPECT_EQ(loads, (std::vector<std::pair<long, std::string>>{{0, "Second"}}));
    r.newQuits();
    s.runTo(1);
    EXPECT_TRUE(spy.quit);
    EXPECT_EQ(spy.load, std::optional<std::string>("Second"));
    EXPECT_EQ(loads.size(), 1u) << "a quit in the frame: no scene is loaded";
    EXPECT_TRUE(s.e->quitRequested());
}

// ---- videoFinished ---------------------------------------------------------------

TEST(VideoFinished, QuitsInTheFrameTheClipEnds) {
    PlayerScene s;
    test::TempDir dir;
    s.player->setUrl(test::counterClip(dir / "short.mp4", 6, 16, 32, 32).string());
    s.video->addComponent<videoFinished>();
    s.player->play();
    long endFrame = -1;
    s.runTo(
        80, [](long) {},
        [&](long f) {
            if (endFrame < 0 && s.e->quitRequested()) endFrame = f;
            // The decoder works ahead on its own thread in real time; give it some.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
    ASSERT_GE(endFrame, 5) << "the last of 6 frames is shown in frame 5 at the earliest";
    EXPECT_LE(endFrame, 60) << "a decoder that lags (a loaded machine) shows frames later, not never";
    EXPECT_EQ(s.said({"End Video"}), (Said{{endFrame, {"End Video"}}}));
}

}  // namespace
