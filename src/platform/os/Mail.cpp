/*
 * Builds a plain text mail in memory and has libcurl deliver it over SMTP with STARTTLS. Server,
 * addresses and subject are checked while the text is put together, so unusable input throws
 * MailError before a connection is opened. During the transfer libcurl pulls the finished text
 * through a read callback, and a failed transfer becomes a MailError too. The only state kept
 * between calls is the flag for libcurl's one-time setup.
 */
#include "platform/os/Mail.h"

#include "platform/os/TextFormat.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>

#include <arpa/inet.h>

namespace halocast {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Strips blanks and tabs only. A line break at either end stays, so checkAddress() still sees and
// refuses it.
std::string trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return std::string(s);
}

// The address for a message: control characters shown as \xNN, so an error line never
// carries a line break of its own.
// A value a message quotes: at most kMaxQuotedChars characters, control characters escaped.
std::string printable(std::string_view text) { return clipForMessage(text); }

// Must cope with an address that has no '@': sendMail() makes the message id before
// formatMessage() checks the sender.
std::string domainOf(std::string_view address) {
    const auto at = address.rfind('@');
    return at == std::string_view::npos ? std::string("localhost") : std::string(address.substr(at + 1));
}

// The names are spelled out here because strftime() would follow the process's locale, while mail
// headers need the English ones.
std::string rfc5322Date(std::time_t t) {
    static const std::array<const char*, 7> days{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm local{};
    localtime_r(&t, &local);
    // tm_gmtoff is in seconds east of UTC. The sign is split off so that the divisions work on a
    // positive number: -12600 seconds is -210 minutes, magnitude 210, printed as "-0330".
    const long offset = local.tm_gmtoff / 60;
    const long magnitude = offset < 0 ? -offset : offset;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s, %d %s %d %02d:%02d:%02d %c%02ld%02ld", days[std::size_t(local.tm_wday)],
                  local.tm_mday, months[std::size_t(local.tm_mon)], local.tm_year + 1900, local.tm_hour, local.tm_min,
                  local.tm_sec, offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return buffer;
}

// Body text with every line end (LF, CR or CRLF) made CRLF, ending in one.
std::string crlfLines(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            // Skips the LF of a CRLF pair, which would otherwise count as a second line end.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\r\n";
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    // The size test comes first because size() - 2 would wrap around on shorter text. An empty
    // body becomes a single CRLF.
    if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) out += "\r\n";
    return out;
}

// curl_easy_init() would do this setup itself if it had not been done, which is not thread-safe in
// every libcurl; call_once lets several threads send their first mail together.
void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A read position in text it does not own; the text must outlive the transfer.
struct Upload {
    std::string_view data;
    std::size_t offset = 0;
};

// Called by libcurl until it returns 0, which marks the end of the mail. With a 64-byte buffer,
// 100 bytes of text go out as 64, then 36, then 0.
std::size_t readUpload(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* up = static_cast<Upload*>(user);
    const std::size_t n = std::min(size * count, up->data.size() - up->offset);
    std::memcpy(buffer, up->data.data() + up->offset, n);
    up->offset += n;
    return n;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

// Empty items are dropped, so "a@x, ,b@y," gives two addresses. The addresses are not checked
// here.
std::vector<std::string> splitAddresses(std::string_view list) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // start may equal the size, after a trailing comma or for an empty list; substr() allows that
    // and gives an empty item. The last round sets start to size + 1, which ends the loop.
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string_view::npos) end = list.size();
        std::string item = trimmed(list.substr(start, end - start));
        if (!item.empty()) out.push_back(std::move(item));
        start = end + 1;
    }
    return out;
}

void checkAddress(std::string_view address, std::string_view role) {
    // Throws every time, so each check below can rely on the ones before it having passed.
    auto refuse = [&](const std::string& why) {
        throw MailError("the " + std::string(role) + " address '" + printable(address) + "' cannot be used: " + why);
    };
    if (address.empty()) refuse("it is empty");
    // RFC 5321 (4.5.3.1.3): a path, the address in angle brackets, holds at most 256
    // octets.
    if (address.size() > kMaxAddressLength)
        refuse("it is " + std::to_string(address.size()) + " characters long; an address has at most " +
               std::to_string(kMaxAddressLength));
    // The unsigned type matters: as signed chars, UTF-8 bytes from 0x80 up would be negative and
    // be refused as control characters. They pass here.
    for (unsigned char c : address) {
        if (c < 0x20 || c == 0x7f) refuse("it holds a control character (a line break could add mail headers)");
        if (c == ' ') refuse("it holds a blank");
        // strchr() also matches the terminating NUL, but a NUL byte was already refused as a
        // control character.
        if (std::strchr("<>(),;:\\\"[]", c)) refuse(std::string("it holds '") + char(c) + "'");
    }
    const auto at = address.find('@');
    if (at == std::string_view::npos) refuse("it has no '@'");
    if (address.find('@', at + 1) != std::string_view::npos) refuse("it has more than one '@'");
    if (at == 0 || at + 1 == address.size()) refuse("a part before or after the '@' is empty");
}

void checkServer(const std::string& host, int port) {
    if (port < 1 || port > 65535)
        throw MailError("the SMTP port " + std::to_string(port) + " is not a port number (1 to 65535)");
    if (host.empty()) throw MailError("no SMTP host is set");
    in6_addr v6{};
    // Tried before the name check, which would refuse the colons. The address is expected without
    // brackets; sendMail() adds them.
    if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) return;
    // Also lets IPv4 addresses through. Characters such as '/', '@' and ':' are refused, as they
    // would change the meaning of the URL that sendMail() builds from the host.
    const bool nameChars = std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    });
    if (!nameChars || host.front() == '.' || host.front() == '-')
        throw MailError("the SMTP host '" + printable(host) + "' is not a host name or address");
}

std::string newMessageId(std::string_view from) {
    std::random_device rd;
    std::uniform_int_distribution<unsigned long long> dist;
    char buffer[64];
    // 16 hex digits of random value, a dot and the time in seconds since the epoch: at most 37
    // characters, well within the buffer.
    std::snprintf(buffer, sizeof buffer, "%016llx.%lld", dist(rd), static_cast<long long>(std::time(nullptr)));
    return "<" + std::string(buffer) + "@" + domainOf(from) + ">";
}

std::string formatMessage(const MailMessage& m, std::time_t date, std::string_view messageId) {
    checkAddress(m.from, "sender");
    if (m.to.empty()) throw MailError("the mail has no recipient");
    // The recipients' header line is folded between addresses (RFC 5322, 2.2.3: a line
    // break before a blank) so that no line passes 78 characters where it can be helped,
    // and none the 998-octet limit (an address is at most 254).
    std::string to;
    std::size_t line = std::string_view("To: ").size();
    for (const auto& r : m.to) {
        checkAddress(r, "recipient");
        if (to.empty()) {
            to = r;
            line += r.size();
        } else if (line + 2 + r.size() > kFoldedLineLength) {
            to += ",\r\n " + r;
            // The 1 is the blank that marks the line as a continuation of the header.
            line = 1 + r.size();
        } else {
            to += ", " + r;
            line += 2 + r.size();
        }
    }
    // A line break would end the Subject header and turn the rest into further headers or body.
    if (m.subject.find_first_of("\r\n") != std::string::npos) throw MailError("the mail subject holds a line break");
    std::string out;
    out += "Date: " + rfc5322Date(date) + "\r\n";
    out += "Message-ID: " + std::string(messageId) + "\r\n";
    out += "From: " + m.from + "\r\n";
    out += "To: " + to + "\r\n";
    out += "Subject: " + m.subject + "\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: text/plain; charset=UTF-8\r\n";
    out += "Content-Transfer-Encoding: 8bit\r\n";
    // The empty line separates the headers from the body.
    out += "\r\n";
    out += crlfLines(m.body);
    return out;
}

void sendMail(const SmtpServer& server, const MailMessage& message) {
    checkServer(server.host, server.port);
    const std::string text = formatMessage(message, std::time(nullptr), newMessageId(message.from));

    globalInit();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) throw MailError("mail not sent: the SMTP client could not be set up");
    CURL* c = curl.get();

    in6_addr v6{};
    const bool ipv6 = ::inet_pton(AF_INET6, server.host.c_str(), &v6) == 1;
    // Brackets keep the colons of an IPv6 address apart from the one before the port: "::1" with
    // port 587 becomes "[::1]:587".
    const std::string where = (ipv6 ? "[" + server.host + "]" : server.host) + ":" + std::to_string(server.port);
    const std::string url = "smtp://" + where;

    std::unique_ptr<curl_slist, ListDeleter> recipients;
    for (const auto& r : message.to) {
        curl_slist* next = curl_slist_append(recipients.get(), ("<" + r + ">").c_str());
        if (!next) throw MailError("mail not sent: out of memory");
        // Appending to a non-empty list returns the same head, so ownership is released first;
        // reset() alone would free the list just extended. When the append fails, the old list is
        // still owned and gets freed by the throw.
        recipients.release();
        recipients.reset(next);
    }
    const std::string from = "<" + message.from + ">";
    // libcurl copies the string options but not the recipient list, the upload or the error
    // buffer, so these stay in scope until the transfer has returned.
    Upload upload{text};
    char errors[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp");
    // STARTTLS before anything else, or no mail: without it libcurl would skip the
    // login on a server that offers no TLS and send the mail in the clear.
    curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    // The certificate must lead to a trusted authority and, by the value 2 below, must match the
    // host name. Without a caFile, libcurl's default authorities apply.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!server.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, server.caFile.c_str());
    curl_easy_setopt(c, CURLOPT_USERNAME, server.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, server.password.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    // Keeps libcurl from using signals for timeouts, which would affect the whole process and its
    // other threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Both limits are at least 1 because libcurl reads 0 as its own default, which for the whole
    // transfer is no limit. A timeout of 120 gives 30 seconds to connect and 120 in all; 0 gives 1
    // and 1.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(std::max(1, std::min(server.timeoutSeconds, 30))));
    curl_easy_setopt(c, CURLOPT_TIMEOUT, long(std::max(1, server.timeoutSeconds)));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errors);

    const CURLcode result = curl_easy_perform(c);
    if (result == CURLE_OK) return;

    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    // The error buffer has the more specific text, but it can be empty; then the general text for
    // the result code is used.
    std::string why = errors[0] ? errors : curl_easy_strerror(result);
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
    if (result == CURLE_USE_SSL_FAILED) why += " (the server offers no STARTTLS; the login was not sent)";
    if (code > 0) why += " (the server answered " + std::to_string(code) + ")";
    std::string to;
    // By libcurl's default one refused recipient fails the whole transfer, so the message names
    // the full list.
    for (const auto& r : message.to) to += (to.empty() ? "" : ", ") + r;
    throw MailError("mail not sent to " + to + " through " + where + ": " + why);
}

}  // namespace halocast
