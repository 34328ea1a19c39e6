#pragma once
// Composite text formatting: a pattern with numbered placeholders filled from a list of
// strings and integers (file names of stills and sequence frames are built with it).

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace halocast {

class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using FormatItem = std::variant<std::string, std::int64_t>;

// Composite formatting: "{index[,alignment][:format]}" is replaced by the item, "{{" and
// "}}" stand for one brace. Integers take "D" or "Dn" (decimal, at least n digits,
// zero-padded after any sign), "X"/"x" or "Xn" (hexadecimal), or no format; strings
// ignore a format. Alignment pads with blanks: to the left when positive, to the right
// when negative. Throws FormatError, naming the pattern, for an unmatched brace, a
// missing or out-of-range index or an unknown integer format.
std::string formatComposite(std::string_view pattern, std::span<const FormatItem> items);

// How much of a bad value an error message quotes.
inline constexpr std::size_t kMaxQuotedChars = 80;

// `text` made fit to quote in a one-line message: at most `maxChars` characters (UTF-8
// sequences are kept whole), then "..." when anything was cut; control characters
// are written as JSON escapes ("\n", "\u0000"), so the message stays one line.
std::string clipForMessage(std::string_view text, std::size_t maxChars = kMaxQuotedChars);

// The quoting rule for what a message echoes: a file name or a path is shown whole, so
// that the part the user needs is never cut out of it, up to the longest path the system
// takes (PATH_MAX, 4096 bytes; a longer text names no file and is cut there, as
// clipForMessage() cuts); every other value is cut at kMaxQuotedChars. Both escape
// control characters (C0 and C1) as clipForMessage() does, so that nothing a setting
// holds reaches the terminal as a control sequence.
inline constexpr std::size_t kMaxQuotedPath = 4096;
std::string quotePath(std::string_view path);

}  // namespace halocast
