#pragma once
// Scheduler: the engine's routines and delayed named operations.
//
// Main thread only. Step 2 of the frame (runDue) resumes routines waiting for the next
// frame (suspended in an earlier frame) or whose seconds have run out, then runs the
// invoked operations whose delay ran out, in the order they were scheduled. The
// end-of-frame phase (runEndOfFrame) resumes routines waiting for the end of a frame.
// A routine or operation whose owner has been destroyed is dropped silently; a routine
// whose owner's object is inactive is stopped. Failures are logged, naming the owner.

#include "platform/loop/Routine.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace halocast {

class Component;
class Log;
class Time;

class Scheduler {
public:
    Scheduler(Time& time, Log& log) : time_(time), log_(log) {}
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    void start(Component& owner, Routine routine);
    void invoke(Component& owner, std::string_view operation, double delaySeconds);
    void cancelInvoke(Component& owner, std::string_view operation = {});

    void runDue();
    void runEndOfFrame();
    // Stops every routine and pending operation of `owner` (it is being destroyed).
    void stopAll(const Component& owner);
    void clear();

    std::size_t routineCount() const { return routines_.size(); }
    std::size_t pendingInvokeCount() const { return invokes_.size(); }

    const Time& time() const { return time_; }
    bool inEndOfFramePhase() const { return inEndPhase_; }

private:
    struct Entry {
        Routine::Handle h;
        std::weak_ptr<Component> owner;
        const Component* ownerRaw;
    };
    struct Pending {
        std::weak_ptr<Component> owner;
        const Component* ownerRaw;
        std::string operation;
        double due;
        unsigned long order;
    };
    // Resumes one step; returns false when the routine is over (finished, failed or orphaned).
    bool step(Entry& e);
    bool ownerAlive(const Entry& e) const;
    void resumeWhere(bool endPhase);

    Time& time_;
    Log& log_;
    std::vector<Entry> routines_;
    std::vector<Pending> invokes_;
    unsigned long invokeOrder_ = 0;
    bool inEndPhase_ = false;
};

}  // namespace halocast
