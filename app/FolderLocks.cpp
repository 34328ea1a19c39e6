/*
 * Works out which lock each capture of a run needs and takes them. runClaims turns captures into
 * pairs of folder and lock name, lockFolders makes the folders and puts the locks in r.held, and
 * locksClash decides whether another lock stands in the way. The names carry the meaning: a
 * range's numbers are written into its lock name and read back by rangeOf. The HeldFolders
 * destructor releases the locks and tidies up when the run goes.
 */
#include "FolderLocks.h"

#include "RunSteps.h"
#include "capture/VRCapture.h"
#include "platform/os/LockFile.h"
#include "platform/os/Preferences.h"
#include "platform/os/TextFormat.h"
#include "platform/scene/SceneObject.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace halocast {

namespace {

constexpr std::string_view kFilesLock = ".halocast-lock-files-";
constexpr std::string_view kSoundLock = ".halocast-lock-sound";

// The numbers of a range lock's name, A and B of ".halocast-lock-files-A-B".
std::optional<std::pair<long, long>> rangeOf(std::string_view name) {
    // ".halocast-lock-files-9-16" leaves "9-16", split at the first dash into 9 and 16. Each
    // number must use up its whole part, so "9-16x" gives nullopt.
    if (!name.starts_with(kFilesLock)) return std::nullopt;
    name.remove_prefix(kFilesLock.size());
    const auto dash = name.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    long a = 0, b = 0;
    const auto ra = std::from_chars(name.data(), name.data() + dash, a);
    const auto rb = std::from_chars(name.data() + dash + 1, name.data() + name.size(), b);
    if (ra.ec != std::errc() || ra.ptr != name.data() + dash || rb.ec != std::errc() ||
        rb.ptr != name.data() + name.size())
        return std::nullopt;
    return std::pair{a, b};
}

// What a capture writes, as a lock name; nullopt when it writes no file.
std::optional<std::string> claimOf(const VRCapture& vr, const Preferences& prefs,
                                   const std::optional<FileRange>& range) {
    if (!vr.enabled || !vr.object().activeInHierarchy()) return std::nullopt;
    // With the VRPlayer preference non-zero, a playPanorama capture claims a folder only for its
    // recording, whatever its captureType says.
    const bool player = vr.playPanorama && prefs.getInt("VRPlayer", 0) != 0;
    if (player || vr.captureType == VRCaptureList::HalocastRT)
        return vr.recordRT ? std::optional<std::string>(kFolderLock) : std::nullopt;  // the recording
    if (vr.captureType == VRCaptureList::StillImage)
        return vr.ImageFormatType == VRFormatList::Direct ? std::nullopt : std::optional<std::string>(kFolderLock);
    if (vr.captureAudio) return std::string(kSoundLock);
    if (vr.panoramaType == VRModeList::VideoCapture) return std::string(kFolderLock);
    if (vr.ImageFormatType == VRFormatList::Direct) return std::nullopt;
    // Still images, audio passes, videos and direct output have returned above, so a frame range
    // narrows only an image sequence's lock.
    if (!range) return std::string(kFolderLock);
    // The range is cut to the sequence: numbers 1 to 100 with the range 90 to 200 give
    // ".halocast-lock-files-90-100".
    const auto [first, last] = vr.sequenceNumbers();
    return std::string(kFilesLock) + std::to_string(std::max(first, range->first)) + "-" +
           std::to_string(std::min(last, range->last));
}

}  // namespace

std::string claimMeaning(std::string_view name) {
    if (auto r = rangeOf(name)) return "files " + std::to_string(r->first) + " to " + std::to_string(r->second);
    if (name == kSoundLock) return "an audio pass";
    if (name == kFolderLock) return "a whole run or an encode";
    return "a run";
}

bool locksClash(std::string_view a, std::string_view b) {
    if (a == kFolderLock || b == kFolderLock) return true;
    const auto ra = rangeOf(a), rb = rangeOf(b);
    // Inclusive ranges overlap when each starts no later than the other ends: 9-16 and 16-20 clash
    // on 16, 9-16 and 17-24 do not.
    if (ra && rb) return ra->first <= rb->second && rb->first <= ra->second;
    if (!ra && !rb) return a == b;  // two audio passes, or names of another version
    return false;                   // a range and the sound
}

std::vector<FolderClaim> runClaims(Run& r) {
    std::vector<FolderClaim> claims;
    const Preferences& prefs = r.engine->prefs();
    for (VRCapture* vr : r.scene->componentsOfType<VRCapture>(true)) {
        std::optional<std::string> name = r.args.encode
                                              ? (vr->writesSequence() ? std::optional<std::string>(kFolderLock)
                                                                      : std::nullopt)
                                              : claimOf(*vr, prefs, r.fileRange);
        if (!name) continue;
        std::string folder = r.args.encode && !r.encodeFolder.empty()
                                 ? r.encodeFolder
                                 : outputFolder(vr->customPath, vr->customPathFolder, vr->Folder);
        // A capture whose names the start hook refuses writes nothing (and its folder,
        // which may lie outside, is never made).
        vr->fullPath = folder;
        if (vr->outputSettingsFault()) continue;
        FolderClaim claim{std::move(folder), std::move(*name)};
        // Captures that share a folder and a name share one claim, because locksClash counts two
        // folder locks, or two sound locks, as a clash.
        if (std::find(claims.begin(), claims.end(), claim) == claims.end()) claims.push_back(std::move(claim));
    }
    return claims;
}

HeldFolders::~HeldFolders() {
    // The lock files lie inside these folders, so they go first. remove() fails on a folder that
    // still holds something, and the error code keeps that from throwing out of the destructor.
    locks.clear();
    std::error_code ec;
    for (const auto& folder : made) std::filesystem::remove(folder, ec);  // only when empty
}

Failure lockFolders(Run& r) {
    Log& log = r.engine->log();
    for (const FolderClaim& c : runClaims(r)) {
        // A folder that cannot be made is the capture's to report when it starts.
        std::vector<std::filesystem::path> missing;
        std::error_code ec;
        // c.folder ends in '/', so the first parent_path() only drops that slash: "/out/a/" gives
        // "/out/a". If "/out" is missing too, the list becomes "/out/a", "/out": child before
        // parent, the order in which the destructor has to remove them.
        for (std::filesystem::path p = std::filesystem::path(c.folder).parent_path();
             !p.empty() && !std::filesystem::exists(p, ec); p = p.parent_path()) {
            missing.push_back(p);
            if (p == p.parent_path()) break;
        }
        try {
            createDirectories(c.folder);
        } catch (const FileError&) {
            continue;
        }
        // Recorded only once creation has worked, and before the lock is tried, so that a clash
        // cleans up these folders too.
        r.held.made.insert(r.held.made.end(), missing.begin(), missing.end());
        try {
            r.held.locks.push_back(std::make_unique<LockFile>(
                c.folder, c.name, [&](std::string_view other) { return locksClash(c.name, other); },
                [&](const std::string& line) { log.warning(line); }));
        } catch (const LockHeld& held) {
            const std::string lock = held.file().filename().string();
            fail(quotePath(c.folder) + " is in use: " + held.holder().describe() + " holds it for " +
                 claimMeaning(lock) + " (the lock file " + quotePath(held.file().string()) + "), and this run needs " +
                 claimMeaning(c.name) + ". One whole run or encode writes a folder at a time, or runs of file ranges " +
                 "that do not overlap; wait for it to end, or remove the lock file if that process is gone");
            // Locks already taken stay in r.held and are released with the run.
            return 1;
        } catch (const FileError& e) {
            fail(e.what());
            return 1;
        }
    }
    return std::nullopt;
}

}  // namespace halocast
