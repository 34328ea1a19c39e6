// The mail client against a real server: Exim on a loopback port, with TLS from a
// throwaway CA (support/EximServer.h).

#include "platform/os/Mail.h"

#include "support/EximServer.h"

#include <gtest/gtest.h>

#include <ostream>

namespace halocast {
namespace {

using test::EximServer;

MailMessage notice() {
    MailMessage m;
    m.from = EximServer::kUser;
    m.to = {"first@example.org", "second@example.net"};
    m.subject = "Halocast Rendered";
    m.body = "Congratulations, Halocast has finished rendering panorama namedBeach";
    return m;
}

SmtpServer serverFor(const EximServer& exim, const std::string& password) {
    SmtpServer s;
    s.host = "127.0.0.1";
    s.port = exim.port();
    s.caFile = exim.caFile();
    s.user = EximServer::kUser;
    s.password = password;
    s.timeoutSeconds = 20;
    return s;
}

struct ServerCase {
    const char* name;
    EximServer::Options server;
    std::string password;
    const char* error;  // a part of the error; nullptr: the mail is sent
    bool authTried;     // the server saw an AUTH command
};
void PrintTo(const ServerCase& c, std::ostream* os) { *os << c.name; }

class AgainstExim : public ::testing::TestWithParam<ServerCase> {
protected:
    void SetUp() override {
        if (auto why = EximServer::unusable(); !why.empty()) GTEST_SKIP() << why;
    }
};

TEST_P(AgainstExim, SendsOnlyOverVerifiedTls) {
    const auto& c = GetParam();
    EximServer exim(c.server);
    std::string error;
    try {
        sendMail(serverFor(exim, c.password), notice());
    } catch (const MailError& e) {
        error = e.what();
    }
    if (c.error) {
        EXPECT_NE(error.find(c.error), std::string::npos) << "error: " << error;
        EXPECT_EQ(error.find(c.password.empty() ? "\x01" : c.password), std::string::npos)
            << "the error shows the password: " << error;
    } else {
        EXPECT_EQ(error, "");
        // One delivery per recipient.
        const std::string mail = exim.waitForMail(2);
        EXPECT_NE(mail.find("Subject: Halocast Rendered\n"), std::string::npos) << mail;
        EXPECT_NE(mail.find("Envelope-to: first@example.org\n"), std::string::npos) << mail;
        EXPECT_NE(mail.find("Envelope-to: second@example.net\n"), std::string::npos) << mail;
    }
    EXPECT_TRUE(exim.loggedConnection()) << exim.mainLog();
    EXPECT_EQ(exim.loggedAuth(), c.authTried) << exim.mainLog();
}

INSTANTIATE_TEST_SUITE_P(
    Mail, AgainstExim,
    ::testing::Values(
        ServerCase{"Accepted", {}, EximServer::kPassword, nullptr, true},
        ServerCase{"WrongPassword", {}, "not the password", "Login denied", true},
        ServerCase{"EmptyPassword", {}, "", "Login denied", true},
        // Refused in the TLS handshake, before any login.
        ServerCase{"UntrustedCertificate",
                   {true, EximServer::Certificate::Untrusted},
                   EximServer::kPassword,
                   "certificate",
                   false},
        ServerCase{"CertificateForAnotherHost",
                   {true, EximServer::Certificate::WrongName},
                   EximServer::kPassword,
                   "127.0.0.1",
                   false},
        // No STARTTLS offered: nothing is sent in the clear, the password least of all.
        ServerCase{"NoStartTls", {false, EximServer::Certificate::Trusted}, EximServer::kPassword, "STARTTLS", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MailAgainstExim, ArrivesWithItsHeadersAndBody) {
    if (auto why = EximServer::unusable(); !why.empty()) GTEST_SKIP() << why;
    EximServer exim;
    MailMessage m = notice();
    m.body = "Congratulations, Halocast has finished rendering panorama namedBeach\n.\nafter a lone dot";
    sendMail(serverFor(exim, EximServer::kPassword), m);
    const std::string mail = exim.waitForMail();
    EXPECT_NE(mail.find("\nFrom: sender@example.com\n"), std::string::npos) << mail;
    EXPECT_NE(mail.find("\nTo: first@example.org, second@example.net\n"), std::string::npos) << mail;
    EXPECT_NE(mail.find("\nSubject: Halocast Rendered\n"), std::string::npos) << mail;
    EXPECT_NE(mail.find("\nDate: "), std::string::npos) << mail;
    EXPECT_NE(mail.find("\nMessage-ID: <"), std::string::npos) << mail;
    // The body arrives whole: a line holding one dot does not end the message early.
    const std::string body =
        "\n\nCongratulations, Halocast has finished rendering panorama namedBeach\n.\nafter a lone dot\n";
    EXPECT_NE(mail.find(body), std::string::npos) << mail;
    // Logged in over TLS as the sender.
    EXPECT_NE(exim.mainLog().find("A=plain:sender@example.com"), std::string::npos) << exim.mainLog();
    EXPECT_NE(exim.mainLog().find(" X=TLS"), std::string::npos) << exim.mainLog();
}

}  // namespace
}  // namespace halocast
