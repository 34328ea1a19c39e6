/*
 * Resumes components' coroutines at two points of a frame and runs their delayed operations by
 * name. At each co_await, noteSuspend stamps the promise with frame, phase and wake-up time;
 * resumeWhere later compares those stamps with Time and has step resume what is due. routines_
 * holds bare coroutine handles, so code that drops an entry has to destroy its frame first.
 */
#include "platform/loop/Scheduler.h"

#include "platform/loop/Time.h"
#include "platform/os/Log.h"
#include "platform/scene/Component.h"
#include "platform/scene/SceneObject.h"
#include "platform/scene/TypeRegistry.h"

#include <algorithm>
#include <cassert>

namespace halocast {

namespace detail {
// Runs while step is inside resume(), so start must set p.scheduler before the first step. At game
// time 3.5, seconds(2.0) sets until to 5.5.
void noteSuspend(Routine::promise_type& p, WaitKind kind, double s) {
    assert(p.scheduler && "co_await on a routine that was not started with startRoutine");
    p.wait = kind;
    p.suspendedFrame = p.scheduler->time().frameCount();
    p.suspendedAtEnd = p.scheduler->inEndOfFramePhase();
    if (kind == WaitKind::Seconds) p.until = p.scheduler->time().time() + s;
}
}  // namespace detail

namespace {
std::string label(const Component* c) { return c->object().path() + " " + c->typeName(); }
}  // namespace

Scheduler::~Scheduler() { clear(); }

void Scheduler::clear() {
    for (auto& e : routines_)
        if (e.h) e.h.destroy();
    routines_.clear();
    invokes_.clear();
}

bool Scheduler::ownerAlive(const Entry& e) const {
    auto c = e.owner.lock();
    return c && !c->destroyed_ && c->object_ && c->object_->activeInHierarchy();
}

// A thrown exception is stored in the promise and does not leave resume(), so it is rethrown here
// only to read its text. On false the frame still exists, held at its final suspend point, and the
// caller must destroy it.
bool Scheduler::step(Entry& e) {
    e.h.resume();
    auto& p = e.h.promise();
    if (p.error) {
        std::string what = "unknown error";
        try {
            std::rethrow_exception(p.error);
        } catch (const std::exception& ex) {
            what = ex.what();
        } catch (...) {
        }
        if (auto c = e.owner.lock())
            log_.error(label(c.get()) + " routine: " + what);
        else
            log_.error("routine: " + what);
        return false;
    }
    return !e.h.done();
}

void Scheduler::start(Component& owner, Routine routine) {
    Entry e{routine.release(), owner.weak_from_this(), &owner};
    if (!e.h) return;
    e.h.promise().scheduler = this;
    if (step(e))
        routines_.push_back(e);
    else
        e.h.destroy();
}

void Scheduler::resumeWhere(bool endPhase) {
    const long frame = time_.frameCount();
    const double now = time_.time();
    // Routines started during this pass are appended and not looked at again in it.
    const std::size_t n = routines_.size();
    for (std::size_t i = 0; i < n && i < routines_.size(); ++i) {
        Entry& e = routines_[i];
        if (!e.h) continue;
        // Checked before the wait, so a routine with a long delay left also ends here. Its slot is
        // only emptied, since erasing would shift the indices of this loop.
        if (!ownerAlive(e)) {
            e.h.destroy();
            e.h = {};
            continue;
        }
        const auto& p = e.h.promise();
        // A routine that awaits endOfFrame during frame 5's update resumes at the end of frame 5;
        // one that awaits it again in that end phase has suspendedAtEnd set and waits for frame 6.
        bool due = false;
        if (endPhase)
            due = p.wait == WaitKind::EndOfFrame && (p.suspendedFrame < frame || !p.suspendedAtEnd);
        else if (p.wait == WaitKind::NextFrame)
            due = p.suspendedFrame < frame;
        else if (p.wait == WaitKind::Seconds)
            due = p.suspendedFrame < frame && now >= p.until;
        if (!due) continue;
        // The step may start routines, and push_back can then reallocate routines_, so a copy is
        // used instead of the reference e.
        Entry copy = e;
        if (!step(copy)) {
            copy.h.destroy();
            routines_[i].h = {};
        }
    }
    std::erase_if(routines_, [](const Entry& e) { return !e.h; });
}

void Scheduler::runDue() {
    resumeWhere(false);
    const double now = time_.time();
    std::vector<Pending> due;
    for (auto& p : invokes_)
        if (p.due <= now) due.push_back(p);
    if (due.empty()) return;
    // Taken off the list before the first one runs, so an operation may call invoke; even with
    // zero delay the new call waits for the next runDue.
    std::erase_if(invokes_, [now](const Pending& p) { return p.due <= now; });
    // Due time comes first and order only breaks ties: a call due at 2.5 runs before one scheduled
    // earlier for 3.0.
    std::sort(due.begin(), due.end(),
              [](auto& a, auto& b) { return a.due != b.due ? a.due < b.due : a.order < b.order; });
    for (auto& p : due) {
        auto c = p.owner.lock();
        if (!c || c->destroyed_) continue;
        auto it = c->type().operations.find(p.operation);
        if (it == c->type().operations.end()) continue;
        try {
            it->second(*c);
        } catch (const std::exception& ex) {
            log_.error(label(c.get()) + "." + p.operation + ": " + ex.what());
        }
    }
}

void Scheduler::runEndOfFrame() {
    inEndPhase_ = true;
    resumeWhere(true);
    inEndPhase_ = false;
}

void Scheduler::invoke(Component& owner, std::string_view operation, double delaySeconds) {
    if (!owner.type().operations.count(std::string(operation)))
        throw std::invalid_argument(owner.typeName() + " has no operation '" + std::string(operation) + "'");
    invokes_.push_back(
        {owner.weak_from_this(), &owner, std::string(operation), time_.time() + delaySeconds, invokeOrder_++});
}

void Scheduler::cancelInvoke(Component& owner, std::string_view operation) {
    std::erase_if(invokes_, [&](const Pending& p) {
        return p.ownerRaw == &owner && (operation.empty() || p.operation == operation);
    });
}

// Matching by address still works when the owner's weak pointer has expired.
void Scheduler::stopAll(const Component& owner) {
    for (auto& e : routines_)
        if (e.ownerRaw == &owner && e.h) {
            e.h.destroy();
            e.h = {};
        }
    std::erase_if(routines_, [](const Entry& e) { return !e.h; });
    std::erase_if(invokes_, [&](const Pending& p) { return p.ownerRaw == &owner; });
}

}  // namespace halocast
