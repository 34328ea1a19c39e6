#pragma once
// SaveResources: what the save routines of one capture share, so that a frame's save
// costs the main thread as little as possible.
//
// - Pixel copies: a save routine copies the read-back panorama when it starts (the
//   texture is read into again in the next frame). copyOf() copies on all cores into a
//   buffer that an earlier routine gave back, so that the copy never waits for fresh
//   memory (a 2048 x 4096 half-float panorama is 67 MB: taking it new from the system
//   costs more than the copy). At most kSpareCopies buffers are kept.
// - Folder syncs: a file put in place by a rename is flushed with its folder so that the
//   rename survives a crash. syncFolderLater() does that on a worker, so the frame that
//   renames does not wait for the disk; the syncs still to run are done (waited for)
//   when the object goes.
//
// Threads: copyOf() and syncFolderLater() are for the main thread; giveBack() may be
// called from any thread. Shared (shared_ptr) by the routines, which may outlive the
// capture.

#include "platform/image/Image.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace halocast {

class SaveResources {
public:
    static constexpr std::size_t kSpareCopies = 2;

    SaveResources();
    ~SaveResources();
    SaveResources(const SaveResources&) = delete;
    SaveResources& operator=(const SaveResources&) = delete;

    // A copy of `source` (same size, format and pixels).
    Image copyOf(const Image& source);
    // Returns a copy's buffer for a later copyOf(); beyond kSpareCopies it is freed.
    void giveBack(Image&& copy);
    // How many buffers wait to be reused (for tests).
    std::size_t spareCount() const;

    // Flushes `folder` on a worker; a sync of the same folder that has not started yet
    // covers this one too.
    void syncFolderLater(const std::filesystem::path& folder);

private:
    struct Syncs;
    mutable std::mutex mutex_;
    std::vector<std::vector<std::uint8_t>> spare_;
    std::unique_ptr<Syncs> syncs_;
};

}  // namespace halocast
