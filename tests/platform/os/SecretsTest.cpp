// The password store: the file kept when no keyring answers.

#include "platform/os/Secrets.h"

#include "platform/os/Files.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace halocast {
namespace {

constexpr const char* kServer = "smtp.example.org:587";

using test::EnvGuard;
using test::TempDir;

mode_t modeOf(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

TEST(Secrets, StoredPasswordIsFoundAgainAndOnlyItsOwnerMayReadTheFile) {
    TempDir dir;
    const auto file = dir / "config" / "secrets.json";
    SecretStore store(file, SecretStore::Backend::FileOnly);
    EXPECT_EQ(store.lookup("a@x.org", kServer), std::nullopt);
    EXPECT_EQ(store.store("a@x.org", kServer, "pa ss\"word"), file.string());
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(dir / "config"), 0700u);
    EXPECT_EQ(SecretStore(file, SecretStore::Backend::FileOnly).lookup("a@x.org", kServer), "pa ss\"word");
    // Replacing keeps the other accounts and the mode.
    store.store("b@y.org", kServer, "second");
    store.store("a@x.org", kServer, "new");
    EXPECT_EQ(store.lookup("a@x.org", kServer), "new");
    EXPECT_EQ(store.lookup("b@y.org", kServer), "second");
    EXPECT_EQ(modeOf(file), 0600u);
}

TEST(Secrets, TheSharedPasswordServesAccountsWithoutOneOfTheirOwn) {
    TempDir dir;
    SecretStore store(dir / "secrets.json", SecretStore::Backend::FileOnly);
    store.store("", kServer, "shared");
    store.store("own@x.org", kServer, "mine");
    EXPECT_EQ(store.lookup("other@x.org", kServer), "shared");
    EXPECT_EQ(store.lookup("own@x.org", kServer), "mine");
    EXPECT_EQ(store.lookup("", kServer), "shared");
}

// A password is bound to the server it was stored for: another host, another port of
// the same host, or the shared password of another server never stand in for it.
TEST(Secrets, APasswordIsFoundForItsServerOnly) {
    TempDir dir;
    SecretStore store(dir / "secrets.json", SecretStore::Backend::FileOnly);
    store.store("a@x.org", kServer, "for example.org");
    store.store("", "mail.example.net:465", "shared at .net");
    EXPECT_EQ(store.lookup("a@x.org", kServer), "for example.org");
    EXPECT_EQ(store.lookup("a@x.org", "attacker.example:587"), std::nullopt);
    EXPECT_EQ(store.lookup("a@x.org", "smtp.example.org:2525"), std::nullopt);
    EXPECT_EQ(store.lookup("b@y.org", kServer), std::nullopt);
    EXPECT_EQ(store.lookup("b@y.org", "mail.example.net:465"), "shared at .net");
    EXPECT_FALSE(store.holdsUnboundPassword("a@x.org"));
}

// A file of an older version holds passwords stored for no server: none of them is ever
// used, and the store says so, so that the user can store it again for a server.
TEST(Secrets, APasswordStoredForNoServerIsNeverUsed) {
    TempDir dir;
    const auto file = dir / "secrets.json";
    writeFile(file, R"({"a@x.org": "hunter2", "": "shared2"})");
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    SecretStore store(file, SecretStore::Backend::FileOnly);
    EXPECT_EQ(store.lookup("a@x.org", kServer), std::nullopt);
    EXPECT_EQ(store.lookup("b@y.org", kServer), std::nullopt);
    EXPECT_TRUE(store.holdsUnboundPassword("a@x.org"));
    EXPECT_TRUE(store.holdsUnboundPassword("b@y.org"));  // the shared one
    store.store("a@x.org", kServer, "bound");
    EXPECT_EQ(store.lookup("a@x.org", kServer), "bound");
}

// How servers are named in the store (host names in any case are the same host).
TEST(Secrets, ServerNames) {
    EXPECT_EQ(smtpServerName("SMTP.Example.ORG", 587), "smtp.example.org:587");
    EXPECT_EQ(smtpServerName("127.0.0.1", 2525), "127.0.0.1:2525");
    EXPECT_EQ(smtpServerName("::1", 25), "[::1]:25");
}

struct BadFileRow {
    const char* name;
    const char* content;
    mode_t mode;
    const char* reason;
};
void PrintTo(const BadFileRow& r, std::ostream* os) { *os << r.name; }

class BadFile : public ::testing::TestWithParam<BadFileRow> {};

TEST_P(BadFile, IsNotUsedAndTheErrorSaysWhatToDo) {
    TempDir dir;
    const auto file = dir / "secrets.json";
    writeFile(file, GetParam().content);
    ASSERT_EQ(::chmod(file.c_str(), GetParam().mode), 0);
    SecretStore store(file, SecretStore::Backend::FileOnly);
    try {
        store.lookup("a@x.org", kServer);
        FAIL() << "the file was used";
    } catch (const SecretError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(GetParam().reason), std::string::npos) << what;
        EXPECT_EQ(what.find("hunter2"), std::string::npos) << "the message shows the password: " << what;
    }
    // Storing again mends the file.
    store.store("a@x.org", kServer, "fresh");
    EXPECT_EQ(store.lookup("a@x.org", kServer), "fresh");
    EXPECT_EQ(modeOf(file), 0600u);
}

INSTANTIATE_TEST_SUITE_P(
    Secrets, BadFile,
    ::testing::Values(BadFileRow{"ReadableByOthers", R"({"a@x.org": "hunter2"})", 0644, "chmod 600"},
                      BadFileRow{"WritableByTheGroup", R"({"a@x.org": "hunter2"})", 0620, "chmod 600"},
                      BadFileRow{"NotJson", "hunter2", 0600, "not a JSON object"},
                      BadFileRow{"NotAString", R"({"a@x.org": 42})", 0600, "not a string"}),
    [](const auto& info) { return std::string(info.param.name); });

// With no session bus to ask, the automatic store keeps the password in the file.
TEST(Secrets, WithoutAKeyringTheFileIsUsed) {
    TempDir dir;
    EnvGuard bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string());
    const auto file = dir / "secrets.json";
    SecretStore store(file);
    EXPECT_EQ(store.store("a@x.org", kServer, "kept"), file.string());
    EXPECT_EQ(store.lookup("a@x.org", kServer), "kept");
    EXPECT_EQ(modeOf(file), 0600u);
}

}  // namespace
}  // namespace halocast
