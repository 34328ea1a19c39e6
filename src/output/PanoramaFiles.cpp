/*
 * Builds output names by composite formatting and saves captured panoramas under them.
 * renderFrame() checks the sequence's frame window and then hands over to saveFrame(), which two
 * other entry points call directly. saveFrame() stores the new picture in screenShot, refreshes
 * timestamp for stills, expands the path pattern and starts a save routine. That routine encodes
 * on a worker thread and writes one frame later, so the bool from saveFrame() covers the name but
 * not the encode or the write.
 */
#include "output/PanoramaFiles.h"

#include "platform/gpu/Texture2D.h"
#include "platform/image/ImageCodec.h"
#include "platform/loop/Engine.h"
#include "platform/os/Files.h"

#include <cctype>
#include <chrono>
#include <ctime>
#include <future>

namespace halocast {

// ---- Composite format ----------------------------------------------------------------

namespace {

// Splits the format into a kind letter and a digit count: "D05" gives 'D' and 5, so 42 becomes
// "00042". An empty format gives plain decimal.
std::string formatInteger(std::int64_t value, std::string_view format, std::string_view pattern) {
    if (format.empty()) return std::to_string(value);
    const char kind = format.front();
    std::size_t digits = 0;
    for (char c : format.substr(1)) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            throw FormatError("format \"" + std::string(pattern) + "\": \"" + std::string(format) +
                              "\" is not a number format");
        digits = digits * 10 + std::size_t(c - '0');
        // Checked after each digit, so a long run of digits can neither overflow the count nor ask
        // for huge padding.
        if (digits > 99) throw FormatError("format \"" + std::string(pattern) + "\": precision above 99");
    }
    std::string body;
    const bool negative = value < 0;
    // Negating in unsigned arithmetic keeps the smallest 64-bit value valid, where a signed
    // negation would overflow.
    const std::uint64_t magnitude = negative ? 0 - std::uint64_t(value) : std::uint64_t(value);
    if (kind == 'D' || kind == 'd') {
        body = std::to_string(magnitude);
    } else if (kind == 'X' || kind == 'x') {
        const char* set = kind == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
        // Hexadecimal shows the two's complement of a negative number, without a sign.
        std::uint64_t v = std::uint64_t(value);
        // The low four bits are the last digit, so digits go in at the front: 255 gives "F", then
        // "FF". Testing at the end lets zero still produce "0".
        do {
            body.insert(body.begin(), set[v & 15]);
            v >>= 4;
        } while (v);
        if (body.size() < digits) body.insert(0, digits - body.size(), '0');
        return body;
    } else {
        throw FormatError("format \"" + std::string(pattern) + "\": \"" + std::string(format) +
                          "\" is not a number format");
    }
    // Padding comes before the sign, so the sign is not counted in the digits: -5 with "D3" gives
    // "-005".
    if (body.size() < digits) body.insert(0, digits - body.size(), '0');
    return negative ? "-" + body : body;
}

}  // namespace

std::string formatComposite(std::string_view pattern, std::span<const FormatItem> items) {
    // Builds the error without throwing it, so each exit stays visible as a throw where it
    // happens.
    auto fail = [&](const std::string& why) -> FormatError {
        return FormatError("format \"" + std::string(pattern) + "\": " + why);
    };
    std::string out;
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        // The brace that ends an item is consumed with the item below, so one met here is either
        // half of "}}" or an error.
        if (c == '}') {
            if (i + 1 < pattern.size() && pattern[i + 1] == '}') {
                out += '}';
                i += 2;
                continue;
            }
            throw fail("'}' at " + std::to_string(i) + " closes nothing");
        }
        if (c != '{') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '{') {
            out += '{';
            i += 2;
            continue;
        }
        const std::size_t open = i++;
        // The first '}' ends the item, even if another follows: "{0:D2}}}" is the item "{0:D2}"
        // and then a literal brace.
        const std::size_t close = pattern.find('}', i);
        if (close == std::string_view::npos) throw fail("'{' at " + std::to_string(open) + " is never closed");
        const std::string_view spec = pattern.substr(i, close - i);
        if (spec.find('{') != std::string_view::npos) throw fail("'{' at " + std::to_string(open) + " is never closed");
        i = close + 1;

        std::size_t p = 0;
        std::size_t index = 0;
        if (p >= spec.size() || !std::isdigit(static_cast<unsigned char>(spec[p])))
            throw fail("'{' at " + std::to_string(open) + " has no item number");
        while (p < spec.size() && std::isdigit(static_cast<unsigned char>(spec[p]))) {
            index = index * 10 + std::size_t(spec[p++] - '0');
            // Stops before the index can overflow. Digits left unread then fail the ':' check
            // below.
            if (index > 1000000) break;
        }
        while (p < spec.size() && spec[p] == ' ') ++p;
        long alignment = 0;
        if (p < spec.size() && spec[p] == ',') {
            ++p;
            while (p < spec.size() && spec[p] == ' ') ++p;
            const bool left = p < spec.size() && spec[p] == '-';
            if (left) ++p;
            if (p >= spec.size() || !std::isdigit(static_cast<unsigned char>(spec[p])))
                throw fail("'{' at " + std::to_string(open) + " has a bad alignment");
            while (p < spec.size() && std::isdigit(static_cast<unsigned char>(spec[p]))) {
                alignment = alignment * 10 + (spec[p++] - '0');
                if (alignment > 100000) throw fail("alignment too large");
            }
            // The sign is kept apart while the digits are read and applied here; "{0,-6}" gives
            // -6, a field of six with the text at its left.
            if (left) alignment = -alignment;
            while (p < spec.size() && spec[p] == ' ') ++p;
        }
        std::string_view format;
        if (p < spec.size()) {
            if (spec[p] != ':') throw fail("'{' at " + std::to_string(open) + " is not a format item");
            format = spec.substr(p + 1);
        }
        // The span does not check its bounds, so this must come before items[index] is read.
        if (index >= items.size())
            throw fail("item " + std::to_string(index) + " does not exist (there are " + std::to_string(items.size()) +
                       ")");
        std::string text = std::holds_alternative<std::string>(items[index])
                               ? std::get<std::string>(items[index])
                               : formatInteger(std::get<std::int64_t>(items[index]), format, pattern);
        // A width is a minimum and never cuts text: "ab" at 5 gets three blanks in front, at -5
        // three behind. It counts bytes, so a multi-byte UTF-8 character takes more than one
        // place.
        const std::size_t width = std::size_t(alignment < 0 ? -alignment : alignment);
        if (text.size() < width) {
            if (alignment > 0)
                text.insert(0, width - text.size(), ' ');
            else
                text.append(width - text.size(), ' ');
        }
        out += text;
    }
    return out;
}

// ---- Still timestamps ----------------------------------------------------------------

std::int64_t ticksFromUnix(std::int64_t seconds, std::int64_t nanoseconds, std::int64_t utcOffsetSeconds) {
    // Days from 0001-01-01 to 1970-01-01 in the proleptic Gregorian calendar: 719162.
    constexpr std::int64_t kEpochTicks = 719162LL * 86400LL * 10000000LL;
    // A tick is 100 ns, so the division drops the remainder: 0 s, 250 ns and an offset of 3600 s
    // add 36000000000 + 2 ticks to the epoch value.
    return kEpochTicks + (seconds + utcOffsetSeconds) * 10000000LL + nanoseconds / 100;
}

std::string stillTimestamp() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    const std::int64_t seconds = ns / 1000000000LL;
    const std::int64_t rest = ns % 1000000000LL;
    std::time_t t = std::time_t(seconds);
    // localtime_r serves only to find the UTC offset in force at this moment, daylight saving
    // included; the time itself comes from the clock reading above.
    std::tm local{};
    localtime_r(&t, &local);
    return std::to_string(ticksFromUnix(seconds, rest, local.tm_gmtoff)) + "Screenshot";
}

const char* imageExtension(VRFormatList format) {
    switch (format) {
        case VRFormatList::JPG: return ".jpg";
        case VRFormatList::EXR_HDRI: return ".exr";
        case VRFormatList::PNG:
        case VRFormatList::Direct: return ".png";
    }
    return ".png";
}

// ---- Frame window and save ------------------------------------------------------------

void VRCapture::RenderHalocast() { renderFrame(); }
// Both direct calls skip the frame window of renderFrame(), so they save at whatever frame they
// are called.
void VRCapture::RenderStaticHalocast() { saveFrame(); }
void VRCapture::SaveScreenshot() { saveFrame(); }

// Returns true also when the frame is skipped; false means that saveFrame() could not form a name.
// With NumberOfFramesToRender 10 and renderFromFrame 3, frames 4 to 9 are saved, numbered 00003 to
// 00008.
bool VRCapture::renderFrame() {
    if (captureType == VRCaptureList::HalocastRT) return true;
    const long k = frameIndex();
    if (k >= NumberOfFramesToRender) return true;
    if (k < 1) return true;
    if (k <= renderFromFrame) return true;
    return saveFrame();
}

bool VRCapture::saveFrame() {
    screenShot = hQ ? GetScreenshotHQ(true) : GetScreenshot(true);
    // Must precede the pattern below, which includes timestamp. Other capture types keep the value
    // already there.
    if (captureType == VRCaptureList::StillImage) timestamp = stillTimestamp();

    const char* extension = imageExtension(ImageFormatType);
    const std::string pattern = fullPath + _prefix + "{1:D05}" + timestamp + extension;
    const FormatItem items[] = {Folder, std::int64_t(frameIndex() - 1)};
    std::string filePath;
    try {
        filePath = formatComposite(pattern, items);
    } catch (const FormatError& e) {
        // No file for this frame; the capture goes on.
        engine().log().error("VRCapture on '" + object().path() + "': no file for frame " +
                             std::to_string(frameIndex() - 1) + ": " + e.what());
        return false;
    }
    formatString = std::string(extension) + "\"";

    switch (ImageFormatType) {
        case VRFormatList::JPG: startRoutine(SaveFileJPG(filePath, screenShot, jpgQuality)); break;
        case VRFormatList::PNG: startRoutine(SaveFilePNG(filePath, screenShot)); break;
        case VRFormatList::EXR_HDRI: startRoutine(SaveFileEXRNew(filePath, screenShot)); break;
        // The picture has been taken and the name checked by now, but no routine starts.
        case VRFormatList::Direct: break;
    }
    return true;
}

namespace {

enum class FileKind { Jpg, Png, Exr };

// Runs on the worker thread and takes the image by value, so it needs nothing from the texture.
// Only the JPG branch uses quality.
EncodedImage encodeAs(Image pixels, FileKind kind, int quality) {
    switch (kind) {
        case FileKind::Jpg: return encodeJpg(pixels, quality);
        case FileKind::Png: return encodePng(pixels);
        case FileKind::Exr: return encodeExr(pixels);
    }
    return {};
}

// The save routine of one file.
//
// Contract: the file at `path` is complete and in place from the routine pass of the
// frame after the one that started the routine (before that frame's late frame
// update), and it is written in one atomic replace, so no reader ever sees part of it.
// An existing file is replaced. A failed encode or write ends the routine with an
// error the engine logs; no file is left behind.
//
// The pixels are copied when the routine starts (at readback), and the encoding runs
// on a worker thread from then on; the routine waits for it in the next frame and
// writes the bytes there. So the texture may be read back into again at once, and the
// encode overlaps the rest of the frame's work.
Routine saveFile(std::string path, std::shared_ptr<Texture2D> shot, FileKind kind, int quality) {
    if (!shot) throw std::runtime_error("cannot write '" + path + "': there is no panorama texture to encode");
    // image() is evaluated here, on the calling thread, and the task keeps its own copy of the
    // result. Without launch::async the library could defer the encode until get() and run it
    // inside the next frame. The future's destructor waits for the task, so destroying the routine
    // early blocks until the encode ends.
    std::future<EncodedImage> encoded = std::async(std::launch::async, encodeAs, shot->image(), kind, quality);
    // Drops this routine's reference before the wait, so the suspended routine does not keep the
    // texture alive.
    shot.reset();
    co_await nextFrame();
    // Blocks if the encode is still running, and rethrows here anything it threw on the worker.
    const EncodedImage result = encoded.get();
    if (!result.ok()) throw std::runtime_error("cannot write '" + path + "': " + result.error);
    writeFileAtomic(path, result.bytes);
}

}  // namespace

// A plain function, not a coroutine: it moves its arguments into saveFile(), whose by-value
// parameters live in the routine's own frame and so outlast this call.
Routine VRCapture::SaveFileJPG(std::string filePathd, std::shared_ptr<Texture2D> SShot, int jpg) {
    return saveFile(std::move(filePathd), std::move(SShot), FileKind::Jpg, jpg);
}

Routine VRCapture::SaveFilePNG(std::string filePathd, std::shared_ptr<Texture2D> SShot) {
    return saveFile(std::move(filePathd), std::move(SShot), FileKind::Png, 0);
}

Routine VRCapture::SaveFileEXRNew(std::string filePathd, std::shared_ptr<Texture2D> SShot) {
    return saveFile(std::move(filePathd), std::move(SShot), FileKind::Exr, 0);
}

}  // namespace halocast
