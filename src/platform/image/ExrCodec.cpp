// EXR through OpenEXR, in memory through our own stream classes.
//
// Writing goes one scan line at a time through a one-line buffer whose slices have
// a y stride of 0: each line is filled from the Image row it stands for (the last
// row first) and handed over with writePixels(1), so the file is written top row
// first without a flipped copy of the image.

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <fstream>
#include <new>

#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfVersion.h>
#include <fmt/format.h>

#include "platform/image/CodecSupport.h"
#include "platform/image/ColorSpace.h"
#include "platform/image/ImageCodec.h"

namespace halocast {

namespace {

// Grows as written; seeking back and overwriting is allowed (OpenEXR rewrites the
// line offset table when the file is closed). An allocation failure is remembered,
// because OpenEXR swallows exceptions thrown while it closes a file.
class MemoryOStream final : public Imf::OStream {
public:
    MemoryOStream() : Imf::OStream("<in memory>") {}

    void write(const char c[], int n) override {
        try {
            const std::size_t end = position_ + std::size_t(n);
            if (end > bytes.size()) bytes.resize(end);
            std::memcpy(bytes.data() + position_, c, std::size_t(n));
            position_ = end;
        } catch (const std::bad_alloc&) {
            failed = true;
            throw Iex::IoExc("out of memory while writing the EXR data");
        }
    }
    std::uint64_t tellp() override { return position_; }
    void seekp(std::uint64_t pos) override { position_ = std::size_t(pos); }

    std::vector<std::uint8_t> bytes;
    bool failed = false;

private:
    std::size_t position_ = 0;
};

// Reads from a caller-owned span; reading past the end throws, as OpenEXR expects.
class MemoryIStream final : public Imf::IStream {
public:
    explicit MemoryIStream(std::span<const std::uint8_t> data) : Imf::IStream("<in memory>"), data_(data) {}

    bool read(char c[], int n) override {
        if (n < 0 || position_ > data_.size() || std::size_t(n) > data_.size() - position_)
            throw Iex::InputExc("the EXR data ends early (truncated file)");
        std::memcpy(c, data_.data() + position_, std::size_t(n));
        position_ += std::size_t(n);
        return position_ < data_.size();
    }
    std::uint64_t tellg() override { return position_; }
    void seekg(std::uint64_t pos) override { position_ = pos; }

private:
    std::span<const std::uint8_t> data_;
    std::uint64_t position_ = 0;
};

EncodedImage encodeFailure(std::string reason) { return {{}, "EXR encode: " + std::move(reason)}; }
DecodedImage decodeFailure(std::string reason) { return {{}, "EXR decode: " + std::move(reason)}; }

constexpr const char* kChannels[4] = {"R", "G", "B", "A"};

Imf::Compression compressionOf(ExrCompression c) {
    switch (c) {
        case ExrCompression::Zip: return Imf::ZIP_COMPRESSION;
        case ExrCompression::Piz: return Imf::PIZ_COMPRESSION;
        case ExrCompression::None: break;
    }
    return Imf::NO_COMPRESSION;
}

EncodedImage encodeExrChecked(const Image& image, ExrCompression compression) {
    Imf::Header header(image.width, image.height);
    header.compression() = compressionOf(compression);
    header.lineOrder() = Imf::INCREASING_Y;
    for (const char* name : kChannels) header.channels().insert(name, Imf::Channel(Imf::HALF));

    MemoryOStream stream;
    const std::size_t lineBytes = std::size_t(image.width) * 8;
    stream.bytes.reserve(std::size_t(image.height) * (lineBytes + 16) + 4096);  // lines, offsets, header
    {
        Imf::OutputFile file(stream, header, 0);
        std::vector<char> line(lineBytes);
        Imf::FrameBuffer frameBuffer;
        for (int c = 0; c < 4; ++c) frameBuffer.insert(kChannels[c], Imf::Slice(Imf::HALF, line.data() + 2 * c, 8, 0));
        file.setFrameBuffer(frameBuffer);
        const int channels = bytesPerPixel(image.format);
        for (int y = image.height - 1; y >= 0; --y) {
            if (image.format == PixelFormat::RGBA16F)
                std::memcpy(line.data(), image.row(y), line.size());
            else
                srgb8ToLinearHalf(image.row(y), channels, line.data(), std::size_t(image.width));
            file.writePixels(1);
        }
    }
    if (stream.failed) return encodeFailure("out of memory while finishing the file");
    return {std::move(stream.bytes), {}};
}

DecodedImage decodeExrChecked(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 8 || !Imf::isImfMagic(reinterpret_cast<const char*>(bytes.data())))
        return decodeFailure("not an OpenEXR file (bad magic number)");
    MemoryIStream stream(bytes);
    {
        // The size is checked from the header alone, before InputFile reads the
        // line offset table or allocates anything for the pixels.
        int version = 0;
        std::memcpy(&version, bytes.data() + 4, 4);
        stream.seekg(8);
        Imf::Header header;
        header.readFrom(stream, version);
        const Imath::Box2i& window = header.dataWindow();
        const std::int64_t width = std::int64_t(window.max.x) - window.min.x + 1;
        const std::int64_t height = std::int64_t(window.max.y) - window.min.y + 1;
        if (auto problem = codec::decodedSizeProblem(width, height); !problem.empty()) return decodeFailure(problem);
        stream.seekg(0);
    }
    Imf::InputFile file(stream, 0);
    const Imf::Header& header = file.header();
    const Imath::Box2i& window = header.dataWindow();
    const std::int64_t width = std::int64_t(window.max.x) - window.min.x + 1;
    const std::int64_t height = std::int64_t(window.max.y) - window.min.y + 1;

    const Imf::ChannelList& channels = header.channels();
    if (!channels.findChannel("R") && !channels.findChannel("G") && !channels.findChannel("B")) {
        std::string names;
        for (auto it = channels.begin(); it != channels.end(); ++it)
            names += (names.empty() ? "" : ", ") + std::string(it.name());
        return decodeFailure(fmt::format("no R, G or B channel (the file has: {})", names.empty() ? "none" : names));
    }

    DecodedImage result{Image(int(width), int(height), PixelFormat::RGBA16F), {}};
    // OpenEXR addresses pixel (x, y) of a slice at base + x·xStride + y·yStride with
    // the data window's coordinates, so the base is moved back by the window origin.
    const auto stride = std::int64_t(result.image.stride());
    const auto origin = std::uintptr_t(result.image.pixels.data()) -
                        std::uintptr_t(std::int64_t(window.min.x) * 8 + std::int64_t(window.min.y) * stride);
    Imf::FrameBuffer frameBuffer;
    for (int c = 0; c < 4; ++c)
        frameBuffer.insert(kChannels[c], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(origin + std::uintptr_t(2 * c)),
                                                    8, std::size_t(stride), 1, 1, c == 3 ? 1.0 : 0.0));
    file.setFrameBuffer(frameBuffer);
    file.readPixels(window.min.y, window.max.y);
    codec::flipRows(result.image);  // the data window's first line is the top row
    return result;
}

}  // namespace

EncodedImage encodeExr(const Image& image) { return encodeExr(image, ExrCompression::None); }

EncodedImage encodeExr(const Image& image, ExrCompression compression) {
    if (auto problem = codec::imageProblem(image); !problem.empty()) return encodeFailure(problem);
    try {
        return encodeExrChecked(image, compression);
    } catch (const std::exception& e) {
        return encodeFailure(e.what());
    }
}

std::optional<ExrCompression> exrCompressionNamed(std::string_view name) {
    if (name == "none") return ExrCompression::None;
    if (name == "zip") return ExrCompression::Zip;
    if (name == "piz") return ExrCompression::Piz;
    return std::nullopt;
}

DecodedImage decodeExr(std::span<const std::uint8_t> bytes) {
    try {
        return decodeExrChecked(bytes);
    } catch (const std::exception& e) {
        return decodeFailure(e.what());
    }
}

DecodedImage decodeExr(const std::filesystem::path& path) {
    std::vector<std::uint8_t> bytes;
    try {
        std::error_code error;
        const auto status = std::filesystem::status(path, error);
        if (error) return decodeFailure(fmt::format("cannot open the file: {}", error.message()));
        if (!std::filesystem::is_regular_file(status)) return decodeFailure("not a regular file");
        std::ifstream in(path, std::ios::binary);
        if (!in) return decodeFailure(fmt::format("cannot open the file: {}", std::strerror(errno)));
        bytes.resize(std::filesystem::file_size(path));
        if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size())))
            return decodeFailure(fmt::format("cannot read the file: {}", std::strerror(errno)));
    } catch (const std::exception& e) {
        return decodeFailure(e.what());
    }
    return decodeExr(std::span<const std::uint8_t>(bytes));
}

}  // namespace halocast
