#include "platform/os/LockFile.h"

#include "platform/os/TextFormat.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halocast {

namespace fs = std::filesystem;

namespace {

std::string hostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
    return name;
}

// Field 22 of /proc/PID/stat: when the process started, in clock ticks since boot; ""
// when it cannot be read (no such process). The command name (field 2) is in
// parentheses and may hold blanks, so the fields are counted from its closing one.
std::string startTime(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos) return "";
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i)
        if (i == 22) return field;
    return "";
}

std::string slurmTask() {
    const char* job = std::getenv("SLURM_ARRAY_JOB_ID");
    const char* task = std::getenv("SLURM_ARRAY_TASK_ID");
    if (job && *job && task && *task) return std::string(job) + "_" + task;
    const char* single = std::getenv("SLURM_JOB_ID");
    return single && *single ? single : "";
}

// The whole text of a lock file; nullopt when there is none (any more).
std::optional<std::string> readLock(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < 4096;)
        text.append(buffer, std::size_t(n));
    ::close(fd);
    return text;
}

[[noreturn]] void cannotLock(const fs::path& file, int error) {
    throw FileError(file, "cannot write the lock file '" + quotePath(file.string()) + "': " + std::strerror(error),
                    std::strerror(error), error);
}

// A file of its own with `text`, for linking to a lock's name.
fs::path writeRecord(const fs::path& folder, const std::string& text) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path temp = folder / (".halocast-record-" + hostName() + "-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(counter.fetch_add(1)));
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            cannotLock(temp, errno);
        }
        const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
        const int error = errno;
        if (::close(fd) != 0 || !written) {
            ::unlink(temp.c_str());
            cannotLock(temp, written ? errno : error);
        }
        return temp;
    }
    cannotLock(folder, EEXIST);
}

// Moves the lock at `file` out of the way when it still holds `seen` (a gone holder's
// text); true when it did, or when it was gone already. A fresh lock another process
// made meanwhile in its place is put back.
bool removeGoneLock(const fs::path& file, const std::string& seen) {
    static std::atomic<unsigned> counter{0};
    const fs::path aside = file.parent_path() / (".halocast-gone-" + hostName() + "-" + std::to_string(::getpid()) +
                                                 "-" + std::to_string(counter++));
    // Only one process gets the file by renaming it.
    if (::rename(file.c_str(), aside.c_str()) != 0) return errno == ENOENT;
    const std::optional<std::string> moved = readLock(aside);
    if (moved && *moved != seen) {
        // Someone else's new lock: back in place (unless yet another one is there now).
        const bool restored = ::link(aside.c_str(), file.c_str()) == 0;
        ::unlink(aside.c_str());
        (void)restored;
        return false;
    }
    ::unlink(aside.c_str());
    return true;
}

}  // namespace

LockHolder LockHolder::self() {
    LockHolder h;
    h.host = hostName();
    h.pid = long(::getpid());
    h.started = startTime(h.pid);
    h.slurm = slurmTask();
    return h;
}

std::string LockHolder::text() const {
    std::string t = "host " + host + "\npid " + std::to_string(pid) + "\n";
    if (!started.empty()) t += "started " + started + "\n";
    if (!slurm.empty()) t += "slurm " + slurm + "\n";
    return t;
}

std::optional<LockHolder> LockHolder::parse(std::string_view text) {
    LockHolder h;
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) {
        const auto blank = line.find(' ');
        if (blank == std::string::npos) continue;
        const std::string key = line.substr(0, blank), value = line.substr(blank + 1);
        if (key == "host") h.host = value;
        if (key == "started") h.started = value;
        if (key == "slurm") h.slurm = value;
        if (key == "pid") {
            char* end = nullptr;
            h.pid = std::strtol(value.c_str(), &end, 10);
            if (end == value.c_str() || *end) h.pid = 0;
        }
    }
    if (h.host.empty() || h.pid <= 0) return std::nullopt;
    return h;
}

bool LockHolder::gone() const {
    const LockHolder me = self();
    if (!slurm.empty() && slurm == me.slurm) return true;
    if (host != me.host) return false;
    if (pid == me.pid) return started != me.started;
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) return true;
    // The number may have gone to a later process.
    const std::string now = startTime(pid);
    return !started.empty() && !now.empty() && now != started;
}

std::string LockHolder::describe() const {
    return "process " + std::to_string(pid) + " on host " + clipForMessage(host) +
           (slurm.empty() ? "" : " (Slurm task " + clipForMessage(slurm) + ")");
}

LockHeld::LockHeld(fs::path file, LockHolder holder)
    : std::runtime_error("'" + quotePath(file.string()) + "' is held by " + holder.describe()),
      file_(std::move(file)),
      holder_(std::move(holder)) {}

LockFile::LockFile(const fs::path& folder, std::string name, const std::function<bool(std::string_view)>& conflicts,
                   const std::function<void(const std::string&)>& notice)
    : file_(folder / name), text_(LockHolder::self().text()) {
    // A lock whose file says nothing of a holder (another program's, or cut short by a
    // full disk) is respected as held by someone unknown.
    const auto holderOf = [](const std::string& text) {
        if (auto h = LockHolder::parse(text)) return *h;
        LockHolder unknown;
        unknown.host = "(unknown: the lock file names no holder)";
        return unknown;
    };
    const auto takeOver = [&](const fs::path& file, const std::string& seen, const LockHolder& holder) {
        if (!removeGoneLock(file, seen)) return false;
        notice("took over the lock '" + quotePath(file.string()) + "' of " + holder.describe() + ", which has ended");
        return true;
    };

    // Our own name first: the link succeeds for one process only.
    const fs::path record = writeRecord(folder, text_);
    struct RecordGuard {
        const fs::path& p;
        ~RecordGuard() { ::unlink(p.c_str()); }
    } recordGuard{record};
    for (int attempt = 0;; ++attempt) {
        if (::link(record.c_str(), file_.c_str()) == 0) break;
        if (errno != EEXIST) cannotLock(file_, errno);
        // Bounded: others that take and release the same name may keep it busy.
        if (attempt >= 20) cannotLock(file_, EEXIST);
        const std::optional<std::string> seen = readLock(file_);
        if (!seen) continue;  // released between the link and the read
        const LockHolder holder = holderOf(*seen);
        if (!LockHolder::parse(*seen) || !holder.gone()) throw LockHeld(file_, holder);
        // Taken over, or by another process first: the link is tried again either way.
        takeOver(file_, *seen, holder);
    }

    // Then every other lock that stands in the way. Two processes that take clashing
    // locks at the same moment may both see the other's and both give way: neither
    // writes what the other does.
    auto release = [&] { ::unlink(file_.c_str()); };
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        const int error = errno;
        release();
        cannotLock(file_, error);
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view n = entry->d_name;
        if (n.starts_with(kLockFilePrefix) && n != name && conflicts(n)) names.emplace_back(n);
    }
    ::closedir(dir);
    for (const std::string& other : names) {
        const fs::path file = folder / other;
        const std::optional<std::string> seen = readLock(file);
        if (!seen) continue;
        const LockHolder holder = holderOf(*seen);
        if (LockHolder::parse(*seen) && holder.gone() && takeOver(file, *seen, holder)) continue;
        if (!readLock(file)) continue;  // released meanwhile
        release();
        throw LockHeld(file, holder);
    }
}

LockFile::~LockFile() {
    if (readLock(file_) == text_) ::unlink(file_.c_str());
}

}  // namespace halocast
