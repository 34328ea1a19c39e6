#pragma once
// The locks of a run's output folders (platform/os/LockFile.h): what each capture of the
// run writes is claimed before the first frame (or, for `halocast encode`, before the
// folder is read) and held until the run has ended, so that two runs never write the same
// files or one reads what the other is writing.
//  - A whole run of a capture that writes files, and `halocast encode`, hold the folder:
//    the lock ".halocast-lock", which every other lock clashes with.
//  - A run with --frame-range A:B holds its files: ".halocast-lock-files-A-B" (A and B the
//    sequence's numbers inside the range), which clashes with the folder's lock and with
//    the lock of any range that shares a number with it; so the tasks of an array write
//    their ranges of one folder side by side.
//  - An audio pass holds the sound file: ".halocast-lock-sound", which clashes with the
//    folder's lock and another audio pass's (range runs may go on meanwhile).
// A lock that stands in the way is refused at once: one line naming the folder, the lock
// and its holder (host and process), exit status 1. A lock whose holder has ended is
// taken over, with a warning line.

#include "CommandFailure.h"
#include "platform/os/LockFile.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace halocast {

struct Run;
class VRCapture;

inline constexpr std::string_view kFolderLock = ".halocast-lock";

// One lock a run takes: its folder (absolute, ending in '/') and its name.
struct FolderClaim {
    std::string folder;
    std::string name;
    bool operator==(const FolderClaim&) const = default;
};

// "files 9 to 16" for a range's lock name, "a whole run or an encode", "an audio pass".
std::string claimMeaning(std::string_view lockName);
// Whether two lock names clash (see above).
bool locksClash(std::string_view a, std::string_view b);

// The claims of the run's captures (`halocast encode`: its sequences', on the folder
// given or by their settings); one per folder and name.
std::vector<FolderClaim> runClaims(Run& r);

// The locks a run holds, and the folders it made to hold them: when the run goes, the
// locks are released and each of those folders that is still empty (the capture did not
// start) is removed again.
class HeldFolders {
public:
    HeldFolders() = default;
    HeldFolders(const HeldFolders&) = delete;
    HeldFolders& operator=(const HeldFolders&) = delete;
    ~HeldFolders();

    std::vector<std::unique_ptr<LockFile>> locks;
    std::vector<std::filesystem::path> made;  // deepest first
};

// Takes the run's locks into r.held; on a clash, the line and exit status 1.
Failure lockFolders(Run& r);

}  // namespace halocast
