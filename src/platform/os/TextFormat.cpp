/*
 * Builds text from patterns with numbered placeholders, and makes foreign text fit for one-line
 * messages. formatComposite() scans the pattern once from left to right, copies plain text, parses
 * each placeholder and hands integers to formatInteger(), which gets the whole pattern just to
 * name it in errors. clipForMessage() works on its own, byte by byte, and quotePath() is the same
 * with a larger limit. No state is kept between calls.
 */
#include "platform/os/TextFormat.h"

#include <cctype>

namespace halocast {

namespace {

// Formats one integer from a kind letter and an optional digit count. The count is a minimum:
// longer numbers are not cut.
std::string formatInteger(std::int64_t value, std::string_view format, std::string_view pattern) {
    if (format.empty()) return std::to_string(value);
    const char kind = format.front();
    std::size_t digits = 0;
    for (char c : format.substr(1)) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            throw FormatError("format \"" + std::string(pattern) + "\": \"" + std::string(format) +
                              "\" is not a number format");
        digits = digits * 10 + std::size_t(c - '0');
        // Tested after each digit, so a long run of digits is refused before the count can
        // overflow.
        if (digits > 99) throw FormatError("format \"" + std::string(pattern) + "\": precision above 99");
    }
    std::string body;
    const bool negative = value < 0;
    // Negating in unsigned arithmetic also works for the smallest value: -9223372036854775808
    // gives 9223372036854775808, which has no signed 64-bit form.
    const std::uint64_t magnitude = negative ? 0 - std::uint64_t(value) : std::uint64_t(value);
    if (kind == 'D' || kind == 'd') {
        body = std::to_string(magnitude);
    } else if (kind == 'X' || kind == 'x') {
        const char* set = kind == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
        // Hexadecimal shows the two's complement of a negative number, without a sign.
        std::uint64_t v = std::uint64_t(value);
        // The body runs at least once, so 0 gives "0" and not an empty text. 255 with "X4" gives
        // "FF" here and "00FF" after padding.
        do {
            body.insert(body.begin(), set[v & 15]);
            v >>= 4;
        } while (v);
        if (body.size() < digits) body.insert(0, digits - body.size(), '0');
        return body;
    } else {
        throw FormatError("format \"" + std::string(pattern) + "\": \"" + std::string(format) +
                          "\" is not a number format");
    }
    // Zeros go in before the sign, so the sign does not count as a digit: -5 with "D3" gives
    // "-005".
    if (body.size() < digits) body.insert(0, digits - body.size(), '0');
    return negative ? "-" + body : body;
}

}  // namespace

std::string formatComposite(std::string_view pattern, std::span<const FormatItem> items) {
    // Returns the error instead of throwing it, so that each throw stands visibly where parsing
    // stops.
    auto fail = [&](const std::string& why) -> FormatError {
        return FormatError("format \"" + std::string(pattern) + "\": " + why);
    };
    std::string out;
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        if (c == '}') {
            if (i + 1 < pattern.size() && pattern[i + 1] == '}') {
                out += '}';
                i += 2;
                continue;
            }
            throw fail("'}' at " + std::to_string(i) + " closes nothing");
        }
        if (c != '{') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '{') {
            out += '{';
            i += 2;
            continue;
        }
        // The position of the brace is kept for the messages while i moves on to the placeholder's
        // text.
        const std::size_t open = i++;
        // The first closing brace ends the placeholder, so a format cannot contain one. In "{0}}}"
        // the first brace closes the item and the other two give one brace.
        const std::size_t close = pattern.find('}', i);
        if (close == std::string_view::npos) throw fail("'{' at " + std::to_string(open) + " is never closed");
        const std::string_view spec = pattern.substr(i, close - i);
        // Catches a pattern such as "{0 {1}", where the closing brace found belongs to a later
        // placeholder.
        if (spec.find('{') != std::string_view::npos) throw fail("'{' at " + std::to_string(open) + " is never closed");
        i = close + 1;

        std::size_t p = 0;
        std::size_t index = 0;
        if (p >= spec.size() || !std::isdigit(static_cast<unsigned char>(spec[p])))
            throw fail("'{' at " + std::to_string(open) + " has no item number");
        while (p < spec.size() && std::isdigit(static_cast<unsigned char>(spec[p]))) {
            index = index * 10 + std::size_t(spec[p++] - '0');
            // Stops the index from growing until it wraps round to a valid item number. Digits
            // left over fail the test for ':' below.
            if (index > 1000000) break;
        }
        while (p < spec.size() && spec[p] == ' ') ++p;
        long alignment = 0;
        if (p < spec.size() && spec[p] == ',') {
            ++p;
            while (p < spec.size() && spec[p] == ' ') ++p;
            const bool left = p < spec.size() && spec[p] == '-';
            if (left) ++p;
            if (p >= spec.size() || !std::isdigit(static_cast<unsigned char>(spec[p])))
                throw fail("'{' at " + std::to_string(open) + " has a bad alignment");
            while (p < spec.size() && std::isdigit(static_cast<unsigned char>(spec[p]))) {
                alignment = alignment * 10 + (spec[p++] - '0');
                if (alignment > 100000) throw fail("alignment too large");
            }
            if (left) alignment = -alignment;
            while (p < spec.size() && spec[p] == ' ') ++p;
        }
        std::string_view format;
        // What is left must be a format. All after the colon belongs to it, blanks included, and
        // "{0:}" is the same as no format.
        if (p < spec.size()) {
            if (spec[p] != ':') throw fail("'{' at " + std::to_string(open) + " is not a format item");
            format = spec.substr(p + 1);
        }
        if (index >= items.size())
            throw fail("item " + std::to_string(index) + " does not exist (there are " + std::to_string(items.size()) +
                       ")");
        std::string text = std::holds_alternative<std::string>(items[index])
                               ? std::get<std::string>(items[index])
                               : formatInteger(std::get<std::int64_t>(items[index]), format, pattern);
        // The width is a minimum, so longer text stays whole. 7 gives "  07" with "{0,4:D2}" and
        // "07  " with "{0,-4:D2}".
        const std::size_t width = std::size_t(alignment < 0 ? -alignment : alignment);
        if (text.size() < width) {
            if (alignment > 0)
                text.insert(0, width - text.size(), ' ');
            else
                text.append(width - text.size(), ' ');
        }
        // Inserted text is not scanned again, so braces inside an item come out as they are.
        out += text;
    }
    return out;
}

std::string clipForMessage(std::string_view text, std::size_t maxChars) {
    static const char* const hex = "0123456789abcdef";
    std::string out;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Bytes of the form 10xxxxxx continue a UTF-8 character. They are not counted, so the cut
        // falls only before the start of a character.
        const bool continuation = (c & 0xC0) == 0x80;
        if (!continuation) {
            // Tested when a further character begins, so text of exactly maxChars characters gets
            // no dots. An escape counts as the one character it replaces.
            if (chars == maxChars) return out + "...";
            ++chars;
        }
        // A C1 control character (U+0080 to U+009F, UTF-8 C2 80 to C2 9F) acts on a
        // terminal as the C0 ones do.
        if (c == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80) {
            const auto d = static_cast<unsigned char>(text[++i]);
            out += "\\u00";
            out += hex[d >> 4];
            out += hex[d & 15];
            continue;
        }
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += char(c);
                }
        }
    }
    return out;
}

}  // namespace halocast

namespace halocast {

std::string quotePath(std::string_view path) { return clipForMessage(path, kMaxQuotedPath); }

}  // namespace halocast
