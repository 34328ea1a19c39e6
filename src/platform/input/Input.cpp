/*
 * Replays scripted events into a per-frame sample and answers key, button and axis queries from
 * it. beginFrame lets each source add to one InputSample, then folds it into three bitsets indexed
 * by Key: held carries over between frames, while down and up are rebuilt each time. The queries
 * only read that state, so their answers stay the same until the next beginFrame.
 */
#include "platform/input/Input.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace halocast {

void ScriptedInput::press(Key key, long frame, long hold) {
    // The release comes at least one frame after the press, so a hold of 0 or less acts as 1. A
    // press in frame 10 with hold 3 goes down in 10 and up in 13.
    events_.push_back({frame, key, true});
    events_.push_back({frame + std::max(1L, hold), key, false});
}

void ScriptedInput::mouseMove(long frame, float dx, float dy) { events_.push_back({frame, Key::None, false, dx, dy}); }

void ScriptedInput::poll(long frame, InputSample& sample) {
    for (auto& e : events_) {
        if (e.frame != frame) continue;
        if (e.key == Key::None) {
            sample.mouseDeltaX += e.dx;
            sample.mouseDeltaY += e.dy;
        } else {
            (e.down ? sample.pressed : sample.released).push_back(e.key);
        }
    }
}

// Only presses count: a release or a mouse motion still to come does not keep the script pending.
bool ScriptedInput::pending(long frame) const {
    return std::any_of(events_.begin(), events_.end(), [&](auto& e) { return e.down && e.frame >= frame; });
}

void Input::addSource(std::shared_ptr<InputSource> source) { sources_.push_back(std::move(source)); }

void Input::beginFrame(long frame) {
    InputSample s;
    s.mouseX = mouseX_;
    s.mouseY = mouseY_;
    for (auto& src : sources_) src->poll(frame, s);
    down_.reset();
    up_.reset();
    // Releases go first, so a key whose scripted hold ends in the frame of its next press reports
    // up and down together and stays held.
    for (Key k : s.released) {
        up_.set(size_t(k));
        held_.reset(size_t(k));
    }
    for (Key k : s.pressed) {
        // A press of a key that is already held sets no new down.
        if (!held_.test(size_t(k))) down_.set(size_t(k));
        held_.set(size_t(k));
    }
    mouseDX_ = s.mouseDeltaX;
    mouseDY_ = s.mouseDeltaY;
    mouseX_ = s.mouseX;
    mouseY_ = s.mouseY;
    quit_ = quit_ || s.quit;
}

bool Input::scriptPending(long frame) const {
    return std::any_of(sources_.begin(), sources_.end(), [&](auto& s) { return s->pending(frame); });
}

bool Input::keyDown(Key k) const { return down_.test(size_t(k)); }
bool Input::keyUp(Key k) const { return up_.test(size_t(k)); }
bool Input::key(Key k) const { return held_.test(size_t(k)); }

const std::vector<Key>& Input::buttonKeys(std::string_view button) {
    static const std::map<std::string, std::vector<Key>, std::less<>> table = {
        {"Fire1", {Key::LeftControl, Key::Mouse0, Key::Return}},
        {"Fire2", {Key::LeftAlt, Key::Mouse1}},
        {"Fire3", {Key::LeftShift, Key::Mouse2}},
        {"Jump", {Key::Space}},
        {"Submit", {Key::Return}},
        {"Cancel", {Key::Escape}},
    };
    auto it = table.find(button);
    if (it == table.end()) throw std::invalid_argument("input button '" + std::string(button) + "' is not set up");
    return it->second;
}

bool Input::buttonDown(std::string_view button) const {
    for (Key k : buttonKeys(button))
        if (keyDown(k)) return true;
    return false;
}

bool Input::button(std::string_view button) const {
    for (Key k : buttonKeys(button))
        if (key(k)) return true;
    return false;
}

bool Input::mouseButtonDown(int b) const { return b >= 0 && b <= 2 && keyDown(Key(int(Key::Mouse0) + b)); }
bool Input::mouseButton(int b) const { return b >= 0 && b <= 2 && key(Key(int(Key::Mouse0) + b)); }

float Input::axis(std::string_view name) const {
    if (name == "Mouse X") return mouseDX_;
    if (name == "Mouse Y") return mouseDY_;
    // Opposite directions cancel and two keys of one direction count once: LeftArrow with A gives
    // -1, LeftArrow with D gives 0.
    auto pair = [&](Key neg1, Key neg2, Key pos1, Key pos2) {
        float v = 0;
        if (key(neg1) || key(neg2)) v -= 1;
        if (key(pos1) || key(pos2)) v += 1;
        return v;
    };
    if (name == "Horizontal") return pair(Key::LeftArrow, Key::A, Key::RightArrow, Key::D);
    if (name == "Vertical") return pair(Key::DownArrow, Key::S, Key::UpArrow, Key::W);
    throw std::invalid_argument("input axis '" + std::string(name) + "' is not set up");
}

}  // namespace halocast
