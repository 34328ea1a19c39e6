#pragma once
// Protected storage for the SMTP password, per account (the SMTP user name) and server:
// a password is stored for one server ("host:port", smtpServerName()) and is found only
// for that one, so that nothing another program or a shared file can set (the server of
// a run's preferences, a sequence record's sender) sends it to a server of someone
// else's. A password stored by an older version, for no server, is never used.
//
// Where: the desktop's Secret Service keyring (libsecret) when one answers on the session
// bus; otherwise a file only the user may read, secrets.json in the user's config folder
// (mode 0600, its folder 0700 when we create it). A lookup asks the keyring first, then
// the file, so a password stored while no keyring ran is still found.
//
// An account "" holds the password used, at its server, for every account that has none
// of its own there.
//
// A secret never appears in a message of ours. Thread: main thread only.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace halocast {

// Storage that could not be used: the message names the place and what to do
// ("'/home/u/.config/halocast/secrets.json' can be read by others: chmod 600 it").
class SecretError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How a server is named in the store: the host in lower case (an IPv6 address in
// brackets), a colon and the port: "smtp.example.org:587", "[::1]:2525".
std::string smtpServerName(std::string_view host, int port);

class SecretStore {
public:
    enum class Backend {
        Automatic,  // the keyring when one answers, else the file
        FileOnly,   // the file, never the keyring
    };

    // userConfigDir()/secrets.json. Throws FileError when no home folder is known.
    static std::filesystem::path defaultFile();

    explicit SecretStore(std::filesystem::path file = defaultFile(), Backend backend = Backend::Automatic);

    // The password of `account` at `server`, else the shared one there (account ""), else
    // nullopt. Throws SecretError when the file exists but cannot be used: unreadable, not
    // a JSON object of servers and passwords, or readable or writable by others than its
    // owner (it is then not used).
    std::optional<std::string> lookup(std::string_view account, std::string_view server) const;

    // The file holds a password for `account` (or the shared one) stored for no server,
    // which lookup() never gives: the caller can say to store it again. Throws as lookup().
    bool holdsUnboundPassword(std::string_view account) const;

    // Stores the password of `account` for `server`, replacing an earlier one there;
    // returns where it went ("the keyring", or the file's path). Throws SecretError when
    // neither place takes it.
    std::string store(std::string_view account, std::string_view server, std::string_view secret);

    const std::filesystem::path& file() const noexcept { return file_; }

private:
    std::optional<std::string> lookupFile(std::string_view account, std::string_view server) const;

    std::filesystem::path file_;
    Backend backend_;
};

}  // namespace halocast
