#pragma once
// MiniEXR: a small, stateless writer of OpenEXR files — single part, scan lines,
// uncompressed, three half channels B, G, R — and HalfHelper, its float-to-half tables.
//
// The file is a fixed 313-byte header (only the four window maxima change), a table of
// 64-bit line offsets, and one block per line: y, the byte size 6·W, then W halves of B,
// of G and of R, all little-endian. Row 0 of the input is the file's first (top) line.
// Every sample is raised to the power 2.2 before conversion; the float-array forms do it
// in place (the caller's array holds the raised values afterwards), the colour-array forms
// on a copy. Conversion truncates toward zero everywhere.
//
// Failure: an input array shorter than (W·H − 1)·C + 3 samples throws std::out_of_range
// before anything is written; a file larger than the signed 32-bit range throws
// std::length_error; the path forms write the whole file in one atomic replace and throw
// the file system's error (FileError) unchanged, leaving nothing behind.
// Thread: no state; concurrent calls are safe when they do not share a float array.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include <glm/vec4.hpp>

namespace halocast::MiniEXR {

class HalfHelper {
public:
    // IEEE binary32 to binary16 by the table method: baseTable[b >> 23] plus the float's
    // mantissa shifted right by shiftTable[b >> 23], truncated. Magnitudes from 65504 to
    // just below 65536 give 65504, larger ones infinity; below 2^-24 they give a zero of
    // the same sign; a NaN keeps the top 10 bits of its mantissa.
    static std::uint16_t SingleToHalf(float single);
    // Exact for finite halves; half infinities and NaNs come back as float infinities and
    // NaNs of the same sign and top mantissa bits.
    static float HalfToSingle(std::uint16_t half);

    struct Tables {
        std::uint16_t baseTable[512];
        std::int8_t shiftTable[512];
        std::uint32_t mantissaTable[2048];
        std::uint32_t exponentTable[64];
        std::uint16_t offsetTable[64];
    };
    // Built once, on first use, and only read after that.
    static const Tables& tables();
};

class MiniEXR {
public:
    // The file of a W × H image of `channels` samples per pixel (R, G, B first); raises
    // the samples of `rgbaArray` to the power 2.2 in place.
    static std::vector<std::uint8_t> MiniEXRWrite(std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                                                  std::span<float> rgbaArray);
    // The same from colours (r, g, b taken; alpha dropped), on a copy.
    static std::vector<std::uint8_t> MiniEXRWrite(std::uint32_t width, std::uint32_t height,
                                                  std::span<const glm::vec4> colorArray);
    // The two forms above, written to `filePath` in one write (creating or replacing it).
    static void MiniEXRWrite(const std::filesystem::path& filePath, std::uint32_t width, std::uint32_t height,
                             std::uint32_t channels, std::span<float> rgbaArray);
    static void MiniEXRWrite(const std::filesystem::path& filePath, std::uint32_t width, std::uint32_t height,
                             std::span<const glm::vec4> colorArray);

    // Samples that come as halves (the pixels of a half-float texture): `halfBytes` holds
    // `channels` halves per pixel (R, G, B first), each as two bytes, low byte first (the
    // layout of an RGBA16F image), at least (W·H − 1)·C + 3 of them. Each half h stands
    // for the float sample s = h's value (Linear) or s = std::pow(std::max(h's value, 0),
    // 1 / 2.2f) (Display: a linear value display-encoded first, so that the file, raised
    // by 2.2, comes out linear). The file is byte for byte the one the float-array form
    // writes for those samples; the input is left as it is. Since a half takes at most
    // 65536 values, every sample is one lookup in a table of exact results.
    enum class HalfSamples { Linear, Display };
    static std::vector<std::uint8_t> MiniEXRWriteHalves(std::uint32_t width, std::uint32_t height,
                                                        std::uint32_t channels, std::span<const std::uint8_t> halfBytes,
                                                        HalfSamples samples);
    static void MiniEXRWriteHalves(const std::filesystem::path& filePath, std::uint32_t width, std::uint32_t height,
                                   std::uint32_t channels, std::span<const std::uint8_t> halfBytes,
                                   HalfSamples samples);

    // The writer's power alone: every sample s becomes std::pow(s, 2.2f), bit for bit.
    static void Raise(std::span<float> samples);

    // Size of the file of a W × H image: 313 + H·(6·W + 16).
    static std::uint64_t fileSize(std::uint32_t width, std::uint32_t height);
};

}  // namespace halocast::MiniEXR
