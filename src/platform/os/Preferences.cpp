/*
 * Converts between a JSON file and two maps: typed values, and overrides held as raw text until a
 * getter parses them. The constructor fills the value map through load(), which turns each failure
 * it catches into text in loadError_. Getters look in the override map first and stop there if the
 * name is found. The three setters all go through store(), which drops the override and marks the
 * store dirty; save() turns the value map back into JSON and clears that mark.
 */
#include "platform/os/Preferences.h"

#include "platform/os/Files.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include <nlohmann/json.hpp>

namespace halocast {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The whole text as an int (an optional '+' or '-', then digits, in range).
bool parseInt(std::string_view text, int& out) {
    // std::from_chars accepts a leading '-' but no '+', so the '+' is removed here. Requiring a
    // digit after it keeps "+-3" from passing as -3.
    if (text.size() > 1 && text[0] == '+' && text[1] >= '0' && text[1] <= '9') text.remove_prefix(1);
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    // Checking ptr against end rejects trailing text: "12px" parses 12 but stops at 'p', so the
    // whole is refused.
    return !text.empty() && ec == std::errc() && ptr == end;
}

// The whole text as a float: decimal or exponent notation, "inf" or "nan".
bool parseFloat(std::string_view text, float& out) {
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return !text.empty() && ec == std::errc() && ptr == end;
}

// The double whose shortest text is the float's shortest text, so that the file shows
// 0.1 rather than 0.10000000149011612 and still reads back as the same float.
double asWrittenDouble(float value) {
    // A plain widening would keep the float's binary error. Printing 0.1f as a float gives "0.1",
    // and reading that as a double gives the double that prints as 0.1.
    char buffer[64];
    auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    double result = value;
    std::from_chars(buffer, written.ptr, result);
    return result;
}

// nlohmann's messages start with "[json.exception.parse_error.101] "; the rest is the
// part a user can act on (line, column, what was expected).
std::string withoutJsonPrefix(const char* what) {
    std::string text = what;
    if (!text.empty() && text[0] == '[') {
        if (auto close = text.find("] "); close != std::string::npos) text.erase(0, close + 2);
    }
    return text;
}

}  // namespace

fs::path Preferences::defaultFile() { return userConfigDir() / "preferences.json"; }

Preferences::Preferences() : Preferences(defaultFile()) {}

Preferences::Preferences(fs::path file) : file_(std::move(file)) { load(); }

void Preferences::load() {
    std::error_code ec;
    // Only a file that is not there ends the load silently. Other status failures, such as a
    // folder without access, go on to readTextFile(), whose FileError ends up in loadError_.
    if (fs::status(file_, ec).type() == fs::file_type::not_found) return;

    const std::string where = "'" + file_.string() + "'";
    std::string text;
    try {
        text = readTextFile(file_);
    } catch (const FileError& e) {
        loadError_ = std::string("preferences not loaded: ") + e.what();
        return;
    }

    json document;
    try {
        // The catch takes the library's base exception because a number too large for a double,
        // such as 1e999, raises an out-of-range error and not a parse error.
        document = json::parse(text);
    } catch (const json::exception& e) {
        loadError_ = "preferences not loaded from " + where + ": " + withoutJsonPrefix(e.what());
        return;
    }
    if (!document.is_object()) {
        loadError_ = "preferences not loaded from " + where + ": the file holds a JSON " +
                     std::string(document.type_name()) + ", not an object of names and values";
        return;
    }

    std::string skipped;
    for (auto& [name, value] : document.items()) {
        bool kept = true;
        // This test must come before is_number_integer(), which is also true for unsigned numbers.
        // Comparing in 64 bits before narrowing means 3000000000 is skipped instead of wrapping to
        // a negative int.
        if (value.is_number_unsigned()) {
            auto n = value.get<std::uint64_t>();
            if (n > std::uint64_t(std::numeric_limits<int>::max()))
                kept = false;
            else
                values_[name] = int(n);
        } else if (value.is_number_integer()) {
            auto n = value.get<std::int64_t>();
            if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
                kept = false;
            else
                values_[name] = int(n);
        } else if (value.is_number_float()) {
            // The range is checked as a double because converting a value beyond float's range is
            // undefined: 1e39 exceeds the limit of about 3.4e38 and is skipped.
            double d = value.get<double>();
            if (std::isfinite(d) && std::fabs(d) > double(std::numeric_limits<float>::max()))
                kept = false;
            else
                values_[name] = float(d);
        } else if (value.is_string()) {
            values_[name] = value.get<std::string>();
        } else {
            kept = false;
        }
        if (!kept) {
            if (!skipped.empty()) skipped += ", ";
            skipped += "'" + name + "' (" +
                       (value.is_number() ? std::string("number out of range") : std::string(value.type_name())) + ")";
        }
    }
    // The members that were kept stay usable although loadError_ is set. The skipped ones exist
    // only in the file, so the next save() drops them.
    if (!skipped.empty())
        loadError_ = "preferences in " + where + ": skipped " + skipped + "; only ints, floats and strings are kept";
}

int Preferences::getInt(std::string_view name, int defaultValue) const {
    if (auto o = overrides_.find(name); o != overrides_.end()) {
        int value;
        // An override that does not parse gives the default and not the stored value: with "abc"
        // over a stored 5, getInt(name, 7) returns 7.
        return parseInt(o->second, value) ? value : defaultValue;
    }
    if (auto v = values_.find(name); v != values_.end())
        if (auto* i = std::get_if<int>(&v->second)) return *i;
    return defaultValue;
}

float Preferences::getFloat(std::string_view name, float defaultValue) const {
    if (auto o = overrides_.find(name); o != overrides_.end()) {
        float value;
        return parseFloat(o->second, value) ? value : defaultValue;
    }
    if (auto v = values_.find(name); v != values_.end()) {
        if (auto* f = std::get_if<float>(&v->second)) return *f;
        // A whole number edited into the file by hand, such as 2, loads as an int, so a float
        // setting must accept it. Ints beyond 2^24 may be rounded.
        if (auto* i = std::get_if<int>(&v->second)) return float(*i);
    }
    return defaultValue;
}

std::string Preferences::getString(std::string_view name, std::string_view defaultValue) const {
    if (auto o = overrides_.find(name); o != overrides_.end()) return o->second;
    // Stored numbers are not turned into text; a name that holds an int gives the default here.
    if (auto v = values_.find(name); v != values_.end())
        if (auto* s = std::get_if<std::string>(&v->second)) return *s;
    return std::string(defaultValue);
}

void Preferences::store(std::string_view name, Value value) {
    // The override has to go, since getters consult it first and would hide the value just set.
    if (auto o = overrides_.find(name); o != overrides_.end()) overrides_.erase(o);
    if (auto v = values_.find(name); v != values_.end())
        v->second = std::move(value);
    else
        values_.emplace(std::string(name), std::move(value));
    dirty_ = true;
}

void Preferences::setInt(std::string_view name, int value) { store(name, value); }

void Preferences::setFloat(std::string_view name, float value) {
    // JSON has no infinity or NaN; the library writes them as null, which load() skips, so the
    // setting would be lost on the next start.
    assert(std::isfinite(value) && "Preferences::setFloat: the value must be finite");
    store(name, value);
}

void Preferences::setString(std::string_view name, std::string_view value) { store(name, std::string(value)); }

bool Preferences::hasKey(std::string_view name) const {
    return overrides_.find(name) != overrides_.end() || values_.find(name) != values_.end();
}

void Preferences::deleteKey(std::string_view name) {
    if (auto o = overrides_.find(name); o != overrides_.end()) overrides_.erase(o);
    if (auto v = values_.find(name); v != values_.end()) {
        values_.erase(v);
        // Set only when a stored value went away; removing just an override changes nothing that
        // save() writes.
        dirty_ = true;
    }
}

void Preferences::addOverride(std::string_view assignment) {
    const auto equals = assignment.find('=');
    // Both checks throw before the map is touched, so a bad assignment leaves earlier overrides as
    // they were.
    if (equals == std::string_view::npos)
        throw PreferencesError("bad preference override '" + std::string(assignment) + "': expected NAME=VALUE");
    if (equals == 0)
        throw PreferencesError("bad preference override '" + std::string(assignment) +
                               "': the name before '=' is empty");
    overrides_.insert_or_assign(std::string(assignment.substr(0, equals)), std::string(assignment.substr(equals + 1)));
}

void Preferences::save() {
    // Starts as an object because a default json is null: with no values the file would hold
    // "null", which load() rejects.
    json document = json::object();
    for (const auto& [name, value] : values_) {
        // The stored type survives the round trip: int 3 is written as 3, while float 3 becomes
        // the double 3.0, is written as 3.0 and loads as a float again.
        if (auto* i = std::get_if<int>(&value))
            document[name] = *i;
        else if (auto* f = std::get_if<float>(&value))
            document[name] = asWrittenDouble(*f);
        else
            document[name] = std::get<std::string>(value);
    }
    // A bare file name has an empty parent path, so there is no folder to create.
    if (file_.has_parent_path()) createDirectories(file_.parent_path());
    writeFileAtomic(file_, document.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
    // Reached only if nothing above threw, so a failed save leaves the changes marked as unsaved.
    dirty_ = false;
}

}  // namespace halocast
