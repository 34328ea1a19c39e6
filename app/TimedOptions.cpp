/*
 * Parses option values made of two parts around a separator, and throws invalid_argument with a
 * message for the user on bad input. A number must use up its whole part, so trailing text is
 * refused, and what stol throws is caught and reported in the option's own words.
 */
#include "TimedOptions.h"

#include "platform/input/Input.h"
#include "platform/os/TextFormat.h"

#include <cctype>
#include <stdexcept>

namespace halocast {

FileRange parseFrameRange(const std::string& text) {
    const auto colon = text.find(':');
    auto number = [&](const std::string& part) {
        std::size_t used = 0;
        long n = -1;
        try {
            // stol alone would accept a sign or leading blanks; the digit test refuses them, and
            // an empty part leaves n at -1.
            if (!part.empty() && std::isdigit(static_cast<unsigned char>(part[0]))) n = std::stol(part, &used);
        } catch (...) {
            n = -1;
        }
        // "12x" uses 2 of 3 characters and gives -1.
        return used == part.size() ? n : -1;
    };
    const long a = colon == std::string::npos ? -1 : number(text.substr(0, colon));
    const long b = colon == std::string::npos ? -1 : number(text.substr(colon + 1));
    if (a < 0 || b < 0)
        throw std::invalid_argument("--frame-range " + text +
                                    ": expected FIRST:LAST, the numbers of the files to write, for example 1:24");
    if (a > b) throw std::invalid_argument("--frame-range " + text + ": the first file number is above the last");
    return {a, b};
}

Screenshot parseScreenshot(const std::string& text) {
    const auto colon = text.find(':');
    long frame = -1;
    try {
        std::size_t used = 0;
        if (colon != std::string::npos && colon > 0) frame = std::stol(text.substr(0, colon), &used);
        // Without a colon, used is 0 and colon is npos, so the frame is refused here, before colon
        // + 1 below could wrap to 0.
        if (used != colon) frame = -1;
    } catch (...) {
        frame = -1;
    }
    if (frame < 0 || colon + 1 >= text.size())
        throw std::invalid_argument("--screenshot " + clipForMessage(text) +
                                    ": expected FRAME:FILE, for example 2:shot.png");
    return {frame, std::filesystem::absolute(text.substr(colon + 1))};
}

Press parsePress(const std::string& text) {
    // The last @ splits, so the key name may itself hold one.
    const auto at = text.rfind('@');
    if (at == std::string::npos || at == 0 || at + 1 == text.size())
        throw std::invalid_argument("--press " + clipForMessage(text) + ": expected KEY@FRAME, for example Space@12");
    const std::string name = text.substr(0, at);
    long frame = 0;
    try {
        std::size_t used = 0;
        frame = std::stol(text.substr(at + 1), &used);
        // Thrown only to reach the catch below, which words the message.
        if (used != text.size() - at - 1 || frame < 0) throw std::invalid_argument("");
    } catch (...) {
        throw std::invalid_argument("--press " + clipForMessage(text) + ": the frame must be a whole number from 0 up");
    }
    // A key name wins over a virtual button of the same name.
    if (auto k = keyFromName(name)) return {*k, frame, text};
    try {
        return {Input::buttonKeys(name).front(), frame, text};
    } catch (const std::invalid_argument&) {
    }
    throw std::invalid_argument("--press " + clipForMessage(text) + ": '" + clipForMessage(name) +
                                "' is not a key name (for example Space, Escape, A, Alpha1, F5, Mouse0)");
}

}  // namespace halocast
