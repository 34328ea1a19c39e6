#include "output/SaveResources.h"

#include "platform/os/Files.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace halocast {

namespace {
// Bytes one task of a copy moves: large enough to hide the task's set-up, small enough
// that a worker the system preempts holds up little of the copy.
constexpr std::size_t kCopyBlock = std::size_t(1) << 18;
}  // namespace

struct SaveResources::Syncs {
    std::mutex mutex;
    std::set<std::filesystem::path> pending;  // queued, not started
    tbb::task_group group;
};

SaveResources::SaveResources() : syncs_(std::make_unique<Syncs>()) {}

SaveResources::~SaveResources() { syncs_->group.wait(); }

Image SaveResources::copyOf(const Image& source) {
    const std::size_t size = source.pixels.size();
    Image copy;
    copy.width = source.width;
    copy.height = source.height;
    copy.format = source.format;
    {
        std::lock_guard lock(mutex_);
        const auto fits = std::find_if(spare_.begin(), spare_.end(),
                                       [&](const auto& b) { return b.capacity() >= size; });
        if (fits != spare_.end()) {
            copy.pixels = std::move(*fits);
            spare_.erase(fits);
        }
    }
    copy.pixels.resize(size);
    const std::uint8_t* from = source.pixels.data();
    std::uint8_t* to = copy.pixels.data();
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, size, kCopyBlock),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                          std::memcpy(to + r.begin(), from + r.begin(), r.size());
                      });
    return copy;
}

void SaveResources::giveBack(Image&& copy) {
    std::vector<std::uint8_t> buffer = std::move(copy.pixels);
    copy = Image();
    if (buffer.capacity() == 0) return;
    std::lock_guard lock(mutex_);
    if (spare_.size() < kSpareCopies) spare_.push_back(std::move(buffer));
}

std::size_t SaveResources::spareCount() const {
    std::lock_guard lock(mutex_);
    return spare_.size();
}

void SaveResources::syncFolderLater(const std::filesystem::path& folder) {
    Syncs& s = *syncs_;
    {
        std::lock_guard lock(s.mutex);
        if (!s.pending.insert(folder).second) return;
    }
    s.group.run([&s, folder] {
        {
            // Taken off the list before it runs: a rename after this point needs a sync
            // of its own.
            std::lock_guard lock(s.mutex);
            s.pending.erase(folder);
        }
        syncFolder(folder);
    });
}

}  // namespace halocast
