/*
 * Reads the display's pixels and stores them as PNG files for the requests that match a frame; due
 * answers beforehand whether there are any, without touching the display.
 */
#include "platform/draw/Screenshots.h"

#include "platform/gpu/Display.h"
#include "platform/gpu/GpuError.h"
#include "platform/image/ImageCodec.h"
#include "platform/os/Files.h"
#include "platform/os/Log.h"

namespace halocast {

void Screenshots::writeDue(long frame, Display& display, Log& log) const {
    for (const auto& s : wanted_) {
        // Requests stay in the list, so a second call with the same frame writes its files again.
        if (s.frame != frame) continue;
        Image img = display.readImage();
        auto png = encodePng(img);
        if (!png.ok()) throw GpuError("screenshot " + s.file.string() + ": " + png.error);
        writeFileAtomic(s.file, png.bytes);
        log.info("Screenshot written: " + s.file.string());
    }
}

bool Screenshots::due(long frame) const {
    for (const auto& s : wanted_)
        if (s.frame == frame) return true;
    return false;
}

}  // namespace halocast
