/*
 * Drains the SDL event queue on each poll and translates its events into the shared InputSample.
 * Keys go through keyOf, which maps physical key positions (scancodes) and gives Key::None for a
 * key without a mapping; such keys are dropped. Mouse motion is summed, so several motion events
 * in one frame add up.
 */
#include "platform/input/WindowInput.h"

#include <SDL2/SDL.h>

namespace halocast {

namespace {

Key keyOf(SDL_Scancode c) {
    if (c >= SDL_SCANCODE_A && c <= SDL_SCANCODE_Z) return Key(int(Key::A) + (c - SDL_SCANCODE_A));
    // SDL orders the digits 1 to 9 and then 0, while Key starts with Alpha0, so 0 is mapped in the
    // switch below.
    if (c >= SDL_SCANCODE_1 && c <= SDL_SCANCODE_9) return Key(int(Key::Alpha1) + (c - SDL_SCANCODE_1));
    if (c >= SDL_SCANCODE_F1 && c <= SDL_SCANCODE_F12) return Key(int(Key::F1) + (c - SDL_SCANCODE_F1));
    switch (c) {
        case SDL_SCANCODE_0: return Key::Alpha0;
        case SDL_SCANCODE_SPACE: return Key::Space;
        case SDL_SCANCODE_RETURN: return Key::Return;
        case SDL_SCANCODE_ESCAPE: return Key::Escape;
        case SDL_SCANCODE_TAB: return Key::Tab;
        case SDL_SCANCODE_BACKSPACE: return Key::Backspace;
        case SDL_SCANCODE_UP: return Key::UpArrow;
        case SDL_SCANCODE_DOWN: return Key::DownArrow;
        case SDL_SCANCODE_LEFT: return Key::LeftArrow;
        case SDL_SCANCODE_RIGHT: return Key::RightArrow;
        case SDL_SCANCODE_LSHIFT: return Key::LeftShift;
        case SDL_SCANCODE_RSHIFT: return Key::RightShift;
        case SDL_SCANCODE_LCTRL: return Key::LeftControl;
        case SDL_SCANCODE_RCTRL: return Key::RightControl;
        case SDL_SCANCODE_LALT: return Key::LeftAlt;
        case SDL_SCANCODE_RALT: return Key::RightAlt;
        default: return Key::None;
    }
}

}  // namespace

void WindowInput::poll(long, InputSample& s) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT: s.quit = true; break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) s.quit = true;
                break;
            case SDL_KEYDOWN:
                // SDL sends further key-down events while a key is held; only the first one is a
                // press.
                if (!e.key.repeat)
                    if (Key k = keyOf(e.key.keysym.scancode); k != Key::None) s.pressed.push_back(k);
                break;
            case SDL_KEYUP:
                if (Key k = keyOf(e.key.keysym.scancode); k != Key::None) s.released.push_back(k);
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                // SDL numbers the buttons left, middle, right, but Mouse1 is the right one here.
                // Any button other than left and right counts as Mouse2.
                int b = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1 : 2;
                (e.type == SDL_MOUSEBUTTONDOWN ? s.pressed : s.released).push_back(Key(int(Key::Mouse0) + b));
                break;
            }
            case SDL_MOUSEMOTION:
                s.mouseDeltaX += float(e.motion.xrel);
                // SDL's y grows downwards, so the sign flips: a yrel of -5 (mouse moved up) adds
                // +5.
                s.mouseDeltaY -= float(e.motion.yrel);
                break;
            default: break;
        }
    }
}

}  // namespace halocast
