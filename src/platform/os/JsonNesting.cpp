/*
 * Looks at raw text one byte at a time, before or apart from parsing, and keeps nothing but
 * counters. The two JSON scans carry a flag for being inside a string, so brackets and commas in
 * strings go unseen. The position scan turns a byte offset, such as the one the depth scan
 * returns, into a line and column.
 */
#include "platform/os/JsonNesting.h"

namespace halocast {

std::optional<std::size_t> findNestingBeyond(std::string_view json, std::size_t maxDepth) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            if (c == '\\')
                ++i;  // the escaped character cannot end the string
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
            case '"': inString = true; break;
            case '[':
            case '{':
                // With maxDepth 2, "[[[" returns 2: the third bracket raises depth to 3. A
                // maxDepth of 0 refuses the first bracket.
                if (++depth > maxDepth) return i;
                break;
            case ']':
            case '}':
                // Unbalanced closing brackets are the parser's to report.
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return std::nullopt;
}

std::size_t countJsonValues(std::string_view json) {
    // {"a":1,"b":[2,3]} has two commas and two opening brackets, so it counts 5. Empty text still
    // counts 1.
    std::size_t count = 1;
    bool inString = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == ',' || c == '[' || c == '{') {
            ++count;
        }
    }
    return count;
}

TextPosition positionOf(std::string_view text, std::size_t offset) {
    if (offset > text.size()) offset = text.size();
    TextPosition at;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++at.line;
            at.column = 1;
        } else {
            // Columns count bytes, so a multi-byte UTF-8 character advances by more than one.
            ++at.column;
        }
    }
    return at;
}

}  // namespace halocast
