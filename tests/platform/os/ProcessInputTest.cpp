// Tracked runs fed through a pipe on their stdin: the bytes arrive, and a reader that
// exits, stops reading or never reads cannot stall us or kill us with SIGPIPE.

#include "platform/os/Process.h"

#include "platform/os/Files.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <csignal>
#include <ostream>
#include <vector>

namespace halocast {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

ProcessId startReader(ProcessLauncher& launcher, const std::string& script) {
    DetachedOptions o;
    o.pipeInput = true;
    o.output = DetachedOutput::Null;
    return launcher.startDetached("/bin/sh", {"-c", script}, o);
}

TEST(ProcessInput, EveryByteArrivesAndClosingEndsTheInput) {
    TempDir dir;
    ProcessLauncher launcher;
    const ProcessId pid = startReader(launcher, "cat > '" + (dir.path() / "got").string() + "'");
    // Far more than a pipe holds, so the write has to wait for the reader.
    std::vector<std::uint8_t> bytes(3 << 20);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 7 + 3);
    EXPECT_EQ(launcher.writeInput(pid, bytes.data(), bytes.size(), 10s), InputWrite::Written);
    EXPECT_EQ(launcher.writeInput(pid, bytes.data(), 5, 10s), InputWrite::Written);
    launcher.closeInput(pid);
    EXPECT_EQ(launcher.writeInput(pid, bytes.data(), 1, 1s), InputWrite::NoInput);
    launcher.waitTracked();
    ASSERT_TRUE(launcher.ended(pid) && launcher.ended(pid)->succeeded());
    const std::string got = readTextFile(dir.path() / "got");
    ASSERT_EQ(got.size(), bytes.size() + 5);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), got.begin(),
                           [](std::uint8_t a, char b) { return a == std::uint8_t(b); }));
}

struct ReaderCase {
    const char* name;
    const char* script;
    InputWrite expected;
};
[[maybe_unused]] void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class BadReader : public ::testing::TestWithParam<ReaderCase> {};

// SIGPIPE stays at its default here: a write that raised it would end the test binary.
TEST_P(BadReader, EndsTheWriteInsteadOfStallingOrRaisingSigpipe) {
    ASSERT_EQ(std::signal(SIGPIPE, SIG_DFL), SIG_DFL);
    ProcessLauncher launcher;
    const ProcessId pid = startReader(launcher, GetParam().script);
    std::vector<std::uint8_t> bytes(4 << 20, 0x5A);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(launcher.writeInput(pid, bytes.data(), bytes.size(), 1500ms), GetParam().expected);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
    // The input is closed after a failed write; the run can be waited for.
    EXPECT_EQ(launcher.writeInput(pid, bytes.data(), 1, 1s), InputWrite::NoInput);
    launcher.signalTracked(SIGTERM);
    launcher.waitTracked();
    EXPECT_TRUE(launcher.ended(pid).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    ProcessInput, BadReader,
    ::testing::Values(ReaderCase{"ExitsAtOnce", "exit 3", InputWrite::Closed},
                      ReaderCase{"ReadsSomeThenExits", "head -c 100000 > /dev/null; exit 0", InputWrite::Closed},
                      ReaderCase{"ClosesItsStdinAndLingers", "exec 0<&-; sleep 30", InputWrite::Closed},
                      ReaderCase{"StopsReading", "head -c 100000 > /dev/null; sleep 30", InputWrite::Stalled}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProcessInput, WaitingForTheTrackedRunsClosesTheirInput) {
    ProcessLauncher launcher;
    const ProcessId pid = startReader(launcher, "cat > /dev/null");
    const char text[] = "some input";
    ASSERT_EQ(launcher.writeInput(pid, text, sizeof text, 5s), InputWrite::Written);
    launcher.waitTracked();  // would never return if cat still had an open input
    ASSERT_TRUE(launcher.ended(pid));
    EXPECT_TRUE(launcher.ended(pid)->succeeded());
}

// A run in a group of its own is out of reach of the signals a terminal sends to ours,
// and still ends through its input or signalTracked(); an ordinary run shares our group.
TEST(ProcessInput, AnOwnProcessGroupKeepsTheTerminalsSignalsAway) {
    ProcessLauncher launcher;
    DetachedOptions o;
    o.pipeInput = true;
    o.output = DetachedOutput::Null;
    const ProcessId shared = launcher.startDetached("/bin/sh", {"-c", "cat > /dev/null"}, o);
    o.ownProcessGroup = true;
    const ProcessId own = launcher.startDetached("/bin/sh", {"-c", "cat > /dev/null"}, o);
    const ProcessId signalled = launcher.startDetached("/bin/sh", {"-c", "exec sleep 30"}, o);
    EXPECT_EQ(::getpgid(shared), ::getpgrp());
    EXPECT_EQ(::getpgid(own), own);
    EXPECT_EQ(::getpgid(signalled), signalled);
    launcher.closeInput(shared);
    launcher.closeInput(own);
    launcher.signalTracked(SIGTERM);
    launcher.waitTracked();
    ASSERT_TRUE(launcher.ended(own) && launcher.ended(signalled));
    EXPECT_EQ(launcher.ended(signalled)->signal, SIGTERM);
}

TEST(ProcessInput, OnlyATrackedRunCanBeFed) {
    ProcessLauncher launcher;
    DetachedOptions o;
    o.pipeInput = true;
    EXPECT_THROW(launcher.startDetached("/bin/true", {}, o, false), ProcessError);
}

}  // namespace
}  // namespace halocast
