// PNG: encoded here with zlib, decoded through libspng.
//
// The encoder cuts the picture into strips of whole rows (file order, top row first) and
// filters and compresses the strips at the same time, one task each. Every strip has a
// raw deflate stream of its own, ended with a sync flush (the last one with the final
// block), so the streams joined in order are one valid deflate stream: the file's zlib
// stream is the two-byte header, the strips, and the Adler-32 of the filtered rows
// combined from the strips' own. Each strip is one IDAT chunk. With zlib's run-length
// strategy a match only reaches back one byte, so starting each strip with an empty
// history costs nothing but a block boundary. No copy of the image is made: a strip
// filters its rows straight from the Image (a linear-half row is converted into a
// one-row buffer on the way, together with the row above it).

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include <fmt/format.h>
#include <spng.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <zlib.h>

#include "platform/image/CodecSupport.h"
#include "platform/image/ColorSpace.h"
#include "platform/image/ImageCodec.h"

namespace halocast {

namespace {

struct ContextDeleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextDeleter>;

EncodedImage encodeFailure(std::string reason) { return {{}, "PNG encode: " + std::move(reason)}; }
DecodedImage decodeFailure(std::string reason) { return {{}, "PNG decode: " + std::move(reason)}; }

std::string spngError(const char* step, int code) { return fmt::format("{} failed: {}", step, spng_strerror(code)); }

// Rows of one strip hold about this many bytes (at least one row): enough work per task
// to hide its set-up, and enough strips to keep every core busy on a 2048 x 2048 frame.
constexpr std::size_t kStripBytes = 192 * 1024;

void putU32(std::uint8_t* at, std::uint32_t v) {
    at[0] = std::uint8_t(v >> 24), at[1] = std::uint8_t(v >> 16), at[2] = std::uint8_t(v >> 8), at[3] = std::uint8_t(v);
}

void appendU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    std::uint8_t b[4];
    putU32(b, v);
    out.insert(out.end(), b, b + 4);
}

// A whole chunk: length, type, data, CRC of type and data.
void appendChunk(std::vector<std::uint8_t>& out, const char type[4], const std::uint8_t* data, std::size_t size) {
    appendU32(out, std::uint32_t(size));
    const std::size_t at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    appendU32(out, std::uint32_t(crc32(0, out.data() + at, uInt(size + 4))));
}

// The five row filters of the PNG format, each applied to `row` (n bytes, `bpp` bytes a
// pixel) against the unfiltered row above it (`up`, zeros for the first row); the one
// with the smallest sum of its bytes taken as signed values goes to `out` behind its
// type byte (the usual minimum-sum heuristic).
class RowFilter {
public:
    RowFilter(std::size_t n, int bpp) : n_(n), bpp_(std::size_t(bpp)) {
        for (auto& b : buffers_) b.resize(n + 1);
        for (std::size_t f = 0; f < 5; ++f) buffers_[f][0] = std::uint8_t(f);
    }

    // The chosen filtered row, n + 1 bytes.
    const std::uint8_t* filter(const std::uint8_t* row, const std::uint8_t* up) {
        const std::size_t n = n_, bpp = bpp_;
        std::uint8_t* none = buffers_[0].data() + 1;
        std::uint8_t* sub = buffers_[1].data() + 1;
        std::uint8_t* upf = buffers_[2].data() + 1;
        std::uint8_t* avg = buffers_[3].data() + 1;
        std::uint8_t* paeth = buffers_[4].data() + 1;
        std::uint32_t sums[5] = {0, 0, 0, 0, 0};
        auto mag = [](std::uint8_t v) { return std::uint32_t(v < 128 ? v : 256 - v); };
        const std::size_t head = std::min(bpp, n);
        for (std::size_t i = 0; i < head; ++i) {  // no pixel to the left: a = c = 0
            const std::uint8_t x = row[i], b = up[i];
            none[i] = x, sub[i] = x, upf[i] = std::uint8_t(x - b), avg[i] = std::uint8_t(x - (b >> 1));
            paeth[i] = std::uint8_t(x - b);  // Paeth(0, b, 0) is b
            sums[0] += mag(x), sums[1] += mag(x), sums[2] += mag(upf[i]), sums[3] += mag(avg[i]),
                sums[4] += mag(paeth[i]);
        }
        std::uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0;
        for (std::size_t i = head; i < n; ++i) {
            const int x = row[i], a = row[i - bpp], b = up[i], c = up[i - bpp];
            const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
            const int predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
            const std::uint8_t f1 = std::uint8_t(x - a), f2 = std::uint8_t(x - b),
                               f3 = std::uint8_t(x - ((a + b) >> 1)), f4 = std::uint8_t(x - predictor);
            none[i] = std::uint8_t(x), sub[i] = f1, upf[i] = f2, avg[i] = f3, paeth[i] = f4;
            s0 += mag(std::uint8_t(x)), s1 += mag(f1), s2 += mag(f2), s3 += mag(f3), s4 += mag(f4);
        }
        sums[0] += s0, sums[1] += s1, sums[2] += s2, sums[3] += s3, sums[4] += s4;
        const std::size_t best = std::size_t(std::min_element(sums, sums + 5) - sums);
        return buffers_[best].data();
    }

private:
    std::size_t n_, bpp_;
    std::array<std::vector<std::uint8_t>, 5> buffers_;
};

struct DeflateStream {
    z_stream z{};
    bool open = false;
    ~DeflateStream() {
        if (open) deflateEnd(&z);
    }
};

// One strip's IDAT chunk, complete but for the CRC and, in the last strip, the Adler-32
// that ends the zlib stream (both added once every strip is done).
struct Strip {
    std::vector<std::uint8_t> chunk;  // length, "IDAT", data
    std::uint32_t crc = 0;            // of "IDAT" and the data so far
    std::uint32_t adler = 1;          // of this strip's filtered rows alone
    std::size_t filteredBytes = 0;
    std::string error;
};

void encodeStrip(const Image& image, int channels, int firstRow, int endRow, bool first, bool last, Strip& strip) {
    const std::size_t rowBytes = std::size_t(image.width) * std::size_t(channels);
    const bool half = image.format == PixelFormat::RGBA16F;
    // File row r is the Image's row height - 1 - r.
    auto imageRow = [&](int fileRow) { return image.row(image.height - 1 - fileRow); };
    std::vector<std::uint8_t> converted(half ? 2 * rowBytes : 0);
    std::vector<std::uint8_t> zeros(firstRow == 0 ? rowBytes : 0);
    auto rowBytesOf = [&](int fileRow, int slot) -> const std::uint8_t* {
        if (!half) return imageRow(fileRow);
        std::uint8_t* to = converted.data() + std::size_t(slot) * rowBytes;
        linearHalfToSrgb8(imageRow(fileRow), to, 4, std::size_t(image.width));
        return to;
    };

    DeflateStream d;
    if (deflateInit2(&d.z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK) {
        strip.error = "cannot set up zlib's compressor";
        return;
    }
    d.open = true;
    const std::size_t raw = std::size_t(endRow - firstRow) * (rowBytes + 1);
    std::vector<std::uint8_t>& out = strip.chunk;
    out.resize(8 + (first ? 2 : 0) + deflateBound(&d.z, uLong(raw)) + 16);
    std::memcpy(out.data() + 4, "IDAT", 4);
    std::size_t used = 8;
    if (first) out[used++] = 0x78, out[used++] = 0x01;  // deflate, 32 KiB window, fastest; 0x7801 % 31 == 0

    RowFilter filter(rowBytes, channels);
    int slot = 0;
    const std::uint8_t* up = firstRow == 0 ? zeros.data() : rowBytesOf(firstRow - 1, slot++);
    for (int r = firstRow; r < endRow; ++r) {
        const std::uint8_t* row = rowBytesOf(r, slot);
        slot ^= 1;
        const std::uint8_t* filtered = filter.filter(row, up);
        strip.adler = std::uint32_t(adler32(strip.adler, filtered, uInt(rowBytes + 1)));
        d.z.next_in = const_cast<Bytef*>(filtered);
        d.z.avail_in = uInt(rowBytes + 1);
        const int flush = r + 1 < endRow ? Z_NO_FLUSH : (last ? Z_FINISH : Z_SYNC_FLUSH);
        do {
            if (used == out.size()) out.resize(out.size() * 2);
            d.z.next_out = out.data() + used;
            d.z.avail_out = uInt(std::min<std::size_t>(out.size() - used, 1u << 30));
            const int rc = deflate(&d.z, flush);
            used = std::size_t(d.z.next_out - out.data());
            if (rc == Z_STREAM_ERROR) {
                strip.error = "zlib's compressor failed";
                return;
            }
        } while (d.z.avail_in > 0 || d.z.avail_out == 0);
        up = row;
    }
    out.resize(used);
    strip.filteredBytes = raw;
    strip.crc = std::uint32_t(crc32(0, out.data() + 4, uInt(used - 4)));
}

EncodedImage encodePngChecked(const Image& image) {
    const bool alpha = image.format != PixelFormat::RGB8;
    const int channels = alpha ? 4 : 3;
    const std::size_t rowBytes = std::size_t(image.width) * std::size_t(channels);
    const int rowsPerStrip = int(std::clamp<std::size_t>(kStripBytes / rowBytes, 1, std::size_t(image.height)));
    const int stripCount = (image.height + rowsPerStrip - 1) / rowsPerStrip;
    std::vector<Strip> strips(static_cast<std::size_t>(stripCount));
    tbb::parallel_for(tbb::blocked_range<int>(0, stripCount, 1), [&](const tbb::blocked_range<int>& range) {
        for (int s = range.begin(); s != range.end(); ++s) {
            const int first = s * rowsPerStrip, end = std::min(image.height, first + rowsPerStrip);
            encodeStrip(image, channels, first, end, s == 0, s + 1 == stripCount, strips[std::size_t(s)]);
        }
    });
    for (const Strip& s : strips)
        if (!s.error.empty()) return encodeFailure(s.error);

    // The zlib stream ends with the Adler-32 of all filtered rows, in the last chunk.
    std::uint32_t adler = strips[0].adler;
    for (std::size_t s = 1; s < strips.size(); ++s)
        adler = std::uint32_t(adler32_combine(adler, strips[s].adler, z_off_t(strips[s].filteredBytes)));
    Strip& tail = strips.back();
    appendU32(tail.chunk, adler);
    tail.crc = std::uint32_t(crc32(tail.crc, tail.chunk.data() + tail.chunk.size() - 4, 4));

    std::size_t total = 8 + 25 + 13 + 12;  // signature, IHDR, sRGB, IEND
    for (const Strip& s : strips) total += s.chunk.size() + 4;
    std::vector<std::uint8_t> file;
    file.reserve(total);
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    file.insert(file.end(), kSignature, kSignature + 8);
    std::uint8_t ihdr[13];
    putU32(ihdr, std::uint32_t(image.width));
    putU32(ihdr + 4, std::uint32_t(image.height));
    ihdr[8] = 8;                         // bits per sample
    ihdr[9] = alpha ? 6 : 2;             // truecolour with alpha, or truecolour
    ihdr[10] = ihdr[11] = ihdr[12] = 0;  // deflate, adaptive filtering, no interlace
    appendChunk(file, "IHDR", ihdr, sizeof ihdr);
    const std::uint8_t intent = 0;  // sRGB, perceptual rendering intent
    appendChunk(file, "sRGB", &intent, 1);
    for (Strip& s : strips) {
        putU32(s.chunk.data(), std::uint32_t(s.chunk.size() - 8));
        file.insert(file.end(), s.chunk.begin(), s.chunk.end());
        appendU32(file, s.crc);
        std::vector<std::uint8_t>().swap(s.chunk);
    }
    appendChunk(file, "IEND", nullptr, 0);
    return {std::move(file), {}};
}

// Reads the header, checks the size, and only then allocates and decodes. Exceptions, such as a
// failed allocation, are left to decodePng.
DecodedImage decodePngChecked(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return decodeFailure("no data");
    Context ctx(spng_ctx_new(0));
    if (!ctx) return decodeFailure("cannot create a libspng context");
    int rc = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());
    if (rc != 0) return decodeFailure(spngError("reading the data", rc));

    spng_ihdr ihdr{};
    rc = spng_get_ihdr(ctx.get(), &ihdr);
    if (rc == SPNG_ESIGNATURE) return decodeFailure("not a PNG file (bad signature)");
    if (rc != 0) return decodeFailure(spngError("reading the header", rc));
    // Comes before the Image is built, both to refuse a huge allocation and because the unsigned
    // header sizes are cast to int there.
    if (auto problem = codec::decodedSizeProblem(ihdr.width, ihdr.height); !problem.empty())
        return decodeFailure(problem);

    spng_trns trns{};
    // Only the presence of the chunk matters here; libspng applies its contents during decoding.
    const bool hasTrns = spng_get_trns(ctx.get(), &trns) == 0;
    // Bit 4 of the colour type marks an alpha channel: types 4 and 6 have it, while 0, 2 and 3
    // need a tRNS chunk to become RGBA8.
    const bool alpha = (ihdr.color_type & 4) != 0 || hasTrns;  // grey+alpha or RGBA, or a tRNS chunk
    const int spngFormat = alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;

    DecodedImage result{Image(int(ihdr.width), int(ihdr.height), alpha ? PixelFormat::RGBA8 : PixelFormat::RGB8), {}};
    std::size_t size = 0;
    rc = spng_decoded_image_size(ctx.get(), spngFormat, &size);
    if (rc != 0) return decodeFailure(spngError("sizing the image", rc));
    // libspng writes straight into the Image, so both must agree on the length: a 3x2 RGB8 image
    // is 18 bytes on either side.
    if (size != result.image.pixels.size())
        return decodeFailure(fmt::format("libspng wants {} bytes for a {}x{} image", size, ihdr.width, ihdr.height));
    // Without SPNG_DECODE_TRNS the tRNS chunk would be ignored and its transparent pixels would
    // come out opaque.
    rc = spng_decode_image(ctx.get(), result.image.pixels.data(), size, spngFormat, alpha ? SPNG_DECODE_TRNS : 0);
    if (rc != 0) return decodeFailure(spngError("decoding the image", rc));
    // libspng delivers the top row first, so the rows are turned over in place to match the Image.
    codec::flipRows(result.image);
    return result;
}

}  // namespace

EncodedImage encodePng(const Image& image) {
    // Checked before any row is read, because image.row() computes addresses from the dimensions
    // without looking at the buffer's length.
    if (auto problem = codec::imageProblem(image); !problem.empty()) return encodeFailure(problem);
    try {
        return encodePngChecked(image);
    } catch (const std::exception& e) {
        return encodeFailure(e.what());
    }
}

DecodedImage decodePng(std::span<const std::uint8_t> bytes) {
    try {
        return decodePngChecked(bytes);
    } catch (const std::exception& e) {
        return decodeFailure(e.what());
    }
}

}  // namespace halocast
