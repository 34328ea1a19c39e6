#pragma once
// Time: the frame counter and the clocks that components read.
//
// Game time starts at 0 in frame 0 and advances once per frame, at the very end of the
// frame, by the frame's delta: exactly 1 / captureFramerate when a capture frame rate
// is set (whatever real time passed), otherwise exactly 1 / fixedStep when a fixed step
// is set (a headless run that is to be the same run every time), otherwise the real
// time the frame took, capped at maximumDeltaTime. The delta of frame 0 is 0. Real time
// comes from an injectable Clock so that tests are deterministic.

#include <chrono>
#include <memory>

namespace halocast {

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since an arbitrary fixed origin; never goes backwards.
    virtual double now() const = 0;
};

class SteadyClock : public Clock {
public:
    double now() const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
};

// A clock that moves only when told to.
class ManualClock : public Clock {
public:
    double now() const override { return t_; }
    void advance(double seconds) { t_ += seconds; }
    void set(double seconds) { t_ = seconds; }

private:
    double t_ = 0;
};

class Time {
public:
    explicit Time(std::shared_ptr<Clock> clock = std::make_shared<SteadyClock>());

    long frameCount() const { return frame_; }
    double time() const { return time_; }
    float deltaTime() const { return delta_; }
    double timeSinceLevelLoad() const { return time_ - levelLoadTime_; }
    double realtimeSinceStartup() const { return clock_->now() - startReal_; }

    // 0 = off. Negative values are treated as 0.
    int captureFramerate() const { return captureFramerate_; }
    void setCaptureFramerate(int fps);
    // Frames per second of game time while no capture frame rate is set; 0 = off.
    // Negative values are treated as 0.
    int fixedStep() const { return fixedStep_; }
    void setFixedStep(int fps);

    double maximumDeltaTime = 1.0 / 3.0;

    // Called by the engine: when a scene is loaded, and at the end of every frame. The
    // frame that runs after a load counts its real time from the load, not from whatever
    // happened before it (engine and GPU start-up, reading the scene).
    void markLevelLoad() {
        levelLoadTime_ = time_;
        lastReal_ = clock_->now();
    }
    void advance();

    const Clock& clock() const { return *clock_; }

private:
    std::shared_ptr<Clock> clock_;
    double startReal_;
    double lastReal_;
    long frame_ = 0;
    double time_ = 0;
    float delta_ = 0;
    double levelLoadTime_ = 0;
    int captureFramerate_ = 0;
    int fixedStep_ = 0;
    // While a rate is in use (the capture frame rate, else the fixed step), time =
    // captureBase_ + captureFrames_ / rate, so that frame i at that rate is exactly i / rate
    // seconds after it began (no drift from sums). stepRate_ is the rate of the last frame.
    int stepRate_ = 0;
    double captureBase_ = 0;
    long captureFrames_ = 0;
};

}  // namespace halocast
