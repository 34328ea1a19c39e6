#pragma once
// A depth check of JSON text that runs before any parser does: parsers and the code
// that walks their result recurse once per level of nesting, so text nested deeper than
// the stack allows must be refused while it is still text.

#include <cstddef>
#include <optional>
#include <string_view>

namespace halocast {

// The byte offset of the first '[' or '{' in `json` that opens a level deeper than
// `maxDepth` (the outermost array or object is level 1), or nullopt when there is none.
// Brackets inside strings do not count; the text is not otherwise checked (a parser
// does that). Linear in the size of the text, no allocation.
std::optional<std::size_t> findNestingBeyond(std::string_view json, std::size_t maxDepth);

// About how many values `json` holds, counted on the text: the commas, '[' and '{'
// outside strings, plus one (an array or object of n members has n - 1 commas, the
// members of an object counting once each with their keys). A parser's tree of the text
// takes memory in proportion to it. Linear, no allocation.
std::size_t countJsonValues(std::string_view json);

// 1-based line and column of byte `offset` in `text` (offset clamped to the text).
struct TextPosition {
    std::size_t line = 1, column = 1;
};
TextPosition positionOf(std::string_view text, std::size_t offset);

}  // namespace halocast
