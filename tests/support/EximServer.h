#pragma once
// A real SMTP submission server for mail tests: Debian's Exim, started in the
// foreground on a free loopback port with a configuration of its own, and stopped again
// by the destructor.
//
// TLS comes from a throwaway CA made with openssl (caFile() is what a client trusts);
// logins go through a plaintext authenticator (PLAIN and LOGIN) that accepts one user
// and password; every accepted message is appended to mailbox(). The server's main log
// notes each connection and each AUTH command ("AUTH command received"), so a test can
// tell whether a client ever tried to log in.
//
// Exim keeps root privilege for a configuration given with -C only when that file is
// listed in its trusted_configs file (otherwise the delivery, which Exim re-executes
// itself for, runs unprivileged and fails), so the server adds its configuration to that
// list while it runs and takes it out again. That needs root, as the test machines and
// CI run; usable() says why a server cannot run here (tests skip then).

#include "platform/os/Files.h"
#include "platform/os/Process.h"
#include "support/TestEngine.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halocast::test {

class EximServer {
public:
    // Which certificate the server shows.
    enum class Certificate {
        Trusted,    // issued by caFile()'s CA for 127.0.0.1 and localhost
        Untrusted,  // issued for 127.0.0.1 by a CA the client does not know
        WrongName,  // issued by caFile()'s CA, but for mail.invalid only
    };
    struct Options {
        bool startTls = true;  // offer STARTTLS
        Certificate certificate = Certificate::Trusted;
    };

    static constexpr const char* kUser = "sender@example.com";
    static constexpr const char* kPassword = "correct horse 7";
    static constexpr const char* kExim = "/usr/sbin/exim4";
    static constexpr const char* kTrustedList = "/etc/exim4/trusted_configs";

    // Why no server can run here, or "" when one can.
    static std::string unusable() {
        if (::geteuid() != 0) return "the Exim tests need root (Exim keeps root privilege only for a trusted -C file)";
        if (!fileExists(kExim)) return "exim4 is not installed (scripts/setup installs exim4-daemon-light)";
        if (!::getpwnam("Debian-exim")) return "the Debian-exim user is missing (exim4-base makes it)";
        return "";
    }

    EximServer() : EximServer(Options{}) {}
    explicit EximServer(Options options) {
        const std::string why = unusable();
        if (!why.empty()) throw std::runtime_error(why);
        const passwd* pw = ::getpwnam("Debian-exim");
        uid_ = pw->pw_uid;
        gid_ = pw->pw_gid;
        state_ = dir_ / "exim";
        std::filesystem::create_directories(state_);
        own(state_, 0750);
        makeCertificates(options.certificate);
        port_ = freePort();
        writeConfig(options);
        trust(true);
        start();
    }

    ~EximServer() {
        launcher_.signalTracked(SIGTERM);
        launcher_.waitTracked();
        try {
            trust(false);
        } catch (...) {
        }
    }

    EximServer(const EximServer&) = delete;
    EximServer& operator=(const EximServer&) = delete;

    int port() const { return port_; }
    std::filesystem::path caFile() const { return dir_ / "ca.crt"; }
    std::filesystem::path mailbox() const { return state_ / "mailbox"; }

    // The main log so far ("" before the first line).
    std::string mainLog() const {
        const auto file = state_ / "log" / "mainlog";
        return fileExists(file) ? readTextFile(file) : std::string();
    }
    bool loggedAuth() const { return mainLog().find("AUTH command received") != std::string::npos; }
    bool loggedConnection() const { return mainLog().find("SMTP connection from") != std::string::npos; }

    // The mailbox once it holds `count` messages, waiting up to 10 s for the delivery
    // (Exim delivers in a process of its own after it accepted the message).
    std::string waitForMail(int count = 1) const {
        for (int i = 0; i < 1000; ++i) {
            if (fileExists(mailbox())) {
                const std::string text = readTextFile(mailbox());
                int seen = 0;
                for (std::size_t at = text.find("\nFrom "); at != std::string::npos; at = text.find("\nFrom ", at + 1))
                    ++seen;
                if (text.rfind("From ", 0) == 0) ++seen;
                if (seen >= count) return text;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return fileExists(mailbox()) ? readTextFile(mailbox()) : std::string();
    }

private:
    static int freePort() {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        socklen_t len = sizeof a;
        if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            ::close(s);
            throw std::runtime_error("no free loopback port");
        }
        ::close(s);
        return ntohs(a.sin_port);
    }

    void own(const std::filesystem::path& p, mode_t mode) const {
        if (::chown(p.c_str(), uid_, gid_) != 0 || ::chmod(p.c_str(), mode) != 0)
            throw std::runtime_error("cannot hand " + p.string() + " to Debian-exim");
    }

    void openssl(const std::vector<std::string>& args) {
        RunOptions o;
        o.errorOutput = ErrorOutput::Merge;
        o.workingDirectory = dir_.path();
        const RunResult r = launcher_.run("openssl", args, o);
        if (!r.succeeded()) throw std::runtime_error("openssl failed: " + r.output);
    }

    void makeCa(const std::string& name, const std::string& subject) {
        openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                 name + ".key", "-out", name + ".crt", "-days", "2", "-subj", subject, "-addext",
                 "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    }

    void makeCertificates(Certificate which) {
        makeCa("ca", "/CN=Halocast test CA");
        const bool rogue = which == Certificate::Untrusted;
        if (rogue) makeCa("rogue", "/CN=Unknown test CA");
        const std::string issuer = rogue ? "rogue" : "ca";
        const std::string names = which == Certificate::WrongName ? "DNS:mail.invalid" : "IP:127.0.0.1,DNS:localhost";
        std::ofstream(dir_ / "server.ext") << "subjectAltName=" << names
                                           << "\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n"
                                              "extendedKeyUsage=serverAuth\n";
        openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                 (state_ / "server.key").string(), "-out", "server.csr", "-subj",
                 which == Certificate::WrongName ? "/CN=mail.invalid" : "/CN=127.0.0.1"});
        openssl({"x509", "-req", "-in", "server.csr", "-CA", issuer + ".crt", "-CAkey", issuer + ".key",
                 "-CAcreateserial", "-out", (state_ / "server.crt").string(), "-days", "2", "-extfile", "server.ext"});
        own(state_ / "server.key", 0600);
        own(state_ / "server.crt", 0644);
    }

    void writeConfig(const Options& o) {
        const std::string d = state_.string();
        std::string c;
        c += "primary_hostname = mail.test\n";
        c += "exim_user = Debian-exim\nexim_group = Debian-exim\n";
        c += "daemon_smtp_ports = " + std::to_string(port_) + "\n";
        c += "local_interfaces = <; 127.0.0.1\n";
        c += "spool_directory = " + d + "/spool\n";
        c += "log_file_path = " + d + "/log/%slog\n";
        c += "pid_file_path = " + d + "/exim.pid\n";
        c += "log_selector = +smtp_connection\n";
        c += "keep_environment =\nhost_lookup =\n";
        c += std::string("tls_advertise_hosts = ") + (o.startTls ? "*" : "") + "\n";
        c += "tls_certificate = " + d + "/server.crt\n";
        c += "tls_privatekey = " + d + "/server.key\n";
        c += "auth_advertise_hosts = *\n";
        c += "acl_smtp_auth = acl_auth\nacl_smtp_rcpt = acl_rcpt\n";
        c += "\nbegin acl\n\nacl_auth:\n  warn logwrite = AUTH command received\n  accept\n";
        c += "\nacl_rcpt:\n  accept authenticated = *\n  deny message = authentication required\n";
        c += "\nbegin routers\n\neverything:\n  driver = accept\n  transport = mailbox\n";
        c += "\nbegin transports\n\nmailbox:\n  driver = appendfile\n  file = " + d + "/mailbox\n";
        c += "  user = Debian-exim\n  group = Debian-exim\n  mode = 0640\n  envelope_to_add\n";
        const std::string user = kUser, pass = kPassword;
        c += "\nbegin authenticators\n\nplain:\n  driver = plaintext\n  public_name = PLAIN\n"
             "  server_prompts = :\n"
             "  server_condition = ${if and {{eq{$auth2}{" +
             user + "}}{eq{$auth3}{" + pass +
             "}}}}\n"
             "  server_set_id = $auth2\n";
        c += "\nlogin:\n  driver = plaintext\n  public_name = LOGIN\n  server_prompts = Username:: : Password::\n"
             "  server_condition = ${if and {{eq{$auth1}{" +
             user + "}}{eq{$auth2}{" + pass +
             "}}}}\n"
             "  server_set_id = $auth1\n";
        config_ = dir_ / "exim.conf";
        writeFile(config_, c);
        ::chmod(config_.c_str(), 0644);
    }

    // Adds the configuration to Exim's trusted list (or takes it out), under a lock so
    // that tests running side by side do not lose each other's lines. Lines of files that
    // no longer exist (servers of runs that were killed) go too.
    void trust(bool add) {
        const char* lockFile = fileExists("/run/lock") ? "/run/lock/halocast-exim-trusted"
                                                       : "/tmp/halocast-exim-trusted.lock";
        const int lock = ::open(lockFile, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock < 0) throw std::runtime_error("cannot lock the Exim trusted list");
        ::flock(lock, LOCK_EX);
        std::string kept;
        if (fileExists(kTrustedList)) {
            std::istringstream in(readTextFile(kTrustedList));
            for (std::string line; std::getline(in, line);) {
                if (line.empty() || line == config_.string()) continue;
                if (line[0] == '/' && !fileExists(line)) continue;
                kept += line + "\n";
            }
        }
        if (add) kept += config_.string() + "\n";
        writeFileAtomic(kTrustedList, kept);
        ::chmod(kTrustedList, 0644);
        ::flock(lock, LOCK_UN);
        ::close(lock);
    }

    void start() {
        DetachedOptions o;
        o.output = DetachedOutput::File;
        o.outputFile = dir_ / "exim.out";
        launcher_.startDetached(kExim, {"-bdf", "-C", config_.string()}, o);
        // Ready once it says it listens (a test connection would show in the log).
        for (int i = 0; i < 1000; ++i) {
            if (mainLog().find("listening for SMTP on [127.0.0.1]:" + std::to_string(port_)) != std::string::npos)
                return;
            if (launcher_.trackedRunning() == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const std::string out = fileExists(dir_ / "exim.out") ? readTextFile(dir_ / "exim.out") : "";
        throw std::runtime_error(
            "Exim did not start on port " + std::to_string(port_) + ": " + out + mainLog() +
            (fileExists(state_ / "log" / "paniclog") ? readTextFile(state_ / "log" / "paniclog") : ""));
    }

    TempDir dir_;
    std::filesystem::path state_;  // the server's own folder (Debian-exim's)
    std::filesystem::path config_;
    ProcessLauncher launcher_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    int port_ = 0;
};

}  // namespace halocast::test
