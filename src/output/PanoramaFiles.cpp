#include "output/PanoramaFiles.h"
#include "capture/CaptureMode.h"
#include "capture/CaptureRun.h"

#include "capture/EncoderArguments.h"
#include "output/SaveResources.h"

#include "platform/gpu/Texture2D.h"
#include "platform/image/ImageCodec.h"
#include "platform/loop/Engine.h"
#include "platform/loop/Routine.h"
#include "platform/os/Files.h"
#include "platform/os/TextFormat.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <chrono>
#include <ctime>
#include <future>

namespace halocast {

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

std::string frameFileName(std::string_view prefix, const std::string& folder, std::int64_t number,
                          std::string_view timestamp, std::string_view extension) {
    const FormatItem items[] = {folder, number};
    std::string name = formatComposite(prefix, items);
    name += formatComposite("{1:D05}", items);
    name += timestamp;
    name += extension;
    return name;
}

// ---- Names checked before a capture starts ---------------------------------------------

std::optional<std::string> VRCapture::checkOutputSettings() const {
    const auto fault = outputSettingsFault();
    if (!fault) return std::nullopt;
    return "VRCapture on '" + object().path() + "': " + fault->text + "; the capture does not start";
}

std::optional<VRCapture::SettingFault> VRCapture::outputSettingsFault() const {
    const std::size_t maxName = maxFileNameLength(fullPath);
    const bool still = captureType == VRCaptureList::StillImage;
    const bool sequence = !still && !captureAudio;
    auto fault = [](const char* field, std::string text) { return SettingFault{field, std::move(text)}; };

    if (customPath && customPathFolder.find('\0') != std::string::npos)
        return fault("customPathFolder", "customPathFolder \"" + quotePath(customPathFolder) +
                                             "\" holds a NUL character, which would cut the folder's path short");

    // The longest name made from Folder inside fullPath is the side-by-side video's.
    static constexpr std::string_view kLongestSuffix = "_360_SBS.mp4";
    std::string problem = fileNameProblem(Folder, maxName);
    if (problem.empty() && Folder.size() + kLongestSuffix.size() > maxName)
        problem = "is " + std::to_string(Folder.size()) + " bytes long; with \"" + std::string(kLongestSuffix) +
                  "\" the video's name would pass the " + std::to_string(maxName) + " bytes the file system allows";
    if (!problem.empty())
        return fault("Folder", "Folder \"" + quotePath(Folder) + "\" " + problem +
                                   ": it must be the name of one folder (no '/', not \".\" or \"..\")");

    if (!still && NumberOfFramesToRender < 0)
        return fault("NumberOfFramesToRender", "NumberOfFramesToRender is " + std::to_string(NumberOfFramesToRender) +
                                                   ": a number of frames cannot be negative");

    // The largest frame number this capture can write; a still's has no bound but the
    // frame counter's.
    const std::int64_t lastNumber = still ? std::int64_t(INT_MAX) : std::max<std::int64_t>(NumberOfFramesToRender, 0);
    const std::string timestampNow = still ? stillTimestamp() : timestamp;
    std::string prefix;
    try {
        const FormatItem items[] = {Folder, lastNumber};
        prefix = formatComposite(_prefix, items);
    } catch (const FormatError& e) {
        return fault("_prefix", "_prefix \"" + quotePath(_prefix) +
                                    "\" cannot be used in file names: " + clipForMessage(e.what(), 200));
    }
    if (!prefix.empty()) {
        problem = fileNameProblem(prefix, maxName);
        if (!problem.empty())
            return fault("_prefix", "_prefix \"" + quotePath(_prefix) + "\" gives \"" + quotePath(prefix) +
                                        "\", which " + problem + ": it must be the start of one file name (no '/')");
    }
    const std::string longest = frameFileName(_prefix, Folder, lastNumber, timestampNow,
                                              imageExtension(ImageFormatType));
    if (longest.size() > maxName)
        return fault("_prefix", "_prefix \"" + quotePath(_prefix) + "\" makes file names of " +
                                    std::to_string(longest.size()) + " bytes, such as \"" + quotePath(longest) +
                                    "\"; the file system allows " + std::to_string(maxName));

    if (ImageFormatType == VRFormatList::JPG && (jpgQuality < kMinJpgQuality || jpgQuality > kMaxJpgQuality))
        return fault("jpgQuality", "jpgQuality is " + std::to_string(jpgQuality) + ": it must be " +
                                       std::to_string(kMinJpgQuality) + " to " + std::to_string(kMaxJpgQuality));
    if (sequence && encodeToMp4 && Mp4Bitrate < 1)
        return fault("Mp4Bitrate", "Mp4Bitrate is " + std::to_string(Mp4Bitrate) +
                                       ": the encoder's bit rate must be at least 1 kbit/s");
    if (sequence && encodeToMp4)
        if (auto wrong = videoCodecProblem(engine().prefs())) return fault("", *wrong);
    // The direct video's EXR frames keep their fixed layout, whatever the preference says.
    if (ImageFormatType == VRFormatList::EXR_HDRI && panoramaType != VRModeList::VideoCapture)
        if (auto wrong = exrCompressionProblem(engine().prefs())) return fault("", *wrong);
    return std::nullopt;
}

// ---- Frame window and save ------------------------------------------------------------

void VRCapture::RenderHalocast() { renderFrame(); }
// Both direct calls skip the frame window of renderFrame(), so they save at whatever frame they
// are called.
void VRCapture::RenderStaticHalocast() { saveFrame(); }
void VRCapture::SaveScreenshot() { saveFrame(); }

bool VRCapture::frameWritesFile(long k) {
    if (captureType == VRCaptureList::HalocastRT) return false;
    if (k >= NumberOfFramesToRender || k < 1 || k <= renderFromFrame) return false;
    return !mode_ || mode_->writesFile(k - 1);
}

bool VRCapture::renderFrame() {
    const long k = frameIndex();
    if (!frameWritesFile(k)) return true;
    // The last frame's file must be in place when the completion steps run in the next
    // frame (the encoder reads every file); the others may take a frame longer.
    return saveFrame(captureType == VRCaptureList::AnimationCapture && k + 1 < NumberOfFramesToRender);
}

namespace {

// The high-quality panorama of file `number`, read at the end of the frame it shows.
Routine readHighQualityAtEndOfFrame(VRCapture& capture, long number) {
    co_await endOfFrame();
    capture.run().hqNumber.reset();
    capture.screenShotHQ = capture.GetScreenshotHQ(true);
    capture.run().hqNumber = number;
}

}  // namespace

void VRCapture::readHighQualityAhead() {
    const long k = frameIndex();
    if (hQ && frameWritesFile(k + 1)) startRoutine(readHighQualityAtEndOfFrame(*this, k));
}

namespace {

std::string filePath(const std::string& folder, const std::string& prefix, const std::string& timestamp,
                     VRFormatList format, const std::string& Folder, long number) {
    // Only the prefix and the number are formatted: braces in the folders are literal.
    return folder + frameFileName(prefix, Folder, std::int64_t(number), timestamp, imageExtension(format));
}

}  // namespace

std::pair<long, long> VRCapture::sequenceNumbers() const {
    return {std::max(0L, long(renderFromFrame)), long(NumberOfFramesToRender) - 2};
}

std::string VRCapture::sequenceFilePath(long number, const std::string& folder) const {
    return filePath(folder.empty() ? fullPath : folder, _prefix, "", ImageFormatType, Folder, number);
}

std::string frameFileProblem(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return st.st_size > 0 ? "" : "empty";
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (S_ISFIFO(st.st_mode)) return "a named pipe";
    if (S_ISLNK(st.st_mode)) return "a symbolic link";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    return "a device";
}

VRCapture::SequenceFolder VRCapture::listSequence(const std::string& folder) const {
    const std::string in = folder.empty() ? outputFolder(customPath, customPathFolder, Folder) : folder;
    const auto [first, last] = sequenceNumbers();
    const std::string extension = imageExtension(ImageFormatType);
    // The numbers whose file is there, and the unusable names, from one pass over the
    // folder's entries. A name is a sequence file's when it ends in the number (at least
    // five digits, no leading zero beyond them) and the extension and formats back to
    // itself: the prefix may hold digits of its own, so each split of its trailing digits
    // is tried.
    std::vector<long> present;
    std::vector<std::pair<long, std::string>> unusable;
    DIR* dir = ::opendir(in.c_str());
    if (!dir && errno != ENOENT && errno != ENOTDIR)
        throw FileError(in, "cannot read the folder '" + in + "': " + std::strerror(errno), std::strerror(errno),
                        errno);
    if (dir) {
        struct Closer {
            DIR* d;
            ~Closer() { ::closedir(d); }
        } closer{dir};
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name.size() <= extension.size() || !name.ends_with(extension)) continue;
            const std::string_view stem = name.substr(0, name.size() - extension.size());
            std::size_t digits = 0;
            while (digits < stem.size() && std::isdigit(static_cast<unsigned char>(stem[stem.size() - 1 - digits])))
                ++digits;
            for (std::size_t n = 5; n <= std::min<std::size_t>(digits, 18); ++n) {
                const std::string_view number = stem.substr(stem.size() - n);
                if (n > 5 && number.front() == '0') continue;
                const long value = std::stol(std::string(number));
                if (value < first || value > last) continue;
                std::string expected;
                try {
                    expected = frameFileName(_prefix, Folder, value, "", extension);
                } catch (const FormatError&) {
                    break;
                }
                if (expected != name) continue;
                struct stat st {};
                const std::string problem = ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0
                                                ? frameFileProblem(st)
                                                : std::string(std::strerror(errno));
                if (problem.empty())
                    present.push_back(value);
                else
                    unusable.emplace_back(value, std::string(name) + " (" + problem + ")");
                break;
            }
        }
    }
    std::sort(present.begin(), present.end());
    present.erase(std::unique(present.begin(), present.end()), present.end());
    std::sort(unusable.begin(), unusable.end());

    SequenceFolder out;
    for (auto& u : unusable) out.unusable.push_back(std::move(u.second));
    long next = first;  // the lowest number not yet accounted for
    auto gap = [&](long upTo) {
        if (upTo < next) return;
        out.missing.push_back({next, upTo});
        out.missingCount += upTo - next + 1;
    };
    for (long n : present) {
        gap(n - 1);
        next = n + 1;
    }
    gap(last);
    return out;
}

bool VRCapture::saveFrame(bool overlapped) {
    const long number = frameIndex() - 1;
    if (hQ) {
        // Read at the end of the frame before (readHighQualityAhead()); when that failed,
        // its error is in the log and this frame gets no file.
        if (run_->hqNumber != number || !screenShotHQ) {
            if (ImageFormatType != VRFormatList::Direct) ++run_->tally->failed;
            return false;
        }
        run_->hqNumber.reset();
        screenShot = screenShotHQ;
    } else {
        screenShot = GetScreenshot(true);
    }
    if (captureType == VRCaptureList::StillImage) timestamp = stillTimestamp();

    const char* extension = imageExtension(ImageFormatType);
    std::string filePath;
    try {
        filePath = halocast::filePath(fullPath, _prefix, timestamp, ImageFormatType, Folder, number);
    } catch (const FormatError& e) {
        // No file for this frame; the capture goes on.
        engine().log().error("VRCapture on '" + object().path() + "': no file for frame " +
                             std::to_string(frameIndex() - 1) + ": " + e.what());
        if (ImageFormatType != VRFormatList::Direct) ++run_->tally->failed;
        return false;
    }
    formatString = std::string(extension) + "\"";
    run_->still = {captureType == VRCaptureList::StillImage ? filePath : std::string(), screenShot->width(),
                   screenShot->height()};
    const std::shared_ptr<WriteTally>& tally = run_->tally;

    const ExrCompression exr = ImageFormatType == VRFormatList::EXR_HDRI ? exrCompressionPreference(engine().prefs())
                                                                         : ExrCompression::None;
    const std::shared_ptr<SaveResources>& saves = run_->saves;
    if (overlapped && ImageFormatType != VRFormatList::Direct) {
        startRoutine(SaveFileOverlapped(filePath, screenShot, ImageFormatType, jpgQuality, tally, number, exr, saves));
        return true;
    }
    switch (ImageFormatType) {
        case VRFormatList::JPG:
            startRoutine(SaveFileJPG(filePath, screenShot, jpgQuality, tally, number, saves));
            break;
        case VRFormatList::PNG: startRoutine(SaveFilePNG(filePath, screenShot, tally, number, saves)); break;
        case VRFormatList::EXR_HDRI:
            startRoutine(SaveFileEXRNew(filePath, screenShot, tally, number, exr, saves));
            break;
        case VRFormatList::Direct: break;
    }
    return true;
}

namespace {

enum class FileKind { Jpg, Png, Exr };

EncodedImage encodeAs(const Image& pixels, FileKind kind, int quality, ExrCompression exr) {
    switch (kind) {
        case FileKind::Jpg: return encodeJpg(pixels, quality);
        case FileKind::Png: return encodePng(pixels);
        case FileKind::Exr: return encodeExr(pixels, exr);
    }
    return {};
}

// Counts the file in the tally: written when done() was called, failed otherwise (an
// error, or a routine that was stopped before it wrote).
class TallyEntry {
public:
    TallyEntry(std::shared_ptr<WriteTally> tally, long number) : tally_(std::move(tally)), number_(number) {}
    TallyEntry(const TallyEntry&) = delete;
    TallyEntry& operator=(const TallyEntry&) = delete;
    ~TallyEntry() {
        if (tally_ && !done_) ++tally_->failed;
    }
    void done(const std::string& path) {
        done_ = true;
        if (!tally_) return;
        ++tally_->written;
        if (!tally_->firstNumber || number_ < *tally_->firstNumber) tally_->firstNumber = number_;
        tally_->lastWritten = path;
    }

private:
    std::shared_ptr<WriteTally> tally_;
    long number_;
    bool done_ = false;
};

// Adds the main thread's time from construction to stop() (or the end of the scope) to a
// tally's heldUpSeconds.
class HeldUp {
public:
    explicit HeldUp(const std::shared_ptr<WriteTally>& tally)
        : tally_(tally.get()), start_(std::chrono::steady_clock::now()) {}
    HeldUp(const HeldUp&) = delete;
    HeldUp& operator=(const HeldUp&) = delete;
    ~HeldUp() { stop(); }
    void stop() {
        if (!tally_) return;
        tally_->heldUpSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        tally_ = nullptr;
    }

private:
    WriteTally* tally_;
    std::chrono::steady_clock::time_point start_;
};

// The save routine of one file, put in place `frames` frames after the one that started
// it (1: in the next frame's routine pass, before that frame's late frame update; 2: in
// the one after).
//
// The pixels are copied when the routine starts (at readback: the texture may be read
// into again at once); a worker thread encodes them and writes the bytes to a hidden
// temporary beside the file, flushed to disk, while the frames go on. The routine waits
// for the worker at its frame and renames the temporary over the file: one atomic
// replace, so no reader ever sees part of it, and an existing file is replaced. A
// routine started later resumes later (routines resume in the order they started), so
// files are put in place in the order of their frames. A failed encode or write ends
// the routine with an error the engine logs; no file is left behind.
// With `saves`, the copy reuses a buffer given back by an earlier routine and the folder
// is flushed (for the rename) on a worker; without, the copy is new and the rename is
// flushed at once.
Routine saveFile(std::string path, std::shared_ptr<Texture2D> shot, FileKind kind, int quality,
                 std::shared_ptr<WriteTally> tally, long number, ExrCompression exr,
                 std::shared_ptr<SaveResources> saves, int frames) {
    TallyEntry entry(tally, number);
    if (!shot) throw std::runtime_error("cannot write '" + path + "': there is no panorama texture to encode");
    HeldUp copying(tally);
    Image pixels = saves ? saves->copyOf(shot->image()) : shot->image();
    shot.reset();
    copying.stop();
    // The worker's failure (an encode error, FileError) comes out of get().
    std::future<std::unique_ptr<StagedFile>> staged = std::async(
        std::launch::async,
        [path, kind, quality, exr, saves](Image pixels) {
            const EncodedImage result = encodeAs(pixels, kind, quality, exr);
            if (saves) saves->giveBack(std::move(pixels));
            if (!result.ok()) throw std::runtime_error("cannot write '" + path + "': " + result.error);
            return std::make_unique<StagedFile>(path, std::span<const std::uint8_t>(result.bytes));
        },
        std::move(pixels));
    for (int i = 0; i < frames; ++i) co_await nextFrame();
    HeldUp waiting(tally);
    const std::unique_ptr<StagedFile> file = staged.get();
    if (saves) {
        file->commit(false);
        saves->syncFolderLater(file->folder());
    } else {
        file->commit();
    }
    waiting.stop();
    entry.done(path);
}

FileKind fileKindOf(VRFormatList format) {
    switch (format) {
        case VRFormatList::PNG: return FileKind::Png;
        case VRFormatList::EXR_HDRI: return FileKind::Exr;
        case VRFormatList::JPG:
        case VRFormatList::Direct: break;
    }
    return FileKind::Jpg;
}

}  // namespace

Routine VRCapture::SaveFileOverlapped(std::string filePathd, std::shared_ptr<Texture2D> SShot, VRFormatList format,
                                      int jpg, std::shared_ptr<WriteTally> tally, long number, ExrCompression exr,
                                      std::shared_ptr<SaveResources> saves) {
    return saveFile(std::move(filePathd), std::move(SShot), fileKindOf(format), jpg, std::move(tally), number, exr,
                    std::move(saves), 2);
}

Routine VRCapture::SaveFileJPG(std::string filePathd, std::shared_ptr<Texture2D> SShot, int jpg,
                               std::shared_ptr<WriteTally> tally, long number, std::shared_ptr<SaveResources> saves) {
    return saveFile(std::move(filePathd), std::move(SShot), FileKind::Jpg, jpg, std::move(tally), number,
                    ExrCompression::None, std::move(saves), 1);
}

Routine VRCapture::SaveFilePNG(std::string filePathd, std::shared_ptr<Texture2D> SShot,
                               std::shared_ptr<WriteTally> tally, long number, std::shared_ptr<SaveResources> saves) {
    return saveFile(std::move(filePathd), std::move(SShot), FileKind::Png, 0, std::move(tally), number,
                    ExrCompression::None, std::move(saves), 1);
}

Routine VRCapture::SaveFileEXRNew(std::string filePathd, std::shared_ptr<Texture2D> SShot,
                                  std::shared_ptr<WriteTally> tally, long number, ExrCompression exr,
                                  std::shared_ptr<SaveResources> saves) {
    return saveFile(std::move(filePathd), std::move(SShot), FileKind::Exr, 0, std::move(tally), number, exr,
                    std::move(saves), 1);
}

}  // namespace halocast
