/*
 * Writes real files in a temporary folder and reads them back, checking content, permission bits,
 * links and the names left behind. The plain writer is checked to rewrite the same file, the
 * atomic ones to leave no temporary file beside the result. Working folder, umask and environment
 * belong to the whole process, so tests that change them use guards or put them back.
 */
#include "platform/os/Files.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

#include <sys/auxv.h>
#include <sys/stat.h>

namespace halocast {
namespace {

namespace fs = std::filesystem;
using test::namesIn;
using test::TempDir;

unsigned modeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // The mask keeps the permission, set-id and sticky bits and drops the file type, so results
    // compare with plain octal modes.
    return st.st_mode & 07777;
}

class FilesTest : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(FilesTest, AtomicWriteCreatesThenReplacesAndLeavesNoTemporaryFile) {
    const fs::path file = dir / "out.txt";
    writeFileAtomic(file, "first version, the longer one");
    EXPECT_EQ(readTextFile(file), "first version, the longer one");

    writeFileAtomic(file, "second");
    EXPECT_EQ(readTextFile(file), "second");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.txt"});
}

TEST_F(FilesTest, WritesKeepEveryByte) {
    std::vector<std::uint8_t> bytes(70000);
    // The cast wraps modulo 256: index 37 gives 259, stored as 3. So every byte value occurs,
    // zeros included, and the content cannot pass as zero-terminated text.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 7);
    bytes[10] = 0;

    writeFileAtomic(dir / "atomic.bin", bytes);
    writeFile(dir / "plain.bin", bytes);
    EXPECT_EQ(readFile(dir / "atomic.bin"), bytes);
    EXPECT_EQ(readFile(dir / "plain.bin"), bytes);

    writeFileAtomic(dir / "empty", std::string_view{});
    EXPECT_TRUE(readFile(dir / "empty").empty());
}

// The two 0640 results come about differently: the replaced file hands on the mode that chmod gave
// it, the new one gets 0666 without the bits of umask 027.
TEST_F(FilesTest, AtomicWriteKeepsTheModeOfAReplacedFileAndUsesTheUmaskForANewOne) {
    const fs::path existing = dir / "existing";
    writeFile(existing, "old");
    ASSERT_EQ(::chmod(existing.c_str(), 0640), 0);
    writeFileAtomic(existing, "new");
    EXPECT_EQ(modeOf(existing), 0640u);

    const mode_t old = ::umask(027);
    writeFileAtomic(dir / "fresh", "x");
    ::umask(old);
    EXPECT_EQ(modeOf(dir / "fresh"), 0640u);
}

// A private file is 0600 whatever the umask or the mode of the file it replaces.
TEST_F(FilesTest, PrivateWriteIsOnlyForTheOwner) {
    const fs::path existing = dir / "secrets";
    writeFile(existing, "old");
    ASSERT_EQ(::chmod(existing.c_str(), 0644), 0);
    // With umask 0 nothing narrows the mode from outside, and the old file is 0644, so 0600 has to
    // come from the write itself.
    const mode_t old = ::umask(0);
    writePrivateFileAtomic(existing, "new");
    writePrivateFileAtomic(dir / "fresh", "x");
    ::umask(old);
    EXPECT_EQ(readTextFile(existing), "new");
    EXPECT_EQ(modeOf(existing), 0600u);
    EXPECT_EQ(modeOf(dir / "fresh"), 0600u);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"fresh", "secrets"}));
}

// A relative link target counts from the link's own folder. Renaming a new file onto the link
// would destroy the link and leave real/settings.json old.
TEST_F(FilesTest, AtomicWriteThroughASymbolicLinkReplacesWhatItPointsTo) {
    createDirectories(dir / "real");
    writeFile(dir / "real/settings.json", "old");
    fs::create_symlink("real/settings.json", dir / "link.json");

    writeFileAtomic(dir / "link.json", "new");
    EXPECT_TRUE(fs::is_symlink(dir / "link.json"));
    EXPECT_EQ(readTextFile(dir / "real/settings.json"), "new");
    EXPECT_EQ(namesIn(dir / "real"), std::vector<std::string>{"settings.json"});
}

// Both names share one file, so a write that swapped in a new file would leave b with the old
// text. The shorter text also shows that the old tail is cut off.
TEST_F(FilesTest, PlainWriteReplacesInPlaceSoHardLinksSeeTheNewContent) {
    const fs::path file = dir / "a";
    writeFile(file, "a much longer old content");
    fs::create_hard_link(file, dir / "b");

    writeFile(file, "new");
    EXPECT_EQ(readTextFile(dir / "b"), "new");
}

TEST_F(FilesTest, CreateDirectoriesMakesParentsAndAcceptsAnExistingFolder) {
    const fs::path nested = dir / "a/b/c";
    createDirectories(nested);
    EXPECT_TRUE(fs::is_directory(nested));
    EXPECT_NO_THROW(createDirectories(nested));
}

// Links are followed, so a link to nothing does not exist, and a path below a regular file is a
// plain false, not an exception.
TEST_F(FilesTest, FileExistsForFilesAndFoldersButNotForMissingOrDanglingPaths) {
    writeFile(dir / "file", "x");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    EXPECT_TRUE(fileExists(dir / "file"));
    EXPECT_TRUE(fileExists(dir.path()));
    EXPECT_FALSE(fileExists(dir / "missing"));
    EXPECT_FALSE(fileExists(dir / "dangling"));
    EXPECT_FALSE(fileExists(dir / "file/below"));
}

// fullPath() against a working folder that the fixture makes a fresh temp folder.
struct FullPathRow {
    std::string name;
    std::string text;
    std::string expected;  // "<cwd>" stands for the working folder
};

void PrintTo(const FullPathRow& row, std::ostream* os) { *os << row.name; }

class FullPath : public ::testing::TestWithParam<FullPathRow> {};

TEST_P(FullPath, IsAbsoluteNormalisedAndKeepsATrailingSeparator) {
    // dir must be declared before cwd: the guard is then destroyed while the folder still exists.
    TempDir dir;
    test::WorkingDirGuard cwd(dir.path());
    std::string expected = GetParam().expected;
    if (expected.starts_with("<cwd>")) expected.replace(0, 5, dir.path().string());
    EXPECT_EQ(fullPath(GetParam().text), expected);
}

// The test creates none of the relative folders, so the text alone decides. In a/./b/../c/ the dot
// drops out, b and .. cancel, and a/c/ keeps its last separator.
INSTANTIATE_TEST_SUITE_P(Files, FullPath,
                         ::testing::Values(FullPathRow{"FolderWithSeparator", "VR_Sequence/", "<cwd>/VR_Sequence/"},
                                           FullPathRow{"FolderWithoutSeparator", "VR_Sequence", "<cwd>/VR_Sequence"},
                                           FullPathRow{"NestedRelative", "a/b/c.jpg", "<cwd>/a/b/c.jpg"},
                                           FullPathRow{"DotSegments", "a/./b/../c/", "<cwd>/a/c/"},
                                           FullPathRow{"RepeatedSeparators", "a//b///", "<cwd>/a/b/"},
                                           FullPathRow{"ParentOfAFolder", "a/..", "<cwd>"},
                                           FullPathRow{"ParentOfAFolderWithSeparator", "a/../", "<cwd>/"},
                                           FullPathRow{"Empty", "", "<cwd>"}, FullPathRow{"Dot", ".", "<cwd>"},
                                           FullPathRow{"DotWithSeparator", "./", "<cwd>/"},
                                           FullPathRow{"AbsoluteUnchanged", "/srv/out", "/srv/out"},
                                           FullPathRow{"AbsoluteWithSeparator", "/srv/out/", "/srv/out/"},
                                           FullPathRow{"AbsoluteNormalised", "/srv/./x/../out/", "/srv/out/"},
                                           FullPathRow{"Root", "/", "/"}),
                         test::RowName{});

// canonical() takes a relative start path from the current folder, so such a path needs the
// working folder the program was started in.
TEST(Files, ExecutableDirIsTheFolderOfTheTestProgram) {
    // The path this program was started by, as the kernel passed it on.
    const fs::path started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
    EXPECT_EQ(executableDir(), fs::canonical(started).parent_path());
}

struct ConfigDirRow {
    std::string name;
    // An empty optional means the variable is unset, which is not the same as set to an empty
    // string.
    std::optional<std::string> xdg;
    std::string home;
    std::string expected;
};

void PrintTo(const ConfigDirRow& row, std::ostream* os) { *os << row.name; }

class UserConfigDir : public ::testing::TestWithParam<ConfigDirRow> {};

TEST_P(UserConfigDir, FollowsTheXdgVariableElseHome) {
    test::EnvGuard xdg("XDG_CONFIG_HOME", GetParam().xdg);
    test::EnvGuard home("HOME", GetParam().home);
    EXPECT_EQ(userConfigDir(), fs::path(GetParam().expected));
}

// Only an absolute XDG path is used; unset, empty and relative ones fall back to .config under
// home. A trailing separator does not double up: /cfg/ gives /cfg/halocast.
INSTANTIATE_TEST_SUITE_P(
    Files, UserConfigDir,
    ::testing::Values(ConfigDirRow{"XdgSet", "/cfg", "/home/u", "/cfg/halocast"},
                      ConfigDirRow{"XdgWithSeparator", "/cfg/", "/home/u", "/cfg/halocast"},
                      ConfigDirRow{"XdgUnset", std::nullopt, "/home/u", "/home/u/.config/halocast"},
                      ConfigDirRow{"XdgEmpty", "", "/home/u", "/home/u/.config/halocast"},
                      ConfigDirRow{"XdgRelativeIsIgnored", "cfg", "/home/u", "/home/u/.config/halocast"}),
    test::RowName{});

}  // namespace
}  // namespace halocast
