#pragma once
// Internal to src/platform/gpu: GL declarations (libepoxy) and small helpers shared by
// the implementation files. Public headers never include this.

#include <epoxy/gl.h>

#include <cstdint>
#include <string>

#include "platform/gpu/GpuContext.h"
#include "platform/gpu/GpuError.h"

namespace halocast::gl {

// The id of the context current on this thread, 0 when none.
inline std::uint64_t currentContextId() {
    GpuContext* c = GpuContext::current();
    return c ? c->id() : 0;
}

// Throws GpuError naming `where` when no context is current on this thread.
GpuContext& requireContext(const char* where);

// True while the context that made a GL name (recorded as its id) is current, so that
// deleting the name is both possible and meaningful.
inline bool ownsNames(std::uint64_t contextId) { return contextId != 0 && contextId == currentContextId(); }

// Throws GpuError "<where>: GL error 0x...." when the GL error flag is set.
void check(const char* where);

}  // namespace halocast::gl
