#pragma once
// Whole-file reads and writes, folders, and the few well-known locations (the folder of
// our own executable, the user's config folder).
//
// Thread: every function may be called from any thread; none keeps state. They read
// the process environment and working folder, which only the main thread changes.
// Failure: every function that can fail throws FileError, whose message names the path
// and the system's reason ("cannot write '/a/b.jpg': No space left on device"), ready
// to be logged as it is.

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace halocast {

class FileError : public std::runtime_error {
public:
    // message is the whole text of what(); it names the path itself. reason is the part
    // after the path ("No such file or directory", "is a named pipe, not a regular
    // file"), for callers that name the file their own way; error is the errno behind
    // it, 0 when the call refused the file itself (see readRegularFile()).
    FileError(std::filesystem::path path, const std::string& message, std::string reason = {}, int error = 0);

    // The path the failed call was given (empty when there was none).
    const std::filesystem::path& path() const noexcept { return path_; }
    const std::string& reason() const noexcept { return reason_; }
    int error() const noexcept { return error_; }

private:
    std::filesystem::path path_;
    std::string reason_;
    int error_;
};

// Replaces the file at `path` with `bytes` as one step: readers see either the old
// content or the new, never a part, and a crash leaves the old file in place.
// The bytes go to a new hidden file in the same folder (".NAME.tmp-…"), which is
// flushed to disk and then renamed over `path`. An existing file keeps its permission
// bits; a new one gets 0666 less the umask. When `path` is a symbolic link, the file it
// points to is replaced and the link stays.
// Failure: the temporary file is removed, the old file is untouched, and FileError is
// thrown. The folder must exist (see createDirectories()).
void writeFileAtomic(const std::filesystem::path& path, std::string_view bytes);
void writeFileAtomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// writeFileAtomic() for a file only its owner may read or write (secrets): the new file
// has mode 0600 whatever the old one had or the umask says, from its first byte on.
void writePrivateFileAtomic(const std::filesystem::path& path, std::string_view bytes);

// writeFileAtomic() in two steps, for writing on a worker thread and putting the file
// in place at a chosen moment: the constructor writes and flushes the hidden temporary
// (any thread; throws FileError as writeFileAtomic does), commit() renames it over
// `path` (throws FileError when that fails, and removes the temporary). A staged file
// that is never committed is removed when the object goes.
// commit() then flushes the folder, so that the rename itself survives a crash; with
// `syncFolder` false it leaves that to the caller (syncFolder() below, for instance on
// another thread): readers see the new file at once either way.
class StagedFile {
public:
    StagedFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    void commit(bool syncFolder = true);
    // The folder that commit() renames in (the target's, a symbolic link followed).
    std::filesystem::path folder() const;

private:
    std::filesystem::path path_, temp_, target_;
};

// Flushes the folder's entries to disk (what makes a rename inside it durable). Best
// effort: a folder that cannot be opened or flushed is left as it is, without an error.
void syncFolder(const std::filesystem::path& folder) noexcept;

// Creates or truncates the file at `path` and writes `bytes` into it in place (same
// inode: hard links, owner, permissions, and what a symbolic link points to are kept).
// For targets that cannot be renamed over, such as a device or a named pipe; prefer
// writeFileAtomic() for everything else.
// Failure: throws FileError; a regular file that was already truncated is removed, so
// no half-written file is left behind (its old content is lost either way).
void writeFile(const std::filesystem::path& path, std::string_view bytes);
void writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// The whole content of the file. Throws FileError when it cannot be opened or read
// (missing, a folder, no permission).
std::vector<std::uint8_t> readFile(const std::filesystem::path& path);
std::string readTextFile(const std::filesystem::path& path);

// The whole content of the regular file at `path` (symbolic links followed), for
// files that come from outside: scenes, models and the files they name. Anything else
// is refused without reading from it or waiting on it — a folder, a named pipe (which
// would block until a writer comes), a device (/dev/zero never ends), a socket — and so
// is a file of more than `maxBytes` bytes, also one that grows past it while being
// read. Throws FileError: "cannot read '<path>': <reason>", where reason() is the
// system's reason (error() its errno), or for a refusal (error() 0) one of "is a
// folder", "is a named pipe, not a regular file", "is a device, not a regular file",
// "is a socket, not a regular file", "is larger than the limit of <n> bytes".
std::vector<std::uint8_t> readRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes);
std::string readRegularTextFile(const std::filesystem::path& path, std::uint64_t maxBytes);

// Empty when `name` can be one file name inside a folder whose file system allows
// names of up to `maxLength` bytes: not empty, not "." or "..", no '/', no NUL, at
// most maxLength bytes. Otherwise the reason, one line ("is empty", "holds a '/'",
// "is '..'", "holds a NUL character", "is 300 bytes long; the file system allows
// 255").
std::string fileNameProblem(std::string_view name, std::size_t maxLength);

// The longest file name, in bytes, that the file system at `folder` (or at its
// nearest existing parent) allows; 255 when the system does not say.
std::size_t maxFileNameLength(const std::filesystem::path& folder);

// Creates the folder and any missing parents; an existing folder is fine.
// Throws FileError naming `path` when a part of it is a file or cannot be created.
void createDirectories(const std::filesystem::path& path);

// True when `path` names something that exists (file, folder or other), following
// symbolic links. Never throws: a path that cannot be examined counts as missing.
bool fileExists(const std::filesystem::path& path) noexcept;

// `text` made absolute against the process's working folder and lexically normalised
// ("a/./b/../c" -> "<cwd>/a/c"; symbolic links are not resolved). A trailing separator
// in `text` is kept and none is added otherwise: "VR_Sequence/" -> "<cwd>/VR_Sequence/",
// so callers that append file names to a folder text keep working. "" and "." give the
// working folder itself. Throws FileError when the working folder cannot be read (it
// was removed).
std::string fullPath(std::string_view text);

// The folder that holds the running executable (from /proc/self/exe, symbolic links
// resolved). Throws FileError when it cannot be read.
std::filesystem::path executableDir();

// The user's config folder for Halocast: $XDG_CONFIG_HOME/halocast when that variable
// is set to an absolute path, otherwise ~/.config/halocast ($HOME, else the password
// database). The folder is not created. Throws FileError when no home folder is known.
std::filesystem::path userConfigDir();

}  // namespace halocast
