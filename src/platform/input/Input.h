#pragma once
// Input: what the keyboard, the mouse and the virtual buttons did this frame.
//
// The engine samples every source once at the start of each frame (before the frame
// updates); everything a component reads during that frame comes from that sample.
// Sources are the window (SDL events) or a script of timed events for headless runs and
// tests. Virtual buttons: "Fire1" (LeftControl, Mouse0, Return), "Fire2" (LeftAlt, Mouse1),
// "Fire3" (LeftShift, Mouse2), "Jump" (Space), "Submit" (Return), "Cancel" (Escape).
// Axes: "Mouse X", "Mouse Y" (mouse motion this frame), "Horizontal", "Vertical"
// (arrows and A/D/W/S, −1..1).

#include "platform/input/Key.h"

#include <bitset>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace halocast {

struct InputSample {
    std::vector<Key> pressed;   // went down this frame
    std::vector<Key> released;  // went up this frame
    float mouseDeltaX = 0, mouseDeltaY = 0;
    float mouseX = 0, mouseY = 0;  // display pixels, origin lower-left
    bool quit = false;             // the user closed the window
};

class InputSource {
public:
    virtual ~InputSource() = default;
    // Adds what happened since the last poll; `frame` is the frame about to run.
    virtual void poll(long frame, InputSample& sample) = 0;
    // True while events are still to come (a script with presses left).
    virtual bool pending(long /*frame*/) const { return false; }
};

// Timed events: a key goes down in frame F and up in frame F + 1 (held `hold` frames).
class ScriptedInput : public InputSource {
public:
    void press(Key key, long frame, long hold = 1);
    void mouseMove(long frame, float dx, float dy);
    void poll(long frame, InputSample& sample) override;
    bool pending(long frame) const override;

private:
    struct Event {
        long frame;
        Key key;  // None for mouse motion
        bool down;
        float dx = 0, dy = 0;
    };
    std::vector<Event> events_;
};

class Input {
public:
    void addSource(std::shared_ptr<InputSource> source);
    // Samples every source for `frame`; called by the engine at the start of the frame.
    void beginFrame(long frame);
    // True while a scripted source still has events at or after `frame`.
    bool scriptPending(long frame) const;

    bool keyDown(Key k) const;  // went down this frame
    bool keyUp(Key k) const;    // went up this frame
    bool key(Key k) const;      // held
    bool buttonDown(std::string_view button) const;
    bool button(std::string_view button) const;
    bool mouseButtonDown(int button) const;
    bool mouseButton(int button) const;
    float axis(std::string_view name) const;
    float mouseX() const { return mouseX_; }
    float mouseY() const { return mouseY_; }
    bool quitRequested() const { return quit_; }

    // Virtual button names; throws std::invalid_argument for an unknown one.
    static const std::vector<Key>& buttonKeys(std::string_view button);

private:
    std::vector<std::shared_ptr<InputSource>> sources_;
    std::bitset<size_t(Key::Count)> held_, down_, up_;
    float mouseDX_ = 0, mouseDY_ = 0, mouseX_ = 0, mouseY_ = 0;
    bool quit_ = false;
};

}  // namespace halocast
