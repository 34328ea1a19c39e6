// Scene loads by name and quit requests, carried out at the end of the frame: a quit wins
// (no load), else the last load of the frame; a name the loader cannot load is one error
// line and the scene stays.

#include "support/TestEngine.h"

#include <gtest/gtest.h>

using namespace halocast;

namespace {

struct Requests : ::testing::Test {
    test::TestEngine e;
    std::vector<std::string> asked;
    Requests() {
        e->setSceneLoader([this](Engine&, const std::string& name) -> std::unique_ptr<Scene> {
            asked.push_back(name);
            if (name == "Missing") throw std::runtime_error("no such scene");
            return std::make_unique<Scene>(name);
        });
        e->loadScene(std::make_unique<Scene>("First"));
    }
};

TEST_F(Requests, TheLastLoadOfTheFrameReplacesTheSceneAtItsEnd) {
    e->requestSceneLoad("A");
    e->requestSceneLoad("B");
    EXPECT_EQ(e->scene().name(), "First") << "nothing happens before the end of the frame";
    e.frames(1);
    EXPECT_EQ(asked, std::vector<std::string>{"B"});
    EXPECT_EQ(e->scene().name(), "B");
    EXPECT_FALSE(e->pendingSceneLoad());
}

TEST_F(Requests, AQuitInTheSameFrameWinsOverEveryLoad) {
    e->requestSceneLoad("A");
    e->requestQuit();
    e->requestSceneLoad("B");
    e.frames(1);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(e->scene().name(), "First");
    EXPECT_TRUE(e->quitRequested());
}

TEST_F(Requests, ASceneTheLoaderCannotLoadIsOneErrorAndTheSceneStays) {
    e->requestSceneLoad("Missing");
    e.frames(1);
    EXPECT_EQ(e->scene().name(), "First");
    EXPECT_EQ(e.errors(), std::vector<std::string>{"cannot load the scene 'Missing': no such scene"});
}

}  // namespace
