/*
 * Checks how named values move between a JSON file, a Preferences object in memory and a layer of
 * overrides on top. Many tests set and save values with one object and then open the same file
 * with another, so that a value cannot pass merely because it was still in memory. Reads look at
 * the overrides first, but only set values reach the file, and only through save(). The table at
 * the end checks which values each getter accepts and when the caller's default comes back
 * instead.
 */
#include "platform/os/Preferences.h"

#include "platform/os/Files.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <variant>

namespace halocast {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

class PreferencesTest : public ::testing::Test {
protected:
    TempDir dir;
    // Two folders deep in an empty temporary folder, so a first save has to create the folders as
    // well as the file.
    fs::path file = dir / "config/halocast/preferences.json";
};

// The inner block ends the first object before the second one opens the file, so the values can
// come only from the disk.
TEST_F(PreferencesTest, SavedValuesAreReadBackByANewInstanceWithTheirTypes) {
    {
        Preferences prefs(file);
        EXPECT_TRUE(prefs.loadError().empty());
        prefs.setInt("frames", 120);
        prefs.setInt("negative", -7);
        prefs.setFloat("ipd", 0.064f);
        // A whole number is the hard case for a float: written as a bare 2 it would be read back
        // as an int, and getInt below would give 2 instead of its default.
        prefs.setFloat("whole", 2.0f);
        // The quotes have to be escaped in JSON, and the last two bytes are one non-ASCII
        // character in UTF-8; both must come back byte for byte.
        prefs.setString("folder", "VR Sequence/\"quoted\" \xc3\xa9");
        EXPECT_TRUE(prefs.dirty());
        prefs.save();
        EXPECT_FALSE(prefs.dirty());
    }
    Preferences again(file);
    EXPECT_TRUE(again.loadError().empty()) << again.loadError();
    EXPECT_EQ(again.getInt("frames", 0), 120);
    EXPECT_EQ(again.getInt("negative", 0), -7);
    EXPECT_EQ(again.getFloat("ipd", 0.0f), 0.064f);
    EXPECT_EQ(again.getFloat("whole", 0.0f), 2.0f);
    EXPECT_EQ(again.getInt("whole", -1), -1) << "a float must stay a float across a save";
    EXPECT_EQ(again.getString("folder"), "VR Sequence/\"quoted\" \xc3\xa9");
    // Loading fills the object without counting as a change.
    EXPECT_FALSE(again.dirty());
}

TEST_F(PreferencesTest, TheFileIsOneJsonObjectWithReadableNumbers) {
    Preferences prefs(file);
    prefs.setInt("count", 3);
    prefs.setFloat("scale", 0.1f);
    prefs.setString("name", "x");
    prefs.save();

    const auto document = nlohmann::json::parse(readTextFile(file));
    // Comparing parsed documents leaves out the order of members and the spacing. The float 0.1f
    // widened to a double is about 0.100000001, which is not equal to 0.1, so this also shows that
    // the number is written in its short form.
    EXPECT_EQ(document, nlohmann::json::parse(R"({"count": 3, "scale": 0.1, "name": "x"})"));
    // No helper file may stay behind next to the saved one.
    EXPECT_EQ(test::namesIn(file.parent_path()), std::vector<std::string>{"preferences.json"});
}

TEST_F(PreferencesTest, TheDestructorDoesNotSave) {
    {
        Preferences prefs(file);
        prefs.setInt("unsaved", 1);
    }
    // The file itself must be absent, not just the key: leaving the block without save() writes
    // nothing at all.
    EXPECT_FALSE(fileExists(file));
    EXPECT_FALSE(Preferences(file).hasKey("unsaved"));
}

// A first start has no file yet, so this is a normal state: no load error, nothing to save, and
// each getter returns the default it is given.
TEST_F(PreferencesTest, AMissingFileStartsEmptyWithoutAnError) {
    Preferences prefs(file);
    EXPECT_TRUE(prefs.loadError().empty());
    EXPECT_FALSE(prefs.hasKey("anything"));
    EXPECT_EQ(prefs.getInt("anything", 42), 42);
    EXPECT_EQ(prefs.getString("anything", "fallback"), "fallback");
    EXPECT_FALSE(prefs.dirty());
}

TEST_F(PreferencesTest, DeleteKeyRemovesTheValueFromTheFileAtTheNextSave) {
    {
        Preferences prefs(file);
        prefs.setInt("keep", 1);
        prefs.setInt("drop", 2);
        prefs.save();
    }
    {
        Preferences prefs(file);
        prefs.deleteKey("drop");
        // Deleting a name that is not there is allowed and does not throw.
        prefs.deleteKey("never-there");
        EXPECT_FALSE(prefs.hasKey("drop"));
        EXPECT_EQ(prefs.getInt("drop", -1), -1);
        // A deletion is a change like any other and needs a save() to reach the file.
        EXPECT_TRUE(prefs.dirty());
        prefs.save();
    }
    Preferences prefs(file);
    EXPECT_TRUE(prefs.hasKey("keep"));
    EXPECT_FALSE(prefs.hasKey("drop"));
}

TEST_F(PreferencesTest, OverridesAreReadFirstButNeverSaved) {
    {
        Preferences prefs(file);
        prefs.setInt("quality", 1);
        prefs.save();
    }
    {
        Preferences prefs(file);
        prefs.addOverride("quality=3");
        prefs.addOverride("onlyHere=yes");
        EXPECT_EQ(prefs.getInt("quality", 0), 3);
        EXPECT_TRUE(prefs.hasKey("onlyHere"));
        // Overrides are not saved, so they must not make the object look changed.
        EXPECT_FALSE(prefs.dirty());
        // Gives save() a real change to write while the overrides are in force. The file must then
        // hold the new value and the old quality of 1, not the 3 that reads returned.
        prefs.setInt("other", 5);
        prefs.save();
    }
    Preferences prefs(file);
    EXPECT_EQ(prefs.getInt("quality", 0), 1);
    EXPECT_FALSE(prefs.hasKey("onlyHere"));
    EXPECT_EQ(prefs.getInt("other", 0), 5);
}

TEST_F(PreferencesTest, CodeThatSetsANameSeesItsOwnWriteAndSavesIt) {
    {
        Preferences prefs(file);
        prefs.addOverride("mode=fromCommandLine");
        // A set after an override wins over it; otherwise the code would write one value and read
        // back another.
        prefs.setString("mode", "fromCode");
        EXPECT_EQ(prefs.getString("mode"), "fromCode");
        prefs.save();
    }
    EXPECT_EQ(Preferences(file).getString("mode"), "fromCode");
}

// Were only the stored value removed, the override would still answer and the name would seem to
// have survived with the value 2.
TEST_F(PreferencesTest, DeleteKeyAlsoDropsTheOverride) {
    Preferences prefs(file);
    prefs.setInt("n", 1);
    prefs.addOverride("n=2");
    prefs.deleteKey("n");
    EXPECT_FALSE(prefs.hasKey("n"));
    EXPECT_EQ(prefs.getInt("n", -1), -1);
}

// Only the first '=' separates, so "expr=a=b" names expr with the value "a=b". An empty value
// still counts as present, which is why getString gives "" and not the default. When a name is
// given twice, the later one holds.
TEST_F(PreferencesTest, OverrideValueIsEverythingAfterTheFirstEquals) {
    Preferences prefs(file);
    prefs.addOverride("expr=a=b");
    prefs.addOverride("empty=");
    prefs.addOverride("twice=1");
    prefs.addOverride("twice=2");
    EXPECT_EQ(prefs.getString("expr"), "a=b");
    EXPECT_TRUE(prefs.hasKey("empty"));
    EXPECT_EQ(prefs.getString("empty", "default"), "");
    EXPECT_EQ(prefs.getInt("twice", 0), 2);
}

TEST_F(PreferencesTest, SaveAfterAFailedSaveCanStillSucceed) {
    // The folder's place is taken by a file, so the first save cannot create it.
    createDirectories(dir / "config");
    writeFile(dir / "config/halocast", "not a folder");
    Preferences prefs(file);
    prefs.setInt("n", 1);
    EXPECT_THROW(prefs.save(), FileError);
    // A failed save must keep the values and the mark that they are unsaved, so that the same
    // object can try again once the cause is gone.
    EXPECT_TRUE(prefs.dirty());

    fs::remove(dir / "config/halocast");
    prefs.save();
    EXPECT_EQ(Preferences(file).getInt("n", 0), 1);
}

// XDG_CONFIG_HOME sets the base folder, and halocast/preferences.json is added below it.
TEST(Preferences, DefaultFileIsInTheUserConfigFolder) {
    test::EnvGuard xdg("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(Preferences::defaultFile(), fs::path("/cfg/halocast/preferences.json"));
}

// How a value reads back as each type. Defaults: int -1, float -1.5, string "default".
using Read = std::variant<int, float, std::string>;

struct TypingRow {
    std::string name;
    // Runs on an empty Preferences object and puts in the value, if any, that the row then reads
    // under the name "key".
    std::function<void(Preferences&)> setup;
    Read expected;  // its type says which get*() to call
};

void PrintTo(const TypingRow& row, std::ostream* os) { *os << row.name; }

class PreferencesTyping : public ::testing::TestWithParam<TypingRow> {};

// The type held by expected picks the getter: Read(7) calls getInt, Read(7.0f) calls getFloat, and
// a text calls getString. No row stores or overrides with one of the defaults, so getting a
// default back shows that the value was not used.
TEST_P(PreferencesTyping, ReadsTheValueOrTheDefault) {
    TempDir dir;
    Preferences prefs(dir / "preferences.json");
    GetParam().setup(prefs);
    const Read& expected = GetParam().expected;
    if (auto* i = std::get_if<int>(&expected))
        EXPECT_EQ(prefs.getInt("key", -1), *i);
    else if (auto* f = std::get_if<float>(&expected))
        EXPECT_EQ(prefs.getFloat("key", -1.5f), *f);
    else
        EXPECT_EQ(prefs.getString("key", "default"), std::get<std::string>(expected));
}

// Overloaded on the type of the value, so that stored(7), stored(2.5f) and stored("abc") go to
// setInt, setFloat and setString. The value is captured by copy because the function runs long
// after this call has returned.
auto stored(int v) {
    return [v](Preferences& p) { p.setInt("key", v); };
}
auto stored(float v) {
    return [v](Preferences& p) { p.setFloat("key", v); };
}
auto stored(const char* v) {
    return [v](Preferences& p) { p.setString("key", v); };
}
// Builds the NAME=VALUE text that addOverride parses; an override has no type of its own, whatever
// its value looks like.
auto overridden(const char* v) {
    return [v](Preferences& p) { p.addOverride(std::string("key=") + v); };
}

// A stored value keeps its type, except that an int may be read as a float; the stored text "12"
// is no number. An override is plain text that each getter tries to read, so "12" works as int,
// float and string. The whole text must fit: "3x" and " 3" are refused, and so is 99999999999,
// which is above the int limit of 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Preferences, PreferencesTyping,
    ::testing::Values(TypingRow{"StoredIntAsInt", stored(7), Read(7)},
                      TypingRow{"StoredIntAsFloat", stored(7), Read(7.0f)},
                      TypingRow{"StoredIntAsStringGivesDefault", stored(7), Read("default")},
                      TypingRow{"StoredFloatAsFloat", stored(2.5f), Read(2.5f)},
                      TypingRow{"StoredFloatAsIntGivesDefault", stored(2.5f), Read(-1)},
                      TypingRow{"StoredStringAsString", stored("abc"), Read("abc")},
                      TypingRow{"StoredStringAsIntGivesDefault", stored("abc"), Read(-1)},
                      TypingRow{"StoredNumericStringAsIntGivesDefault", stored("12"), Read(-1)},
                      TypingRow{"StoredStringAsFloatGivesDefault", stored("abc"), Read(-1.5f)},
                      TypingRow{"OverrideIntAsInt", overridden("12"), Read(12)},
                      TypingRow{"OverrideNegativeInt", overridden("-12"), Read(-12)},
                      TypingRow{"OverridePlusSign", overridden("+12"), Read(12)},
                      TypingRow{"OverrideIntAsFloat", overridden("12"), Read(12.0f)},
                      TypingRow{"OverrideIntAsString", overridden("12"), Read("12")},
                      TypingRow{"OverrideFloatAsFloat", overridden("0.25"), Read(0.25f)},
                      TypingRow{"OverrideExponentAsFloat", overridden("1e3"), Read(1000.0f)},
                      TypingRow{"OverrideFloatAsIntGivesDefault", overridden("2.5"), Read(-1)},
                      TypingRow{"OverrideTextAsIntGivesDefault", overridden("abc"), Read(-1)},
                      TypingRow{"OverrideTextAsFloatGivesDefault", overridden("abc"), Read(-1.5f)},
                      TypingRow{"OverrideTrailingTextAsIntGivesDefault", overridden("3x"), Read(-1)},
                      TypingRow{"OverrideBlankAroundIntGivesDefault", overridden(" 3"), Read(-1)},
                      TypingRow{"OverrideBeyondIntGivesDefault", overridden("99999999999"), Read(-1)},
                      TypingRow{"OverrideEmptyAsIntGivesDefault", overridden(""), Read(-1)},
                      TypingRow{"OverrideWinsOverStored",
                                [](Preferences& p) {
                                    p.setInt("key", 1);
                                    p.addOverride("key=2");
                                },
                                Read(2)},
                      TypingRow{"UnreadableOverrideHidesStored",
                                [](Preferences& p) {
                                    // An override that cannot be read as an int does not fall back
                                    // to the stored 1; the caller gets its default of -1.
                                    p.setInt("key", 1);
                                    p.addOverride("key=abc");
                                },
                                Read(-1)},
                      TypingRow{"MissingGivesDefault", [](Preferences&) {}, Read("default")}),
    test::RowName{});

}  // namespace
}  // namespace halocast
