// Preference files that cannot be used and overrides that cannot be parsed.

#include "platform/os/Preferences.h"

#include "platform/os/Files.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace halocast {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

struct CorruptRow {
    std::string name;
    std::string content;
    std::string reason;  // part of loadError()
};

void PrintTo(const CorruptRow& row, std::ostream* os) { *os << row.name; }

class CorruptPreferences : public ::testing::TestWithParam<CorruptRow> {
protected:
    // Must stay above file, whose initial value is built from it; members are initialized in the
    // order of their declaration.
    TempDir dir;
    fs::path file = dir / "preferences.json";
};

// An unusable file does not make the constructor throw. The object starts empty and works as
// usual, and loadError() tells the caller what went wrong.
TEST_P(CorruptPreferences, StartsEmptyReportsWhyAndKeepsTheFileUntilTheNextSave) {
    writeFile(file, GetParam().content);
    Preferences prefs(file);
    const std::string& error = prefs.loadError();
    EXPECT_NE(error.find("'" + file.string() + "'"), std::string::npos) << error;
    EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
    // The JSON library starts its messages with this tag; the user should see only the plain
    // reason.
    EXPECT_EQ(error.find("[json.exception"), std::string::npos) << error;
    EXPECT_FALSE(prefs.hasKey("a"));

    prefs.setInt("b", 2);
    // setInt changes only the values in memory, so the user can still rescue the damaged file by
    // hand until something calls save().
    EXPECT_EQ(readTextFile(file), GetParam().content) << "changed before save()";

    prefs.save();
    Preferences again(file);
    EXPECT_TRUE(again.loadError().empty()) << again.loadError();
    EXPECT_EQ(again.getInt("b", 0), 2);
}

INSTANTIATE_TEST_SUITE_P(Preferences, CorruptPreferences,
                         ::testing::Values(CorruptRow{"Empty", "", "parse error at line 1, column 1"},
                                           CorruptRow{"NotJson", "quality = 3\n", "parse error at line 1, column 1"},
                                           CorruptRow{"Truncated", "{\n  \"a\": 1,\n",
                                                      "parse error at line 3, column 1"},
                                           CorruptRow{"Array", "[1, 2]", "array, not an object"},
                                           CorruptRow{"Number", "3", "number, not an object"}),
                         test::RowName{});

// One unusable member does not spoil the rest of the file. The number 4294967296 is 2 to the power
// 32 and would become 0 if it were simply cut to 32 bits, and 1e300 is far above the largest
// float, about 3.4e38; such members are left out, not clamped or wrapped.
TEST(PreferencesBadInput, MembersOfOtherTypesAreSkippedAndNamed) {
    TempDir dir;
    writeFile(dir / "p.json", R"({"a": 1, "flag": true, "list": [1], "none": null,
                                 "big": 4294967296, "tiny": -4294967296, "huge": 1e300,
                                 "s": "ok", "f": 0.5})");
    Preferences prefs(dir / "p.json");
    EXPECT_EQ(prefs.getInt("a", 0), 1);
    EXPECT_EQ(prefs.getString("s"), "ok");
    EXPECT_EQ(prefs.getFloat("f", 0.0f), 0.5f);
    for (const char* skipped : {"flag", "list", "none", "big", "tiny", "huge"}) {
        EXPECT_FALSE(prefs.hasKey(skipped)) << skipped;
        EXPECT_NE(prefs.loadError().find(std::string("'") + skipped + "'"), std::string::npos) << prefs.loadError();
    }
}

// The path exists, so this must not pass for a missing file, which is no error. Saving fails as
// well, with a FileError, since the folder holds the file's place.
TEST(PreferencesBadInput, AFolderInPlaceOfTheFileIsALoadError) {
    TempDir dir;
    createDirectories(dir / "preferences.json");
    Preferences prefs(dir / "preferences.json");
    EXPECT_NE(prefs.loadError().find("Is a directory"), std::string::npos) << prefs.loadError();
    EXPECT_THROW(prefs.save(), FileError);
}

struct OverrideRow {
    std::string name;
    std::string assignment;
    std::string reason;
};

void PrintTo(const OverrideRow& row, std::ostream* os) { *os << row.name; }

class BadOverride : public ::testing::TestWithParam<OverrideRow> {};

// The message quotes the whole assignment, so that the user can find it among several on a command
// line.
TEST_P(BadOverride, ThrowsNamingTheText) {
    TempDir dir;
    Preferences prefs(dir / "p.json");
    try {
        prefs.addOverride(GetParam().assignment);
        ADD_FAILURE() << "accepted '" << GetParam().assignment << "'";
    } catch (const PreferencesError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("'" + GetParam().assignment + "'"), std::string::npos) << message;
        EXPECT_NE(message.find(GetParam().reason), std::string::npos) << message;
    }
    // A refused override must leave nothing behind, neither under an empty name, as "=3" might,
    // nor under the whole text taken as a name.
    EXPECT_FALSE(prefs.hasKey(""));
    EXPECT_FALSE(prefs.hasKey(GetParam().assignment));
}

// Two different mistakes with two messages: the first two rows have no '=' at all, while "=3" has
// one with nothing before it.
INSTANTIATE_TEST_SUITE_P(Preferences, BadOverride,
                         ::testing::Values(OverrideRow{"NoEquals", "quality", "expected NAME=VALUE"},
                                           OverrideRow{"Empty", "", "expected NAME=VALUE"},
                                           OverrideRow{"EmptyName", "=3", "name before '=' is empty"}),
                         test::RowName{});

}  // namespace
}  // namespace halocast
