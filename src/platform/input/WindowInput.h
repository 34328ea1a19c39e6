#pragma once
// WindowInput: keys, mouse buttons, mouse motion and the window's close button, from the
// SDL event queue of the window the GPU context made. Main thread only (SDL's events).

#include "platform/input/Input.h"

namespace halocast {

class WindowInput : public InputSource {
public:
    void poll(long frame, InputSample& sample) override;
};

}  // namespace halocast
