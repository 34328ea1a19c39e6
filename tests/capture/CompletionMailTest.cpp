// The completion mail of a sequence, sent to a real server (Exim on a loopback port,
// support/EximServer.h).

#include "capture/CaptureScene.h"
#include "platform/loop/Engine.h"
#include "platform/os/Preferences.h"
#include "platform/os/Secrets.h"
#include "support/EximServer.h"

#include <gtest/gtest.h>

using namespace halocast;
using test::CaptureScene;
using test::EximServer;

namespace {

struct MailedSequence : CaptureScene {
    explicit MailedSequence(const EximServer& exim) : CaptureScene(VRCaptureList::AnimationCapture) {
        vr->resolution = 32;
        vr->resolutionH = 16;
        vr->renderQuality = 1;
        vr->NumberOfFramesToRender = 3;
        vr->_mailfrom = EximServer::kUser;
        vr->_mailto = "first@example.org, second@example.net";
        e->prefs().setString("SMTPHost", "127.0.0.1");
        e->prefs().setInt("SMTPPort", exim.port());
        e->prefs().setString("SMTPCAFile", exim.caFile().string());
    }
};

class CompletionMail : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = EximServer::unusable(); !why.empty()) GTEST_SKIP() << why;
    }
};

TEST_F(CompletionMail, ArrivesWhenTheSequenceIsDone) {
    EximServer exim;
    MailedSequence s(exim);
    s.vr->mailme = true;
    s.vr->_pass = EximServer::kPassword;
    s.frames(3);
    EXPECT_EQ(s.count("Mail sent"), 0u);
    s.frames(3);
    EXPECT_EQ(s.count("Mail sent"), 1u);
    EXPECT_TRUE(s.e.errors().empty()) << s.e.errors().front();
    const std::string mail = exim.waitForMail();
    EXPECT_NE(mail.find("\nFrom: sender@example.com\n"), std::string::npos) << mail;
    EXPECT_NE(mail.find("\nTo: first@example.org, second@example.net\n"), std::string::npos) << mail;
    EXPECT_NE(mail.find("\nSubject: Halocast Rendered\n"), std::string::npos) << mail;
    EXPECT_NE(mail.find("\n\nCongratulations, Halocast has finished rendering panorama namedout\n"), std::string::npos)
        << mail;
    // The password was in the scene: one warning says how to move it, and it never
    // reaches the log.
    std::size_t warnings = 0;
    for (const auto& l : s.e->log().lines()) {
        EXPECT_EQ(l.text.find(EximServer::kPassword), std::string::npos) << l.text;
        if (l.level == LogLevel::Warning) {
            ++warnings;
            EXPECT_NE(l.text.find("halocast password sender@example.com"), std::string::npos) << l.text;
        }
    }
    EXPECT_EQ(warnings, 1u);
}

TEST_F(CompletionMail, UsesThePasswordFromProtectedStorage) {
    EximServer exim;
    MailedSequence s(exim);
    SecretStore(s.e->prefs().file().parent_path() / "secrets.json", SecretStore::Backend::FileOnly)
        .store(EximServer::kUser, "127.0.0.1:" + std::to_string(exim.port()), EximServer::kPassword);
    s.vr->mailme = true;
    s.frames(6);
    EXPECT_EQ(s.count("Mail sent"), 1u);
    EXPECT_TRUE(s.e.errors().empty()) << s.e.errors().front();
    EXPECT_NE(exim.waitForMail().find("namedout"), std::string::npos);
}

// A password stored for one server is never sent to another: with the preferences
// pointing at a second server that would take the same login, the login goes without it
// and is refused, nothing arrives there, and the error says for which server a password
// is missing and how to store one.
TEST_F(CompletionMail, AStoredPasswordGoesToItsOwnServerOnly) {
    EximServer own, other;
    MailedSequence s(other);
    SecretStore(s.e->prefs().file().parent_path() / "secrets.json", SecretStore::Backend::FileOnly)
        .store(EximServer::kUser, "127.0.0.1:" + std::to_string(own.port()), EximServer::kPassword);
    s.vr->mailme = true;
    s.frames(6);
    EXPECT_EQ(s.count("Mail sent"), 0u);
    ASSERT_EQ(s.e.errors().size(), 1u);
    const std::string otherServer = "127.0.0.1:" + std::to_string(other.port());
    EXPECT_NE(s.e.errors()[0].find("Login denied"), std::string::npos) << s.e.errors()[0];
    EXPECT_NE(s.e.errors()[0].find("no password is stored for sender@example.com at " + otherServer +
                                   ": store one with `halocast password sender@example.com --server " + otherServer),
              std::string::npos)
        << s.e.errors()[0];
    EXPECT_TRUE(other.loggedAuth());
    EXPECT_FALSE(std::filesystem::exists(other.mailbox()));
    EXPECT_FALSE(own.loggedConnection()) << own.mainLog();
}

// A refused login fails the mail step only: no "Mail sent", one error line that says no
// password is stored, the elapsed time still logged, and the capture counts as failed.
TEST_F(CompletionMail, WithoutAPasswordTheLoginIsRefused) {
    EximServer exim;
    MailedSequence s(exim);
    s.vr->mailme = true;
    s.frames(6);
    EXPECT_EQ(s.count("Mail sent"), 0u);
    ASSERT_EQ(s.e.errors().size(), 1u);
    EXPECT_NE(s.e.errors()[0].find("Login denied"), std::string::npos) << s.e.errors()[0];
    EXPECT_NE(s.e.errors()[0].find("halocast password sender@example.com"), std::string::npos) << s.e.errors()[0];
    EXPECT_EQ(s.vr->report().failures, std::vector<std::string>{"the mail was not sent"});
    EXPECT_TRUE(exim.loggedAuth());
}

// The notice waits for the encoder: no connection while it runs, and once it has ended
// the mail says how it ended. Four frames write the files 1 and 2 (the frame window runs
// from renderFromFrame, 1, to NumberOfFramesToRender - 2), 0.08 s at 25 fps.
struct OutcomeCase {
    const char* name;
    const char* encoderEnd;  // the stand-in encoder's last lines
    const char* subject;
    std::vector<std::string> lines;  // of the body after the first, with "F" for the folder
};
HALOCAST_PRINT_AS_NAME(OutcomeCase)

class CompletionMailOutcome : public CompletionMail, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(CompletionMailOutcome, IsSentOnceTheEncoderHasEnded) {
    const OutcomeCase& c = GetParam();
    EximServer exim;
    MailedSequence s(exim);
    s.fakeEncoder(c.encoderEnd);
    s.vr->mailme = true;
    s.vr->encodeToMp4 = true;
    s.vr->_pass = EximServer::kPassword;
    s.vr->NumberOfFramesToRender = 4;
    s.frames(5);  // the completion started the encoder in the last of these
    EXPECT_EQ(s.count("Mail sent"), 0u);
    EXPECT_FALSE(exim.loggedConnection()) << exim.mainLog();
    s.e->processes().waitTracked();
    s.frames(1);  // the late frame update notices the encoder's end
    EXPECT_EQ(s.count("Mail sent"), 1u);
    s.frames(3);
    EXPECT_EQ(s.count("Mail sent"), 1u);

    const std::string mail = exim.waitForMail();
    EXPECT_NE(mail.find(std::string("\nSubject: ") + c.subject + "\n"), std::string::npos) << mail;
    const std::string folder = s.vr->fullPath;
    std::string body;
    for (std::string line : c.lines) {
        for (std::size_t at; (at = line.find("F/")) != std::string::npos;) line.replace(at, 2, folder);
        body += line + "\n";
    }
    EXPECT_NE(mail.find("\n\n" + body), std::string::npos) << mail;
    EXPECT_EQ(mail.find("Congratulations") == std::string::npos, std::string(c.subject) != "Halocast Rendered") << mail;
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, CompletionMailOutcome,
    ::testing::Values(OutcomeCase{"VideoMade",
                                  "",
                                  "Halocast Rendered",
                                  {"Congratulations, Halocast has finished rendering panorama namedout", "",
                                   "2 frames written to F/", "video F/out_360.mp4: 2 frames, 0.08 s at 25 fps"}},
                      OutcomeCase{"EncoderFailed",
                                  "echo 'Conversion failed!' >&2\nexit 3\n",
                                  "Halocast Rendering Failed",
                                  {"Halocast could not finish rendering the panorama named out.", "",
                                   "2 frames written to F/", "no video made", "failed: ffmpeg exited with status 3",
                                   "the encoder's messages are in F/out_360.log"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CompletionMail, MailmeClearMakesNoConnection) {
    EximServer exim;
    MailedSequence s(exim);
    s.vr->mailme = false;
    s.vr->_pass = EximServer::kPassword;
    s.frames(8);
    EXPECT_EQ(s.count("Mail sent"), 0u);
    EXPECT_TRUE(s.e.errors().empty()) << s.e.errors().front();
    EXPECT_FALSE(exim.loggedConnection()) << exim.mainLog();
    EXPECT_FALSE(std::filesystem::exists(exim.mailbox()));
}

}  // namespace
