#pragma once
// An engine for logic tests: a manual clock, a backend that draws nothing and records
// what it was asked (FakeBackend), a texture pool of GL render textures that remembers
// what it made (their GL objects are made only if something draws), a resource store over the given folders, a private preferences file and a log
// that keeps every line.

#include "platform/assets/ResourceStore.h"
#include "platform/loop/Engine.h"
#include "support/FakeBackend.h"
#include "support/TrackingPool.h"

#include <unistd.h>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

namespace halocast::test {

// A fresh empty folder under the system's temp folder, removed with the object.
class TempDir {
public:
    TempDir() {
        static std::atomic<int> n{0};
        path_ = std::filesystem::temp_directory_path() /
                ("halocast-test-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

private:
    std::filesystem::path path_;
};

struct TestEngine {
    TempDir dir;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::unique_ptr<Engine> engine;
    FakeBackend* fake = nullptr;  // the engine's backend until a test gives it another
    TrackingPool* pool = nullptr;
    ResourceStore* store = nullptr;

    // `audio`: the engine's sound (default: NoAudio, no thread and no sound).
    explicit TestEngine(std::vector<std::filesystem::path> resourceDirs = {},
                        std::unique_ptr<AudioBackend> audio = nullptr) {
        EngineConfig c;
        c.audio = std::move(audio);
        c.clock = clock;
        auto backend = std::make_unique<FakeBackend>();
        fake = backend.get();
        c.backend = std::move(backend);
        auto texturePool = std::make_unique<TrackingPool>();
        pool = texturePool.get();
        c.texturePool = std::move(texturePool);
        c.preferencesFile = dir / "preferences.json";
        c.dataDir = dir / "data";
        engine = std::make_unique<Engine>(std::move(c));
        store = &ResourceStore::install(*engine, std::move(resourceDirs));
        engine->log().setCapture(true);
    }
    Engine& operator*() { return *engine; }
    Engine* operator->() { return engine.get(); }

    // Runs n frames, advancing the manual clock by `dt` real seconds per frame.
    void frames(int n, double dt = 1.0 / 60.0) {
        for (int i = 0; i < n; ++i) {
            engine->runFrame();
            clock->advance(dt);
        }
    }
    std::vector<std::string> errors() const {
        std::vector<std::string> out;
        for (auto& l : engine->log().lines())
            if (l.level == LogLevel::Error) out.push_back(l.text);
        return out;
    }
};

}  // namespace halocast::test

// Table cases print as their name in test listings instead of a byte dump.
#define HALOCAST_PRINT_AS_NAME(T) \
    [[maybe_unused]] inline void PrintTo(const T& c, std::ostream* os) { *os << c.name; }
