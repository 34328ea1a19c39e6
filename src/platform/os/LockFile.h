#pragma once
// Lock files: a claim on part of a folder that other processes, on this machine or on
// others that share the folder, can see and respect.
//
// A lock is a file in the folder whose name says what it claims (the caller's names all
// begin with kLockFilePrefix) and whose text says who holds it: the host, the process,
// when that process started, and the Slurm task it belongs to. It appears in one step,
// whole: the text is written to a file of its own (".halocast-record-…", removed at
// once), which is then linked to the lock's name; the link fails when the name exists,
// which holds on network storage too, where advisory locks (flock, fcntl) are not
// reliable.
//
// A holder is gone when it ran on this host and its process has ended (or the process
// id now belongs to a process that started later), or when it was an earlier run of the
// same Slurm task (a requeued task runs again, on any node, once its first run has
// ended). A gone holder's lock is taken over, and the caller is told; a lock of a live
// holder, or of a process on another host, which cannot be asked, is respected.
//
// Failure: LockHeld names the holder of a lock that stands in the way; FileError (the
// folder cannot be written) otherwise. Thread: any; the lock belongs to the object.

#include "platform/os/Files.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace halocast {

inline constexpr std::string_view kLockFilePrefix = ".halocast-lock";

// Who holds a lock, as its file says.
struct LockHolder {
    std::string host;
    long pid = 0;
    std::string started;  // the process's start time (clock ticks since boot), or ""
    std::string slurm;    // the Slurm task ("JOB_TASK" of an array, else the job), or ""

    // This process.
    static LockHolder self();
    // The lock file's text, and back (nullopt: no holder's record).
    std::string text() const;
    static std::optional<LockHolder> parse(std::string_view text);
    // See above.
    bool gone() const;
    // "process 1234 on host n1" (and " (Slurm task 4711_3)").
    std::string describe() const;
};

class LockHeld : public std::runtime_error {
public:
    LockHeld(std::filesystem::path file, LockHolder holder);
    const std::filesystem::path& file() const noexcept { return file_; }
    const LockHolder& holder() const noexcept { return holder_; }

private:
    std::filesystem::path file_;
    LockHolder holder_;
};

class LockFile {
public:
    // Takes the lock `name` in `folder` (which must exist), unless a lock there stands in
    // the way: the one of the same name, or any other lock file whose name `conflicts`
    // says clashes with this one. A gone holder's lock that stands in the way is taken
    // over or removed, and `notice` gets one line saying whose it was. Throws LockHeld
    // for the first live one (this lock is then not held), FileError when the lock cannot
    // be written.
    LockFile(const std::filesystem::path& folder, std::string name,
             const std::function<bool(std::string_view otherName)>& conflicts,
             const std::function<void(const std::string&)>& notice);
    // Removes the lock file, when it is still this one.
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    const std::filesystem::path& file() const noexcept { return file_; }

private:
    std::filesystem::path file_;
    std::string text_;
};

}  // namespace halocast
