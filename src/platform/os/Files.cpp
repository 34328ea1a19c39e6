/*
 * Reads and writes whole files on a POSIX system, reporting failed reads and writes as FileError,
 * and answers a few questions about names and folders. An atomic write has two halves: stageAtomic
 * puts the bytes into a temporary beside the target, and commitAtomic renames it into place.
 * writeAtomic runs both in a row, while StagedFile keeps them apart so that its owner can drop the
 * write before commit. Reads share readToEnd; readRegular first checks the file's type and size.
 */
#include "platform/os/Files.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <tuple>
#include <utility>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halocast {

namespace fs = std::filesystem;

FileError::FileError(fs::path path, const std::string& message, std::string reason, int error)
    : std::runtime_error(message), path_(std::move(path)), reason_(std::move(reason)), error_(error) {}

namespace {

std::string reason(int error) { return std::generic_category().message(error); }

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

[[noreturn]] void fail(const fs::path& path, std::string_view what, int error) {
    throw FileError(path, std::string(what) + " " + quoted(path) + ": " + reason(error), reason(error), error);
}

// For a file that opened but is not acceptable: error 0 marks that no system call failed, and why
// doubles as the reason.
[[noreturn]] void refuse(const fs::path& path, const std::string& why) {
    throw FileError(path, "cannot read " + quoted(path) + ": " + why, why, 0);
}

// 0 on success, else the errno of the failed write.
int writeAll(int fd, const char* data, std::size_t size) {
    // write() may take fewer bytes than asked: of 100 bytes it might accept 60, and the next turn
    // sends the other 40. A signal that arrives before any byte is written gives EINTR, and the
    // call is repeated.
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        size -= std::size_t(n);
    }
    return 0;
}

// Closes fd on every path out of a scope unless released.
class FdGuard {
public:
    explicit FdGuard(int fd) : fd_(fd) {}
    ~FdGuard() {
        if (fd_ >= 0) ::close(fd_);
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int get() const { return fd_; }
    // Closes now and reports close()'s own failure (0 or errno): on some file systems
    // a failed write is only reported here.
    int close() {
        // fd_ is cleared first so that the destructor does not close the same number again, which
        // by then could belong to another open file.
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

// A symbolic link is followed to the file it names, so that replacing writes there and
// the link itself survives. A dangling link or any other path is returned unchanged.
fs::path replaceTarget(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
    fs::path resolved = fs::canonical(path, ec);
    return ec ? path : resolved;
}

// The first half of an atomic write: the bytes in a new hidden temporary beside the
// target, flushed to disk. Returns the temporary and the target. `privateMode`: the new
// file is 0600 whatever the old one's bits or the umask were.
std::pair<fs::path, fs::path> stageAtomic(const fs::path& path, const char* data, std::size_t size,
                                          bool privateMode = false) {
    const fs::path target = replaceTarget(path);
    // The temporary has to be in the target's own folder, because rename() cannot cross file
    // systems.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string name = target.filename().string();
    if (name.empty() || name == "." || name == "..") fail(path, "cannot write", EISDIR);

    // A name no other writer uses: our pid plus a per-process counter, retried on the
    // rare clash with a leftover of a process that had our pid before.
    static std::atomic<unsigned> counter{0};
    fs::path temp;
    int fd = -1;
    // O_EXCL makes open fail with EEXIST instead of reusing a file of that name, and only that
    // error leads to another attempt. For save.json, pid 4242 and counter 7 the name is
    // .save.json.tmp-4242-7.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder /
               ("." + name + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)));
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, privateMode ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST) fail(path, "cannot write", errno);
    }
    if (fd < 0) fail(path, "cannot write", EEXIST);
    FdGuard file(fd);

    auto abandon = [&](int error) {
        file.close();
        ::unlink(temp.c_str());
        fail(path, "cannot write", error);
    };

    struct stat old {};
    // A replaced regular file passes its permission bits on: a 0640 target stays 0640, where a
    // temporary opened with 0666 under umask 022 would make it 0644. In private mode the fchmod
    // restores any bits the umask took from 0600.
    if (privateMode) {
        if (::fchmod(file.get(), 0600) != 0) abandon(errno);
    } else if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
               ::fchmod(file.get(), old.st_mode & 07777) != 0) {
        abandon(errno);
    }
    if (int e = writeAll(file.get(), data, size)) abandon(e);
    // The data must be on disk before the rename; otherwise a crash could leave the target's name
    // on a file with missing content.
    if (::fsync(file.get()) != 0) abandon(errno);
    if (int e = file.close()) {
        ::unlink(temp.c_str());
        fail(path, "cannot write", e);
    }
    return {temp, target};
}

fs::path folderOf(const fs::path& target) { return target.has_parent_path() ? target.parent_path() : fs::path("."); }

// The second half: the temporary renamed over the target. `path` names the file in errors.
void commitAtomic(const fs::path& path, const fs::path& temp, const fs::path& target, bool sync = true) {
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        int e = errno;
        ::unlink(temp.c_str());
        fail(path, "cannot write", e);
    }
    // Makes the rename itself durable. The new content is already in place for every
    // reader, so a failure here is not reported.
    if (sync) syncFolder(folderOf(target));
}

void writeAtomic(const fs::path& path, const char* data, std::size_t size, bool privateMode = false) {
    const auto [temp, target] = stageAtomic(path, data, size, privateMode);
    commitAtomic(path, temp, target);
}

// Writes into the existing file, so its hard links and permission bits stay, but O_TRUNC drops the
// old content before the first new byte. Readers can see a partial file meanwhile.
void writeInPlace(const fs::path& path, const char* data, std::size_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) fail(path, "cannot write", errno);
    FdGuard file(fd);
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    int error = writeAll(fd, data, size);
    if (int e = file.close(); error == 0) error = e;
    if (error != 0) {
        // Removes a half-written regular file; a device or pipe given as the path stays.
        if (regular) ::unlink(path.c_str());
        fail(path, "cannot write", error);
    }
}

// Appends what is left of `fd` to `bytes`; past `maxBytes` in all, refuses with `tooLarge`.
template <class Container>
void readToEnd(int fd, const fs::path& path, Container& bytes, std::uint64_t maxBytes, const std::string& tooLarge) {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(path, "cannot read", errno);
        }
        if (n == 0) break;
        // bytes.size() does not exceed maxBytes here, so the subtraction cannot wrap. With a limit
        // of 10 and 8 bytes held, a chunk of 3 is more than the 2 left and is refused before it is
        // added.
        if (std::uint64_t(n) > maxBytes - bytes.size()) refuse(path, tooLarge);
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
}

template <class Container>
Container readWhole(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(path, "cannot read", errno);
    FdGuard file(fd);
    Container bytes;
    struct stat st {};
    // The size is only a hint for reserve(); reading goes on to the end of the file, so files that
    // report size 0, as many in /proc do, are still read in full.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) bytes.reserve(std::size_t(st.st_size));
    readToEnd(fd, path, bytes, UINT64_MAX, {});
    return bytes;
}

// What a file that is not a regular one is, for readRegularFile's refusal.
const char* notRegular(mode_t mode) {
    if (S_ISDIR(mode)) return "is a folder";
    if (S_ISFIFO(mode)) return "is a named pipe, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a regular file";
    if (S_ISSOCK(mode)) return "is a socket, not a regular file";
    return "is not a regular file";
}

template <class Container>
Container readRegular(const fs::path& path, std::uint64_t maxBytes) {
    // O_NONBLOCK: opening a named pipe for reading must not wait for a writer. It does
    // not change how a regular file reads.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) fail(path, "cannot read", errno);
    FdGuard file(fd);
    // Type and size are taken from the open descriptor, not the path, so they describe the very
    // file that is read.
    struct stat st {};
    if (::fstat(fd, &st) != 0) fail(path, "cannot read", errno);
    if (!S_ISREG(st.st_mode)) refuse(path, notRegular(st.st_mode));
    const std::string tooLarge = "is larger than the limit of " + std::to_string(maxBytes) + " bytes";
    // Refuses an oversized file before memory is reserved for it; readToEnd applies the limit
    // again in case the file grows while it is read.
    if (std::uint64_t(st.st_size) > maxBytes) refuse(path, tooLarge);
    Container bytes;
    bytes.reserve(std::size_t(st.st_size));
    readToEnd(fd, path, bytes, maxBytes, tooLarge);
    return bytes;
}

}  // namespace

StagedFile::StagedFile(const fs::path& path, std::span<const std::uint8_t> bytes) : path_(path) {
    std::tie(temp_, target_) = stageAtomic(path, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A non-empty temp_ means nothing was committed, so dropping the object leaves the target as it
// was.
StagedFile::~StagedFile() {
    if (!temp_.empty()) ::unlink(temp_.c_str());
}

void StagedFile::commit(bool syncFolder) {
    if (temp_.empty()) return;
    // temp_ is emptied first: a second commit does nothing, and the destructor no longer touches
    // the name. commitAtomic removes the temporary itself if the rename fails.
    const fs::path temp = std::exchange(temp_, {});
    commitAtomic(path_, temp, target_, syncFolder);
}

// The folder of the real target, after a link has been followed. With commit(false) a caller can
// pass it to the free function syncFolder, for instance once after several commits.
fs::path StagedFile::folder() const { return folderOf(target_); }

void syncFolder(const fs::path& folder) noexcept {
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

void writeFileAtomic(const fs::path& path, std::string_view bytes) { writeAtomic(path, bytes.data(), bytes.size()); }

void writeFileAtomic(const fs::path& path, std::span<const std::uint8_t> bytes) {
    writeAtomic(path, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void writePrivateFileAtomic(const fs::path& path, std::string_view bytes) {
    writeAtomic(path, bytes.data(), bytes.size(), true);
}

void writeFile(const fs::path& path, std::string_view bytes) { writeInPlace(path, bytes.data(), bytes.size()); }

void writeFile(const fs::path& path, std::span<const std::uint8_t> bytes) {
    writeInPlace(path, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::vector<std::uint8_t> readFile(const fs::path& path) { return readWhole<std::vector<std::uint8_t>>(path); }

std::string readTextFile(const fs::path& path) { return readWhole<std::string>(path); }

std::vector<std::uint8_t> readRegularFile(const fs::path& path, std::uint64_t maxBytes) {
    return readRegular<std::vector<std::uint8_t>>(path, maxBytes);
}

std::string readRegularTextFile(const fs::path& path, std::uint64_t maxBytes) {
    return readRegular<std::string>(path, maxBytes);
}

// Returns a phrase that can follow the name in a message, or an empty string if no problem is
// found. Length is counted in bytes, not characters, and a name of exactly maxLength passes.
std::string fileNameProblem(std::string_view name, std::size_t maxLength) {
    if (name.empty()) return "is empty";
    if (name == "." || name == "..") return "is '" + std::string(name) + "'";
    if (name.find('\0') != std::string_view::npos) return "holds a NUL character";
    if (name.find('/') != std::string_view::npos) return "holds a '/'";
    if (name.size() > maxLength)
        return "is " + std::to_string(name.size()) + " bytes long; the file system allows " + std::to_string(maxLength);
    return {};
}

std::size_t maxFileNameLength(const fs::path& folder) {
    constexpr std::size_t kFallback = 255;
    fs::path at = folder;
    std::error_code ec;
    // pathconf() needs a path that exists, so this climbs to the nearest existing folder. For
    // new/sub with neither present, at goes to new, then to empty, and then becomes "."; the root
    // is its own parent and ends the loop.
    while (!at.empty() && !fs::is_directory(at, ec)) {
        const fs::path parent = at.parent_path();
        if (parent == at) break;
        at = parent;
    }
    if (at.empty()) at = ".";
    errno = 0;
    const long n = ::pathconf(at.c_str(), _PC_NAME_MAX);
    return n > 0 ? std::size_t(n) : kFallback;
}

void createDirectories(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) fail(path, "cannot create folder", ec.value());
    if (!fs::is_directory(path, ec)) fail(path, "cannot create folder", ENOTDIR);
}

bool fileExists(const fs::path& path) noexcept {
    std::error_code ec;
    return fs::exists(path, ec);
}

// Tidies the path as text, without resolving links or asking whether it exists. In working folder
// /w, "a/../b/" becomes /w/a/../b/, then /w/b/; the trailing slash is stripped and put back
// because the input had one. An empty text gives /w.
std::string fullPath(std::string_view text) {
    fs::path given{std::string(text)};
    fs::path absolute = given;
    if (!given.is_absolute()) {
        std::error_code ec;
        fs::path cwd = fs::current_path(ec);
        if (ec)
            throw FileError(given, "cannot make " + quoted(given) +
                                       " absolute: the working folder cannot be read: " + ec.message());
        absolute = cwd / given;
    }
    std::string result = absolute.lexically_normal().string();
    while (result.size() > 1 && result.back() == '/') result.pop_back();
    if (!text.empty() && text.back() == '/' && result.back() != '/') result += '/';
    return result;
}

// On Linux /proc/self/exe is a link to the running program, so the result does not depend on the
// working folder or argv[0].
fs::path executableDir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) fail("/proc/self/exe", "cannot find the running executable from", ec.value());
    return exe.parent_path();
}

fs::path userConfigDir() {
    // A relative XDG_CONFIG_HOME is passed over, as is an empty HOME; the user database is the
    // last resort.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return fs::path(xdg) / "halocast";
    if (const char* home = std::getenv("HOME"); home && home[0] != '\0') return fs::path(home) / ".config" / "halocast";
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] != '\0')
        return fs::path(found->pw_dir) / ".config" / "halocast";
    throw FileError({},
                    "cannot find the user's config folder: neither XDG_CONFIG_HOME nor "
                    "HOME is set and the user has no home folder");
}

}  // namespace halocast
