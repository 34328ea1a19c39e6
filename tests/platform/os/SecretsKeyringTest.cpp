// The password store with a real keyring: a private session bus (dbus-daemon) and
// gnome-keyring-daemon's Secret Service, started and stopped by the test, with the
// keyring files in a scratch folder.

#include "platform/os/Secrets.h"

#include "platform/os/Files.h"
#include "platform/os/Process.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace halocast {
namespace {

constexpr const char* kServer = "smtp.example.org:587";

using test::EnvGuard;
using test::TempDir;

class Keyring : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"/usr/bin/dbus-daemon", "/usr/bin/dbus-send", "/usr/bin/gnome-keyring-daemon"})
            ASSERT_TRUE(fileExists(program)) << program << " is missing (scripts/setup installs it)";
        DetachedOptions bus;
        bus.pipeOutput = true;
        bus.output = DetachedOutput::File;
        bus.outputFile = dir / "dbus.log";
        const ProcessId busPid = launcher.startDetached("/usr/bin/dbus-daemon",
                                                        {"--session", "--nofork", "--print-address=1"}, bus);
        for (int i = 0; i < 500 && address.find('\n') == std::string::npos; ++i) {
            address += launcher.takeOutput(busPid);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_NE(address.find('\n'), std::string::npos) << readTextFile(dir / "dbus.log");
        address.erase(address.find('\n'));

        // The keyring is created and unlocked with a password given on its stdin.
        DetachedOptions keyring;
        keyring.output = DetachedOutput::File;
        keyring.outputFile = dir / "keyring.log";
        keyring.environment = {{"DBUS_SESSION_BUS_ADDRESS", address},
                               {"HOME", dir.path().string()},
                               {"XDG_DATA_HOME", (dir / "data").string()},
                               {"XDG_RUNTIME_DIR", dir.path().string()}};
        launcher.startDetached(
            "/bin/sh",
            {"-c", "printf unlock-word | exec gnome-keyring-daemon --foreground --unlock --components=secrets"},
            keyring);
        // Ready once the Secret Service name has its owner.
        RunOptions ask;
        ask.environment = {{"DBUS_SESSION_BUS_ADDRESS", address}};
        for (int i = 0; i < 500; ++i) {
            const RunResult r = launcher.run("/usr/bin/dbus-send",
                                             {"--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                              "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                              "string:org.freedesktop.secrets"},
                                             ask);
            if (r.output.find("boolean true") != std::string::npos) {
                bus_.emplace("DBUS_SESSION_BUS_ADDRESS", address);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        FAIL() << "the keyring did not start: " << readTextFile(dir / "keyring.log");
    }
    void TearDown() override {
        launcher.signalTracked(SIGTERM);
        launcher.waitTracked();
    }

    TempDir dir;
    ProcessLauncher launcher;
    std::string address;
    std::optional<EnvGuard> bus_;
};

TEST_F(Keyring, HoldsThePasswordAndNoFileIsWritten) {
    const auto file = dir / "config" / "secrets.json";
    SecretStore store(file);
    EXPECT_EQ(store.lookup("a@x.org", kServer), std::nullopt);
    EXPECT_EQ(store.store("a@x.org", kServer, "in the keyring"), "the keyring");
    EXPECT_FALSE(fileExists(file));
    EXPECT_EQ(SecretStore(file).lookup("a@x.org", kServer), "in the keyring");
    // The file alone knows nothing of it.
    EXPECT_EQ(SecretStore(file, SecretStore::Backend::FileOnly).lookup("a@x.org", kServer), std::nullopt);
    // Storing again replaces it; the shared password serves the others.
    store.store("a@x.org", kServer, "second");
    store.store("", kServer, "shared");
    EXPECT_EQ(store.lookup("a@x.org", kServer), "second");
    EXPECT_EQ(store.lookup("b@y.org", kServer), "shared");
    // Neither is found for another server, nor for another port of the same host.
    EXPECT_EQ(store.lookup("a@x.org", "mail.invalid:587"), std::nullopt);
    EXPECT_EQ(store.lookup("a@x.org", "smtp.example.org:25"), std::nullopt);
}

// A password kept in the file while no keyring ran is still found once one runs.
TEST_F(Keyring, AFileFromBeforeIsStillRead) {
    const auto file = dir / "secrets.json";
    SecretStore(file, SecretStore::Backend::FileOnly).store("a@x.org", kServer, "from the file");
    EXPECT_EQ(SecretStore(file).lookup("a@x.org", kServer), "from the file");
}

}  // namespace
}  // namespace halocast
