// Writes and reads that must fail: the error names the path and the reason, and no
// half-written or temporary file is left. The tests run as root, so failures are forced
// through the file system's shape (a file where a folder should be) and a file-size
// limit, not through permissions.

#include "platform/os/Files.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <sys/resource.h>

namespace halocast {
namespace {

namespace fs = std::filesystem;
using test::namesIn;
using test::TempDir;

// Expects `call` to throw a FileError whose message names `path` and `reason`.
void expectFileError(const std::function<void()>& call, const fs::path& path, const std::string& reason) {
    try {
        call();
        ADD_FAILURE() << "no FileError for " << path;
    } catch (const FileError& e) {
        EXPECT_EQ(e.path(), path);
        const std::string message = e.what();
        EXPECT_NE(message.find("'" + path.string() + "'"), std::string::npos) << message;
        EXPECT_NE(message.find(reason), std::string::npos) << message;
    }
}

using WriteFunction = void (*)(const fs::path&, std::string_view);

struct WriterRow {
    std::string name;
    WriteFunction write;
    bool keepsOldFileOnFailure;
};

void PrintTo(const WriterRow& row, std::ostream* os) { *os << row.name; }

class FailingWrite : public ::testing::TestWithParam<WriterRow> {
protected:
    TempDir dir;
};

TEST_P(FailingWrite, BelowARegularFileThrowsNamingThePathAndLeavesNothing) {
    writeFile(dir / "blocker", "keep me");
    const fs::path target = dir / "blocker/out.jpg";
    expectFileError([&] { GetParam().write(target, "data"); }, target, "Not a directory");
    EXPECT_EQ(readTextFile(dir / "blocker"), "keep me");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"blocker"});
}

TEST_P(FailingWrite, IntoAMissingFolderThrowsNamingThePath) {
    const fs::path target = dir / "missing/out.jpg";
    expectFileError([&] { GetParam().write(target, "data"); }, target, "No such file or directory");
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

// Lowers this process's file-size limit so that a write stops part way with EFBIG,
// as a full disk would.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit lowered = old_;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    void (*oldHandler_)(int);
};

TEST_P(FailingWrite, StoppedPartWayLeavesNoHalfWrittenFile) {
    const fs::path target = dir / "frame.exr";
    writeFile(target, "old content");
    const std::string big(64 * 1024, 'x');
    {
        FileSizeLimit limit(4096);
        expectFileError([&] { GetParam().write(target, big); }, target, "File too large");
    }
    if (GetParam().keepsOldFileOnFailure) {
        EXPECT_EQ(readTextFile(target), "old content");
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"frame.exr"});
    } else {
        EXPECT_TRUE(namesIn(dir.path()).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Files, FailingWrite,
                         ::testing::Values(WriterRow{"Atomic", &writeFileAtomic, true},
                                           WriterRow{"Plain", &writeFile, false}),
                         test::RowName{});

TEST(FilesBadInput, AtomicWriteOverAFolderFailsAndKeepsTheFolder) {
    TempDir dir;
    createDirectories(dir / "out/inner");
    expectFileError([&] { writeFileAtomic(dir / "out", "x"); }, dir / "out", "Is a directory");
    EXPECT_TRUE(fs::is_directory(dir / "out/inner"));
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out"});
}

TEST(FilesBadInput, CreateDirectoriesBelowAFileNamesThePath) {
    TempDir dir;
    writeFile(dir / "file", "x");
    expectFileError([&] { createDirectories(dir / "file/sub/deeper"); }, dir / "file/sub/deeper", "Not a directory");
    expectFileError([&] { createDirectories(dir / "file"); }, dir / "file", "Not a directory");
}

TEST(FilesBadInput, ReadingAMissingFileOrAFolderNamesThePathAndReason) {
    TempDir dir;
    expectFileError([&] { readFile(dir / "missing"); }, dir / "missing", "No such file or directory");
    expectFileError([&] { readTextFile(dir.path()); }, dir.path(), "Is a directory");
}

}  // namespace
}  // namespace halocast
