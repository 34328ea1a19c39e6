#pragma once
// Routine: a C++20 coroutine that the engine resumes across frames.
//
//   Routine SaveLater(Engine& e, std::string path) {
//       co_await nextFrame();      // resumes in the next frame, after the frame updates
//       co_await endOfFrame();     // resumes at the end of this frame, after the GUI pass
//       co_await seconds(2.0);     // resumes once 2 s of game time have passed
//   }
//   component.startRoutine(SaveLater(engine, path));
//
// The first step runs inside startRoutine. A routine belongs to the component that
// started it: it keeps running while that component is disabled, and stops (its frame
// is destroyed without resuming) when the component is destroyed or its object is
// deactivated. An exception thrown by a step ends the routine; the engine logs it.
// Write routines as member or free functions: a capturing lambda used as a coroutine
// dangles once the lambda object is gone.

#include <coroutine>
#include <exception>
#include <utility>

namespace halocast {

class Scheduler;

enum class WaitKind { NextFrame, EndOfFrame, Seconds };

class Routine {
public:
    struct promise_type {
        WaitKind wait = WaitKind::NextFrame;
        double until = 0;  // game time, for Seconds
        long suspendedFrame = 0;
        bool suspendedAtEnd = false;  // suspended during the end-of-frame phase
        Scheduler* scheduler = nullptr;
        std::exception_ptr error;

        Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : h_(h) {}
    Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            if (h_) h_.destroy();
            h_ = std::exchange(o.h_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() {
        if (h_) h_.destroy();
    }

    Handle release() { return std::exchange(h_, {}); }
    explicit operator bool() const { return bool(h_); }

private:
    Handle h_;
};

namespace detail {
void noteSuspend(Routine::promise_type& p, WaitKind kind, double seconds);
}

struct NextFrameAwaiter {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const { detail::noteSuspend(h.promise(), WaitKind::NextFrame, 0); }
    void await_resume() const noexcept {}
};
struct EndOfFrameAwaiter {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const { detail::noteSuspend(h.promise(), WaitKind::EndOfFrame, 0); }
    void await_resume() const noexcept {}
};
struct SecondsAwaiter {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const { detail::noteSuspend(h.promise(), WaitKind::Seconds, seconds); }
    void await_resume() const noexcept {}
};

inline NextFrameAwaiter nextFrame() { return {}; }
inline EndOfFrameAwaiter endOfFrame() { return {}; }
inline SecondsAwaiter seconds(double s) { return {s}; }

}  // namespace halocast
