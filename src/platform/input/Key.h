#pragma once
// Key codes of the keyboard and the mouse buttons, and their names as scene files and
// the command line spell them ("Space", "Escape", "A", "Alpha1", "F5", "Mouse0").

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halocast {

enum class Key : int {
    None = 0,
    A,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
    Alpha0,
    Alpha1,
    Alpha2,
    Alpha3,
    Alpha4,
    Alpha5,
    Alpha6,
    Alpha7,
    Alpha8,
    Alpha9,
    Space,
    Return,
    Escape,
    Tab,
    Backspace,
    Delete,
    Insert,
    Home,
    End,
    PageUp,
    PageDown,
    UpArrow,
    DownArrow,
    LeftArrow,
    RightArrow,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    LeftShift,
    RightShift,
    LeftControl,
    RightControl,
    LeftAlt,
    RightAlt,
    Mouse0,
    Mouse1,
    Mouse2,
    Count
};

std::string_view keyName(Key k);
// Case-insensitive; also accepts "Enter" for Return and "Esc" for Escape. nullopt if unknown.
std::optional<Key> keyFromName(std::string_view name);
std::vector<std::string_view> allKeyNames();

}  // namespace halocast
