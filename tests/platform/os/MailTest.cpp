// The mail client's checks and message text, without a server (the server cases are in
// MailServerTest.cpp).

#include "platform/os/Mail.h"

#include <gtest/gtest.h>

#include <ostream>

namespace halocast {
namespace {

using Strings = std::vector<std::string>;

TEST(Mail, RecipientListsSplitAtCommasAndLoseBlanks) {
    EXPECT_EQ(splitAddresses("a@x.org"), Strings{"a@x.org"});
    EXPECT_EQ(splitAddresses(" a@x.org ,b@y.org,\t c@z.org "), (Strings{"a@x.org", "b@y.org", "c@z.org"}));
    EXPECT_EQ(splitAddresses("a@x.org,, ,"), Strings{"a@x.org"});
    EXPECT_EQ(splitAddresses(""), Strings{});
}

struct AddressRow {
    const char* name;
    // A std::string rather than a C string, because the Nul row has a zero byte in the middle,
    // where a C string would end.
    std::string address;
    const char* reason;  // nullptr: accepted; else a part of the message
};
// GoogleTest calls this when it reports a parameter; without it a failing row would be shown as
// raw bytes.
void PrintTo(const AddressRow& r, std::ostream* os) { *os << r.name; }

class Address : public ::testing::TestWithParam<AddressRow> {};

// An accepted row only has to get through without an exception. A refused row must throw a
// MailError that holds both the row's reason and the role word given as the second argument, so
// the user learns which address is meant and why.
TEST_P(Address, IsAcceptedOrRefusedWithTheReason) {
    const auto& row = GetParam();
    if (!row.reason) {
        EXPECT_NO_THROW(checkAddress(row.address, "recipient"));
        return;
    }
    try {
        checkAddress(row.address, "recipient");
        // FAIL() records the failure and returns from the test, so the catch below runs only for a
        // real refusal.
        FAIL() << "accepted " << row.address;
    } catch (const MailError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(row.reason), std::string::npos) << what;
        EXPECT_NE(what.find("recipient"), std::string::npos) << what;
        // The message itself never carries a line break from the address.
        EXPECT_EQ(what.find_first_of("\r\n"), std::string::npos) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Mail, Address,
    ::testing::Values(AddressRow{"Plain", "render.farm@example.org", nullptr},
                      AddressRow{"PlusAndDashes", "a+b-c@mail-1.example.org", nullptr},
                      AddressRow{"LineFeedAddsAHeader", "a@x.org\nBcc: victim@y.org", "control character"},
                      AddressRow{"CarriageReturn", "a@x.org\rRCPT TO:<b@y.org>", "control character"},
                      AddressRow{"Nul", std::string("a@x.org\0b", 9), "control character"},
                      AddressRow{"Blank", "a b@x.org", "blank"}, AddressRow{"AngleBracket", "a@x.org>", "'>'"},
                      AddressRow{"Comma", "a@x.org,b@y.org", "','"}, AddressRow{"NoAt", "nobody", "no '@'"},
                      AddressRow{"TwoAts", "a@b@x.org", "more than one"}, AddressRow{"NoLocalPart", "@x.org", "empty"},
                      AddressRow{"NoDomain", "a@", "empty"}, AddressRow{"Empty", "", "empty"},
                      // RFC 5321: 254 characters, the 256 octets of a path less its brackets.
                      AddressRow{"LongestThereIs", std::string(64, 'l') + "@" + std::string(189, 'd'), nullptr},
                      AddressRow{"LongerThanAPath", std::string(64, 'l') + "@" + std::string(190, 'd'),
                                 "is 255 characters long; an address has at most 254"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ServerRow {
    const char* name;
    std::string host;
    // An int, so that a row can hold 65536, which a 16-bit port type would wrap to 0.
    int port;
    bool accepted;
};
void PrintTo(const ServerRow& r, std::ostream* os) { *os << r.name; }

class Server : public ::testing::TestWithParam<ServerRow> {};

// checkServer reports a refusal only by throwing MailError; another type of exception fails the
// test as well.
TEST_P(Server, HostAndPortAreChecked) {
    const auto& row = GetParam();
    if (row.accepted)
        EXPECT_NO_THROW(checkServer(row.host, row.port));
    else
        EXPECT_THROW(checkServer(row.host, row.port), MailError);
}

// The refused ports 0 and 65536 lie just outside the valid range of 1 to 65535. A colon alone is
// no ground for refusal: "::1" is an IPv6 address and passes, while "smtp.example.org:25" carries
// a second port and does not.
INSTANTIATE_TEST_SUITE_P(Mail, Server,
                         ::testing::Values(ServerRow{"HostName", "smtp.example.org", 587, true},
                                           ServerRow{"Ipv4", "127.0.0.1", 25, true},
                                           ServerRow{"Ipv6", "::1", 587, true}, ServerRow{"Empty", "", 587, false},
                                           // Text that would change the URL libcurl is given.
                                           ServerRow{"UserInfo", "evil@smtp.example.org", 587, false},
                                           ServerRow{"Path", "smtp.example.org/x", 587, false},
                                           ServerRow{"PortInHost", "smtp.example.org:25", 587, false},
                                           ServerRow{"PortZero", "smtp.example.org", 0, false},
                                           ServerRow{"PortTooHigh", "smtp.example.org", 65536, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// formatMessage takes the time and the message id as arguments, which lets the test compare the
// Message-ID line whole.
TEST(Mail, MessageHasItsHeadersAndACrlfBody) {
    MailMessage m;
    m.from = "sender@example.com";
    m.to = {"a@x.org", "b@y.org"};
    m.subject = "Halocast Rendered";
    // Three kinds of line end in one body: a bare LF, a CRLF and none at all. Each must come out
    // as one CRLF, so the existing CRLF must not grow a second CR, and the last line must gain an
    // ending.
    m.body = "first line\nsecond\r\nthird";
    const std::string text = formatMessage(m, 0, "<id.1@example.com>");
    // The first empty line parts the headers from the body.
    const auto bodyAt = text.find("\r\n\r\n");
    ASSERT_NE(bodyAt, std::string::npos);
    // Adding 2 keeps the CRLF that ends the last header, so a search for a header with its line
    // end also works for the last one. The body starts 4 characters on, after both CRLFs.
    const std::string head = text.substr(0, bodyAt + 2);
    EXPECT_EQ(text.substr(bodyAt + 4), "first line\r\nsecond\r\nthird\r\n");
    // The CRLF in front of the name ties the match to the start of a line, so the same text inside
    // another header's value would not count.
    EXPECT_NE(head.find("\r\nFrom: sender@example.com\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nTo: a@x.org, b@y.org\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nSubject: Halocast Rendered\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nMessage-ID: <id.1@example.com>\r\n"), std::string::npos) << head;
    // rfind with position 0 can match only at the very start. Date is the first header, so it has
    // no CRLF before it to search for.
    EXPECT_EQ(head.rfind("Date: ", 0), 0u) << head;
    EXPECT_NE(head.find(" 1970 "), std::string::npos) << head;  // the time given, local
    EXPECT_NE(head.find("Content-Type: text/plain; charset=UTF-8\r\n"), std::string::npos) << head;
    // Every line ends in CRLF: no bare LF anywhere.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') {
            // The test of i comes first, so a line feed at index 0 is reported without reading the
            // character before the text.
            EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
        }
}

// A long list of recipients is folded between addresses (RFC 5322 2.2.3: a CRLF before a
// blank), so that no header line passes 78 characters, far within the 998-octet limit of
// section 2.1.1; unfolded, the line names them all in order.
TEST(Mail, ManyRecipientsAreFoldedIntoLinesOfAtMost78Characters) {
    MailMessage m;
    m.from = "sender@example.com";
    std::string unfolded = "To: ";
    for (int i = 0; i < 2000; ++i) {
        m.to.push_back("recipient" + std::to_string(i) + "@example.org");
        unfolded += (i ? ", " : "") + m.to.back();
    }
    m.subject = "s";
    const std::string text = formatMessage(m, 0, "<i@x>");
    const std::string head = text.substr(0, text.find("\r\n\r\n") + 2);
    std::size_t lines = 0;
    // Each step takes one line from a up to its CRLF at b and goes on behind it. This relies on
    // head ending in a CRLF, which the + 2 above keeps; otherwise the last find would give npos.
    for (std::size_t a = 0; a < head.size();) {
        const std::size_t b = head.find("\r\n", a);
        EXPECT_LE(b - a, 78u) << head.substr(a, b - a);
        a = b + 2;
        ++lines;
    }
    EXPECT_GT(lines, 400u);
    // Adding 2 steps over the CRLF in front, so that the cut begins at "To: ".
    const auto to = head.find("\r\nTo: ") + 2;
    // The cut runs up to Subject, so it matches only if Subject directly follows To; a header
    // between them would fail the comparison.
    std::string line = head.substr(to, head.find("\r\nSubject: ") - to);
    // Undoes the folding: a CRLF and the blank after it become a single blank, so "a,\r\n b" reads
    // "a, b" again. Each replacement removes one CRLF, so the loop ends.
    for (std::size_t at; (at = line.find("\r\n ")) != std::string::npos;) line.replace(at, 3, " ");
    EXPECT_EQ(line, unfolded);
}

// A value of any length is quoted in at most 80 characters of it.
TEST(Mail, ARefusedAddressIsQuotedInPart) {
    try {
        checkAddress(std::string(100000, 'a') + "@x.org", "recipient");
        FAIL() << "accepted";
    } catch (const MailError& e) {
        // The quotation is cut after 80 letters and marked with dots, but the length stated is
        // that of the whole address: 100000 letters and the 6 characters of "@x.org".
        EXPECT_EQ(std::string(e.what()), "the recipient address '" + std::string(80, 'a') +
                                             "...' cannot be used: it is 100006 characters long; an address has at "
                                             "most 254");
    }
}

// formatMessage checks the addresses itself, so a caller that does not go through sendMail gets
// the same refusal. A message without recipients is refused too.
TEST(Mail, MessageRefusesAnAddressThatWouldAddAHeader) {
    MailMessage m;
    m.from = "sender@example.com";
    m.to = {"a@x.org\r\nBcc: b@y.org"};
    m.subject = "s";
    EXPECT_THROW(formatMessage(m, 0, "<i@x>"), MailError);
    m.to = {};
    EXPECT_THROW(formatMessage(m, 0, "<i@x>"), MailError);
}

// Both ids are made for the same sender one right after the other, so neither the address nor a
// clock read in whole seconds would be enough to tell them apart.
TEST(Mail, MessageIdsAreUniqueAndUseTheSendersDomain) {
    const std::string a = newMessageId("s@render.example.org");
    const std::string b = newMessageId("s@render.example.org");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.front(), '<');
    // The last 20 characters are exactly "@render.example.org>", that is, the part of the sender's
    // address from the '@' on and the closing bracket.
    EXPECT_EQ(a.substr(a.size() - 20), "@render.example.org>");
}

// A bad address is refused before any connection is tried: the port here has no server,
// so a connection attempt would show up as a different error.
TEST(Mail, BadAddressIsRefusedBeforeConnecting) {
    SmtpServer server;
    server.host = "127.0.0.1";
    server.port = 1;
    MailMessage m;
    m.from = "sender@example.com";
    m.to = {"a@x.org\nBcc: b@y.org"};
    m.subject = "s";
    try {
        sendMail(server, m);
        FAIL();
    } catch (const MailError& e) {
        // This text comes from the address check; a failed connection would name the host and port
        // instead, as the next test shows.
        EXPECT_NE(std::string(e.what()).find("control character"), std::string::npos) << e.what();
    }
}

TEST(Mail, UnreachableServerIsAnErrorNamingIt) {
    SmtpServer server;
    server.host = "127.0.0.1";
    server.port = 1;  // nothing listens there
    // A word that occurs nowhere else in the setup, so finding it in the error could only mean
    // that the password was copied there.
    server.password = "s3cret-word";
    // Filled by position: sender, recipients, subject, body.
    MailMessage m{"sender@example.com", {"a@x.org"}, "s", "b"};
    try {
        sendMail(server, m);
        FAIL();
    } catch (const MailError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("127.0.0.1:1"), std::string::npos) << what;
        EXPECT_EQ(what.find("s3cret-word"), std::string::npos) << what;
    }
}

}  // namespace
}  // namespace halocast
