#pragma once
// One plain-text mail handed to an SMTP submission server (libcurl), synchronously.
//
// Security: the connection is always upgraded with STARTTLS before the login (a server
// that does not offer it is refused, so the credentials never travel in the clear), and
// the server's certificate chain and host name are verified, against the system's trust
// store or the CA file given. The password goes to libcurl only: no message of ours
// (errors included) ever holds it. Addresses are checked before anything is sent, so no
// text from settings can add a header or an SMTP command.
//
// Thread: any thread; calls share nothing but libcurl's one-time global set-up.

#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace halocast {

// A mail that could not be sent, or settings that cannot be used. The message says why
// in words a user can act on ("mail not sent to a@b.org through smtp.example.org:587:
// Login denied (the server answered 535)").
class MailError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MailMessage {
    std::string from;             // envelope sender and From header
    std::vector<std::string> to;  // envelope recipients and To header, at least one
    std::string subject;          // one line
    std::string body;             // plain text, UTF-8; line ends become CRLF
};

struct SmtpServer {
    std::string host;              // host name, IPv4 or IPv6 address (no brackets)
    int port = 587;                // submission port
    std::filesystem::path caFile;  // trusted CA certificates (PEM); empty: the system's store
    std::string user;              // login name
    std::string password;          // login password, possibly empty (the server decides)
    int timeoutSeconds = 60;       // for the whole exchange, connection included
};

// "a@x.org, b@y.org" split at commas, each trimmed of blanks; empty items are dropped.
std::vector<std::string> splitAddresses(std::string_view list);

// The longest address a mail takes (RFC 5321: a path of 256 octets, angle brackets
// included), and the length a header line is folded at (RFC 5322's 78).
inline constexpr std::size_t kMaxAddressLength = 254;
inline constexpr std::size_t kFoldedLineLength = 78;

// Throws MailError naming `role` ("sender", "recipient") unless `address` is a plain
// local@domain address: both parts non-empty, at most kMaxAddressLength characters, no
// blanks, no control characters (CR, LF, NUL, ...), none of < > ( ) , ; : \ " [ ], and
// exactly one '@'. The message quotes at most kMaxQuotedChars characters of it.
void checkAddress(std::string_view address, std::string_view role);

// Throws MailError unless `host` is a host name (letters, digits, '-' and '.'), an IPv4
// address or an IPv6 address, and `port` lies in 1 to 65535.
void checkServer(const std::string& host, int port);

// The message as it goes on the wire: Date (local time of `date`), Message-ID, From, To
// (all recipients, folded between addresses before kFoldedLineLength), Subject, MIME-Version and a UTF-8 plain-text Content-Type, a blank
// line, then the body; every line ends in CRLF. Throws MailError for an address that
// checkAddress() refuses or a subject with a line break.
std::string formatMessage(const MailMessage& message, std::time_t date, std::string_view messageId);

// A new Message-ID, "<random.time@domain>", with the domain of `from`.
std::string newMessageId(std::string_view from);

// Sends `message` and returns once the server has accepted it for every recipient.
// Throws MailError (nothing retried): a bad address or server setting before any
// connection; a server that cannot be reached, offers no STARTTLS, fails certificate
// verification, refuses the login or a recipient, or times out.
void sendMail(const SmtpServer& server, const MailMessage& message);

}  // namespace halocast
