/*
 * Keeps SMTP passwords by server and account, in the keyring when one answers and otherwise in a
 * JSON file. SecretStore asks the keyring helpers first, and their results tell it whether to go
 * on to the file. Each read of the file passes through readSecretsFile(), which checks the
 * structure before an entry is used, and nothing is cached between calls. The server text is
 * compared exactly, so storing and looking up need the same form, which smtpServerName() gives.
 */
#include "platform/os/Secrets.h"

#include "platform/os/Files.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#ifdef HALOCAST_HAVE_LIBSECRET
#include <libsecret/secret.h>
#endif

namespace halocast {

namespace fs = std::filesystem;

namespace {

#ifdef HALOCAST_HAVE_LIBSECRET
// Each password is an item with the account and the server it was stored for; items of
// an older schema, without a server, never match a lookup.
const SecretSchema* schema() {
    // The attribute names must be the ones the lookup and store calls pass. The entry with a null
    // name ends the list.
    static const SecretSchema s = {"org.halocast.SmtpPassword",
                                   SECRET_SCHEMA_NONE,
                                   {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

// The keyring's answer: nullopt when no keyring answered at all, else the password
// (empty optional inside when it holds none for the account).
std::optional<std::optional<std::string>> keyringLookup(const std::string& account, const std::string& server) {
    GError* error = nullptr;
    // The attributes are name and value pairs ended by a null. A null result can mean no match or
    // a failure, so the error is tested before the result.
    gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, "account", account.c_str(), "server",
                                               server.c_str(), nullptr);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    if (!found) return std::optional<std::string>();
    std::string value(found);
    // The library allocated this buffer, so its own function must free it, and only after the copy
    // is made.
    secret_password_free(found);
    return std::optional<std::string>(std::move(value));
}

bool keyringStore(const std::string& account, const std::string& server, const std::string& secret) {
    GError* error = nullptr;
    // The label is readable text shown for the item, so it names the account and the server but
    // not the secret.
    const std::string label = (account.empty() ? "Halocast SMTP password" : "Halocast SMTP password for " + account) +
                              " at " + server;
    const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                                   nullptr, &error, "account", account.c_str(), "server",
                                                   server.c_str(), nullptr);
    if (error) {
        g_error_free(error);
        return false;
    }
    return ok;
}
#else
// Without libsecret these answer as if no keyring ran, so Backend::Automatic ends up using the
// file alone.
std::optional<std::optional<std::string>> keyringLookup(const std::string&, const std::string&) { return std::nullopt; }
bool keyringStore(const std::string&, const std::string&, const std::string&) { return false; }
#endif

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// The file's servers, each an object of accounts and their passwords; an empty object
// when it does not exist. A password of an older file, stored without a server (a string
// at the top), is kept as it is, but never used.
nlohmann::json readSecretsFile(const fs::path& file, bool checkMode) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        // A file that does not exist yet means no passwords. Any other failure, such as a folder
        // that may not be searched, must not pass for an empty store.
        if (errno == ENOENT) return nlohmann::json::object();
        throw SecretError("cannot read " + quoted(file) + ": " + std::generic_category().message(errno));
    }
    // 077 covers the group and other bits: mode 0600 leaves 0 and is accepted, 0644 leaves 044 and
    // is refused.
    if (checkMode && (st.st_mode & 077) != 0)
        throw SecretError(quoted(file) +
                          " can be read or written by others than its owner, so it is not used: "
                          "chmod 600 it, or store the password again with `halocast password`");
    if (checkMode && st.st_uid != ::geteuid())
        throw SecretError(quoted(file) + " belongs to another user, so it is not used");
    std::string text;
    try {
        text = readTextFile(file);
    } catch (const FileError& e) {
        throw SecretError(e.what());
    }
    // With exceptions off, bad text gives a discarded value, so the error shown is ours and not
    // the parser's, which can quote the input.
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        throw SecretError(quoted(file) +
                          " is not a JSON object of passwords; store the password again with "
                          "`halocast password`");
    // After this loop each top-level entry is a string or an object holding only strings.
    // lookupFile() relies on that when it converts an entry without testing its type.
    for (auto& [name, value] : j.items()) {
        if (value.is_string()) continue;
        if (!value.is_object()) throw SecretError(quoted(file) + ": the entry '" + name + "' is not a string");
        for (auto& [account, secret] : value.items())
            if (!secret.is_string())
                throw SecretError(quoted(file) + ": the entry '" + account + "' of '" + name + "' is not a string");
    }
    return j;
}

}  // namespace

std::string smtpServerName(std::string_view host, int port) {
    std::string h(host);
    // Host names ignore case, so "SMTP.Example.org" and "smtp.example.org" must give one key. The
    // cast matters because tolower() is undefined for negative char values.
    for (char& c : h) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (h.find(':') != std::string::npos) h = "[" + h + "]";
    return h + ":" + std::to_string(port);
}

fs::path SecretStore::defaultFile() { return userConfigDir() / "secrets.json"; }

SecretStore::SecretStore(fs::path file, Backend backend) : file_(std::move(file)), backend_(backend) {}

std::optional<std::string> SecretStore::lookupFile(std::string_view account, std::string_view server) const {
    const nlohmann::json j = readSecretsFile(file_, true);
    // The type test passes over a top-level string, which is a password without a server, even
    // when its name equals the server asked for.
    if (auto s = j.find(std::string(server)); s != j.end() && s->is_object())
        if (auto it = s->find(std::string(account)); it != s->end()) return it->get<std::string>();
    return std::nullopt;
}

std::optional<std::string> SecretStore::lookup(std::string_view account, std::string_view server) const {
    // The account's own name is tried in both places before the shared one, so its password in the
    // file wins over a shared password in the keyring.
    for (const std::string& name : {std::string(account), std::string()}) {
        // The outer optional says that a keyring answered, the inner one that it holds a password.
        // If either is empty, the file is asked.
        if (backend_ == Backend::Automatic)
            if (auto answer = keyringLookup(name, std::string(server)); answer && *answer) return **answer;
        if (auto found = lookupFile(name, server)) return found;
        // The shared name was just tried, so a second round would repeat the same search.
        if (account.empty()) break;
    }
    return std::nullopt;
}

// Tells the two forms apart by type: a string at the top has no server, an object is a server's
// accounts. The keyring is not asked.
bool SecretStore::holdsUnboundPassword(std::string_view account) const {
    const nlohmann::json j = readSecretsFile(file_, true);
    for (const std::string& name : {std::string(account), std::string()})
        if (auto it = j.find(name); it != j.end() && it->is_string()) return true;
    return false;
}

std::string SecretStore::store(std::string_view account, std::string_view server, std::string_view secret) {
    // A false result covers both a missing keyring and one that refused, and either way the file
    // takes the password.
    if (backend_ == Backend::Automatic && keyringStore(std::string(account), std::string(server), std::string(secret)))
        return "the keyring";
    nlohmann::json j;
    try {
        // Mode and owner are not checked here, because storing again is one of the remedies the
        // mode error offers. The other entries are carried over into the new file.
        j = readSecretsFile(file_, false);
    } catch (const SecretError&) {
        j = nlohmann::json::object();  // a broken file is replaced
    }
    // Indexing creates a null entry for a new server. That, or an old string under the same name,
    // becomes an object before the account is set; other accounts of the server stay.
    nlohmann::json& entries = j[std::string(server)];
    if (!entries.is_object()) entries = nlohmann::json::object();
    entries[std::string(account)] = std::string(secret);
    try {
        const fs::path folder = file_.has_parent_path() ? file_.parent_path() : fs::path(".");
        // Only a folder created here gets mode 0700; an existing one keeps the mode it has.
        if (!fileExists(folder)) {
            createDirectories(folder);
            ::chmod(folder.c_str(), 0700);
        }
        writePrivateFileAtomic(file_, j.dump(2) + "\n");
    } catch (const FileError& e) {
        throw SecretError(std::string("the password was not stored: ") + e.what());
    }
    return file_.string();
}

}  // namespace halocast
