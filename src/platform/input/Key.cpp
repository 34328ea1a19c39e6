/*
 * Converts keys to names and back through one table whose index is the numeric value of Key, so a
 * change to the enum needs the same change at the same place in the table. The lookup by name is a
 * linear scan that ignores letter case. The returned views point at string literals, so they stay
 * valid for the whole run.
 */
#include "platform/input/Key.h"

#include <array>
#include <cctype>

namespace halocast {

namespace {
// One line per group of keys, in the order of Key.
// clang-format off
constexpr std::array<std::string_view, int(Key::Count)> kNames = {
    "None",
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V",
    "W", "X", "Y", "Z",
    "Alpha0", "Alpha1", "Alpha2", "Alpha3", "Alpha4", "Alpha5", "Alpha6", "Alpha7", "Alpha8", "Alpha9",
    "Space", "Return", "Escape", "Tab", "Backspace", "Delete", "Insert", "Home", "End", "PageUp", "PageDown",
    "UpArrow", "DownArrow", "LeftArrow", "RightArrow",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    "LeftShift", "RightShift", "LeftControl", "RightControl", "LeftAlt", "RightAlt",
    "Mouse0", "Mouse1", "Mouse2",
};
// clang-format on

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
    return true;
}
}  // namespace

std::string_view keyName(Key k) {
    const int i = int(k);
    return i >= 0 && i < int(Key::Count) ? kNames[size_t(i)] : std::string_view("None");
}

std::optional<Key> keyFromName(std::string_view name) {
    if (iequals(name, "Enter")) return Key::Return;
    if (iequals(name, "Esc")) return Key::Escape;
    // Starts at 1, so the name "None" gives nullopt and not Key::None.
    for (int i = 1; i < int(Key::Count); ++i)
        if (iequals(name, kNames[size_t(i)])) return Key(i);
    return std::nullopt;
}

std::vector<std::string_view> allKeyNames() { return {kNames.begin() + 1, kNames.end()}; }

}  // namespace halocast
