#pragma once
// Persistent named settings (int, float, string) kept in a JSON file in the user's
// config folder, with a run-only layer of overrides from the command line.
//
// File: one JSON object, a member per name; ints are JSON integers, floats JSON numbers
// with a fraction or exponent, strings JSON strings. The file is read once, when the
// object is made, and written only by save(), as one atomic replace.
//
// Saving: explicit only. The destructor does NOT save, because it could not report a
// failure; the engine calls save() at shutdown (when dirty()) and logs what it throws.
//
// Loading never throws: a missing file starts empty with no error; a file that cannot
// be read or is not a JSON object starts empty and loadError() says why (for the log).
// Such a file is left exactly as it is until the next save() replaces it. Members of
// another type (true, null, arrays, objects, integers beyond int) are skipped, and
// loadError() names them.
//
// Reading: an override of a name wins over the stored value. Overrides are text and are
// read as the type asked for when the whole text is one: "3" reads as int 3, as float
// 3.0 and as string "3"; "2.5" only as float or string; "abc" only as string. Stored
// values keep their type, except that an int also reads as a float. Any other mismatch,
// or a missing name, gives the caller's default.
//
// Writing: set*() stores the value, marks the store dirty and drops that name's
// override, so code reads back what it wrote; deleteKey() drops both. Overrides are
// never written to the file unless code sets the name.
//
// Thread: main thread only; not synchronised.

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace halocast {

class PreferencesError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Preferences {
public:
    // userConfigDir()/preferences.json. Throws FileError when no home folder is known.
    static std::filesystem::path defaultFile();

    // Loads the file at defaultFile().
    Preferences();
    // Loads `file` (the folder need not exist until save()).
    explicit Preferences(std::filesystem::path file);

    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    const std::filesystem::path& file() const noexcept { return file_; }

    // Why the file could not be used when it was loaded ("" when it could), naming the
    // file and the reason, e.g. the JSON parse error's line and column.
    const std::string& loadError() const noexcept { return loadError_; }

    int getInt(std::string_view name, int defaultValue = 0) const;
    float getFloat(std::string_view name, float defaultValue = 0.0f) const;
    std::string getString(std::string_view name, std::string_view defaultValue = {}) const;

    void setInt(std::string_view name, int value);
    void setFloat(std::string_view name, float value);
    void setString(std::string_view name, std::string_view value);

    // True when the name has a stored value or an override.
    bool hasKey(std::string_view name) const;
    // Removes the stored value and the override of the name; unknown names are fine.
    void deleteKey(std::string_view name);

    // Parses "NAME=VALUE" (split at the first '='; VALUE may be empty or contain '=')
    // and sets a run-only override; a later addOverride() of the same name replaces it.
    // Throws PreferencesError naming `assignment` when it has no '=' or an empty NAME.
    void addOverride(std::string_view assignment);

    // Writes every stored value (not the overrides) to file(), creating its folder,
    // as one atomic replace, and clears dirty(). Writes even when nothing changed.
    // Strings are written as UTF-8; bytes that are not valid UTF-8 become U+FFFD.
    // Throws FileError when the folder or the file cannot be written; the old file and
    // dirty() are then unchanged.
    void save();

    // True when a stored value changed since the last load or save().
    bool dirty() const noexcept { return dirty_; }

private:
    using Value = std::variant<int, float, std::string>;

    void load();
    void store(std::string_view name, Value value);

    std::filesystem::path file_;
    std::map<std::string, Value, std::less<>> values_;
    std::map<std::string, std::string, std::less<>> overrides_;
    std::string loadError_;
    bool dirty_ = false;
};

}  // namespace halocast
