#include "render/FaceUnwrap.h"

#include "platform/image/ColorSpace.h"
#include "platform/image/Half.h"

#include <tbb/blocked_range.h>
#include <tbb/blocked_range2d.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>

namespace halocast {

namespace {

using Tap = UnwrapTable::Tap;
using ViewMix = UnwrapTable::ViewMix;

constexpr double kPi = 3.14159265358979323846;
// tan(50 degrees): half the extent of a face's 100-degree view.
constexpr double kHalfExtent = 1.19175359259421;
// Weight 1 of the fixed-point weights.
constexpr int kOne = 1 << 15;
// Rows of one task of the parallel loops.
constexpr int kRowsPerTask = 8;
// The tiles of the table's loop: rows and columns.
constexpr int kTileRows = 64, kTileColumns = 64;
// How many pixels ahead the table's loop fetches texels.
constexpr int kAhead = 4;
// Face index of a pixel that no piece keeps.
constexpr std::uint32_t kNoFace = 7u << 28;

// 8-bit sRGB code -> linear light in 0..65535.
const std::array<std::uint16_t, 256>& decodeTable() {
    static const auto table = [] {
        std::array<std::uint16_t, 256> t{};
        for (int i = 0; i < 256; ++i) t[std::size_t(i)] = std::uint16_t(std::lround(srgbToLinear(i / 255.0) * 65535.0));
        return t;
    }();
    return table;
}

// Linear light in 0..65535 -> 8-bit sRGB code.
const std::array<std::uint8_t, 65536>& encodeTable() {
    static const auto table = [] {
        std::array<std::uint8_t, 65536> t{};
        for (int i = 0; i < 65536; ++i) t[std::size_t(i)] = linearToSrgb8(i / 65535.0);
        return t;
    }();
    return table;
}

// Longitude (radians, -pi..pi) of texture u, as the shader has it.
double longitudeOf(double u) {
    double lon = (u - 0.5) * 2.0 * kPi;
    if (std::abs(lon) > kPi) lon -= std::copysign(2.0 * kPi, lon);
    return lon;
}

// The mix of a blending face's four views at longitude `lon`: each view's weight falls off
// linearly over a quarter turn from its heading (_Main at 0, _MainR at 180 degrees,
// _MainX at xSign * 90, _MainRX at -xSign * 90), normalised; with `nearest` only the
// views of the largest weight count. At most two views have weight anywhere.
ViewMix mixAt(double lon, float xSign, bool nearest) {
    const double q = lon / (0.5 * kPi);
    std::array<double, 4> w{std::max(0.0, 1.0 - std::abs(q)), std::max(0.0, 1.0 - std::abs(std::abs(q) - 2.0)),
                            std::max(0.0, 1.0 - std::abs(q - xSign)), std::max(0.0, 1.0 - std::abs(q + xSign))};
    if (nearest) {
        const double top = *std::max_element(w.begin(), w.end());
        for (double& x : w) x = x >= top ? 1.0 : 0.0;
    }
    int a = 0;
    for (int i = 1; i < 4; ++i)
        if (w[std::size_t(i)] > w[std::size_t(a)]) a = i;
    int b = a;
    for (int i = 0; i < 4; ++i)
        if (i != a && w[std::size_t(i)] > 0.0 && (b == a || w[std::size_t(i)] > w[std::size_t(b)])) b = i;
    ViewMix m;
    m.a = std::uint8_t(a), m.b = std::uint8_t(b);
    if (b != a) m.wb = std::uint16_t(std::lround(w[std::size_t(b)] / (w[std::size_t(a)] + w[std::size_t(b)]) * kOne));
    return m;
}

// The lower texel of a linear filter's pair at texture coordinate s, clamped so that the
// pair lies inside the face, and the weight of the upper one: GL's clamp to the edge.
std::pair<int, std::uint16_t> texelOf(double s, int n) {
    const double x = s * n - 0.5;
    const double x0 = std::floor(x);
    if (!(x0 >= 0.0)) return {0, 0};
    if (x0 >= n - 1) return {n - 2, std::uint16_t(kOne)};
    return {int(x0), std::uint16_t(std::lround((x - x0) * kOne))};
}

// Where the pixels of some columns of an eye sample: the pieces over each column, in
// drawing order, with the longitude there, and the latitude of every piece over every row.
class Geometry {
public:
    Geometry(const UnwrapLayout& layout, std::span<const ColumnSpan> spans, bool nearest)
        : layout_(layout), pieces_(layout.pieces.size()) {
        const int h = layout.height;
        rows_.resize(std::size_t(h) * pieces_);
        for (int y = 0; y < h; ++y)
            for (std::size_t p = 0; p < pieces_; ++p) {
                const UnwrapPiece& piece = layout.pieces[p];
                const double py = y + 0.5;
                Row& r = rows_[std::size_t(y) * pieces_ + p];
                r.in = piece.y0 <= py && py < piece.y1;
                if (!r.in) continue;
                const double v = piece.v0 + (py - piece.y0) / (piece.y1 - piece.y0) * (piece.v1 - piece.v0);
                const double lat = (v - 0.5) * kPi;
                r.sinLat = std::sin(lat), r.cosLat = std::cos(lat);
            }
        for (const ColumnSpan& s : spans)
            for (int x = s.first; x < s.first + s.count; ++x) {
                std::vector<Hit>& hits = columns_.emplace_back();
                const double px = x + 0.5;
                for (std::size_t p = 0; p < pieces_; ++p) {
                    const UnwrapPiece& piece = layout.pieces[p];
                    if (!(piece.x0 <= px && px < piece.x1)) continue;
                    const double u = piece.u0 + (px - piece.x0) / (piece.x1 - piece.x0) * (piece.u1 - piece.u0);
                    const double lon = longitudeOf(u);
                    const UnwrapFace& face = layout.faces[std::size_t(piece.face)];
                    hits.push_back({std::uint8_t(p), std::sin(lon), std::cos(lon),
                                    face.blend ? mixAt(lon, face.xSign, nearest) : ViewMix{}});
                }
            }
    }

    // The sample of the pixel in row y of the i-th column, and the mix of its face's views.
    Tap tapAt(std::size_t i, int y, ViewMix& mix) const {
        Tap tap{kNoFace, 0, 0};
        for (const Hit& hit : columns_[i]) {
            const Row& r = rows_[std::size_t(y) * pieces_ + hit.piece];
            if (!r.in) continue;
            const glm::dvec3 d(r.cosLat * hit.sinLon, r.sinLat, r.cosLat * hit.cosLon);
            const int f = layout_.pieces[hit.piece].face;
            const UnwrapFace& face = layout_.faces[std::size_t(f)];
            const double dominant = std::max({std::abs(d.x), std::abs(d.y), std::abs(d.z)});
            const double z = glm::dot(d, glm::dvec3(face.forward));
            // A hair of overlap, as the shader has, so that no border pixel is left to
            // neither face.
            if (z < dominant - 1e-6) continue;
            const double zk = z * kHalfExtent;
            const int n = layout_.faceSize;
            const auto [tx, fx] = texelOf(glm::dot(d, glm::dvec3(face.right)) / zk * 0.5 + 0.5, n);
            const auto [ty, fy] = texelOf(glm::dot(d, glm::dvec3(face.up)) / zk * 0.5 + 0.5, n);
            tap = {std::uint32_t(f) << 28 | (std::uint32_t(ty) * std::uint32_t(n) + std::uint32_t(tx)), fx, fy};
            mix = hit.mix;
        }
        return tap;
    }

    // The first piece of face f over the i-th column's mix, or none.
    const ViewMix* firstMix(std::size_t i, int f) const {
        for (const Hit& hit : columns_[i])
            if (layout_.pieces[hit.piece].face == f) return &hit.mix;
        return nullptr;
    }

private:
    struct Row {
        double sinLat = 0, cosLat = 0;
        bool in = false;
    };
    struct Hit {
        std::uint8_t piece;
        double sinLon, cosLon;
        ViewMix mix;
    };
    const UnwrapLayout& layout_;
    const std::size_t pieces_;
    std::vector<Row> rows_;                  // height x pieces
    std::vector<std::vector<Hit>> columns_;  // in the order of the spans
};

[[gnu::always_inline]] inline int lerp(int a, int b, int f) { return a + (((b - a) * f + (kOne >> 1)) >> 15); }

// The sample of one pixel: colour and alpha, and whether any texel of non-zero weight has
// coverage (alpha above 0).
struct Sample8 {
    int c[4];  // linear 0..65535, alpha 0..65535
    bool covered;
};
struct SampleF {
    float c[4];
    bool covered;
};

// The first byte of every view of every face, and the faces that blend.
struct Bases {
    std::array<std::array<const std::uint8_t*, 4>, 8> view{};
    std::array<bool, 8> blend{};
    std::size_t faces = 0;
    std::size_t stride = 0;  // bytes of a face's row
};

Bases basesOf(const UnwrapViews& in, const UnwrapLayout& layout) {
    Bases b;
    b.faces = in.face.size();
    for (std::size_t f = 0; f < in.face.size(); ++f) {
        b.blend[f] = layout.faces[f].blend;
        for (std::size_t v = 0; v < 4; ++v) b.view[f][v] = in.face[f][v] ? in.face[f][v]->pixels.data() : nullptr;
    }
    return b;
}

// 8-bit sRGB views; with `Alpha`, alpha and coverage too.
template <bool Alpha>
struct Srgb8Views {
    using Sample = Sample8;
    static constexpr std::size_t kTexel = 4;
    const std::uint16_t* dec = decodeTable().data();

    [[gnu::always_inline]] inline Sample sample(const std::uint8_t* p, std::size_t stride, const Tap& t) const {
        const std::uint8_t* q = p + stride;
        // The four texels' weights in 1/32768, summing to exactly 32768.
        const std::uint32_t fx = t.fx, fy = t.fy;
        const std::uint32_t w11 = (fx * fy + (kOne >> 1)) >> 15, w10 = fx - w11, w01 = fy - w11;
        const std::uint32_t w00 = kOne - fx - fy + w11;
        Sample s;
        for (int c = 0; c < 3; ++c)
            s.c[c] = int(
                (dec[p[c]] * w00 + dec[p[4 + c]] * w10 + dec[q[c]] * w01 + dec[q[4 + c]] * w11 + (kOne >> 1)) >> 15);
        if constexpr (Alpha) {
            s.c[3] = int(
                (p[3] * 257u * w00 + p[7] * 257u * w10 + q[3] * 257u * w01 + q[7] * 257u * w11 + (kOne >> 1)) >> 15);
            s.covered = (p[3] && w00) || (p[7] && w10) || (q[3] && w01) || (q[7] && w11);
        } else {
            s.c[3] = 65535, s.covered = true;
        }
        return s;
    }
    [[gnu::always_inline]] static inline Sample mix(const Sample& a, const Sample& b, int wb) {
        Sample s;
        for (int c = 0; c < 4; ++c) s.c[c] = lerp(a.c[c], b.c[c], wb);
        s.covered = (a.covered && wb < kOne) || (b.covered && wb > 0);
        return s;
    }
};

// Half-float views.
struct HalfViews {
    using Sample = SampleF;
    static constexpr std::size_t kTexel = 8;

    Sample sample(const std::uint8_t* bytes, std::size_t stride, const Tap& t) const {
        const auto* p = reinterpret_cast<const Half*>(bytes);
        const auto* q = reinterpret_cast<const Half*>(bytes + stride);
        const float fx = float(t.fx) / kOne, fy = float(t.fy) / kOne;
        Sample s;
        for (int c = 0; c < 4; ++c) {
            const float low = halfToFloat(p[c]) + (halfToFloat(p[4 + c]) - halfToFloat(p[c])) * fx;
            const float high = halfToFloat(q[c]) + (halfToFloat(q[4 + c]) - halfToFloat(q[c])) * fx;
            s.c[c] = low + (high - low) * fy;
        }
        s.covered = s.c[3] > 0.0f;
        return s;
    }
    static Sample mix(const Sample& a, const Sample& b, int wb) {
        const float w = float(wb) / kOne;
        Sample s;
        for (int c = 0; c < 4; ++c) s.c[c] = a.c[c] + (b.c[c] - a.c[c]) * w;
        s.covered = s.c[3] > 0.0f;
        return s;
    }
};

// Writes samples into an 8-bit image of `Channels` channels (3 or 4); with `Coverage`, the
// alpha is the sample's and a pixel no covered texel reaches keeps the background.
template <int Channels, bool Coverage>
struct Write8 {
    static constexpr std::size_t kPixel = Channels;
    const std::uint8_t* enc = encodeTable().data();
    std::array<std::uint8_t, 4> background;

    explicit Write8(const Vec4& bg)
        : background{linearToSrgb8(bg.r), linearToSrgb8(bg.g), linearToSrgb8(bg.b), unitToByte(bg.a)} {}

    [[gnu::always_inline]] inline void operator()(std::uint8_t* d, const Sample8& s) const {
        if (Coverage && !s.covered) return none(d);
        d[0] = enc[s.c[0]], d[1] = enc[s.c[1]], d[2] = enc[s.c[2]];
        if constexpr (Channels == 4) d[3] = Coverage ? std::uint8_t((s.c[3] * 255 + 32767) / 65535) : 255;
    }
    void none(std::uint8_t* d) const {
        for (std::size_t c = 0; c < std::size_t(Channels); ++c) d[c] = background[c];
    }
};

struct WriteHalf {
    static constexpr std::size_t kPixel = 8;
    std::array<Half, 4> background;
    bool coverage;

    WriteHalf(const Vec4& bg, bool cov)
        : background{floatToHalf(bg.r), floatToHalf(bg.g), floatToHalf(bg.b), floatToHalf(bg.a)}, coverage(cov) {}

    void operator()(std::uint8_t* d, const SampleF& s) const {
        if (coverage && !s.covered) return none(d);
        const Half h[4] = {floatToHalf(s.c[0]), floatToHalf(s.c[1]), floatToHalf(s.c[2]),
                           coverage ? floatToHalf(s.c[3]) : kHalfOne};
        std::memcpy(d, h, sizeof(h));
    }
    void none(std::uint8_t* d) const { std::memcpy(d, background.data(), sizeof(background)); }
};

// One pixel: the tap's face, its view or the mix `m` of two, written.
template <class Views, class Write>
[[gnu::always_inline]] inline void pixel(const Views& views, const Write& write, const Bases& bases, const Tap& t,
                                         const ViewMix& m, std::uint8_t* d) {
    const std::uint32_t f = t.texel >> 28;
    if (f >= bases.faces) return write.none(d);
    const std::size_t offset = std::size_t(t.texel & 0x0FFFFFFFu) * Views::kTexel;
    const auto& view = bases.view[f];
    if (!bases.blend[f]) return write(d, views.sample(view[0] + offset, bases.stride, t));
    const auto a = views.sample(view[m.a] + offset, bases.stride, t);
    if (m.wb == 0) return write(d, a);
    write(d, Views::mix(a, views.sample(view[m.b] + offset, bases.stride, t), m.wb));
}

// Calls body(views, write) with the sampler and writer of the views' and the output's formats.
template <class Body>
void withFormats(const UnwrapViews& views, const UnwrapOutput& out, Body&& body) {
    const Image* any = nullptr;
    for (const auto& f : views.face)
        for (const Image* v : f)
            if (v && !any) any = v;
    assert(any && "unwrap: no views");
    const Vec4& bg = out.background;
    if (any->format == PixelFormat::RGBA16F) {
        assert(out.image->format == PixelFormat::RGBA16F && "unwrap: half-float views need a half-float output");
        body(HalfViews{}, WriteHalf(bg, out.coverage));
    } else if (out.image->format == PixelFormat::RGBA8) {
        if (out.coverage)
            body(Srgb8Views<true>{}, Write8<4, true>(bg));
        else
            body(Srgb8Views<false>{}, Write8<4, false>(bg));
    } else {
        assert(out.image->format == PixelFormat::RGB8 && "unwrap: 8-bit views need an 8-bit output");
        if (out.coverage)
            body(Srgb8Views<true>{}, Write8<3, true>(bg));
        else
            body(Srgb8Views<false>{}, Write8<3, false>(bg));
    }
}

std::uint8_t* outputPixel(const UnwrapOutput& out, int x, int y) {
    return out.image->row(out.y + y) + std::size_t(out.x + x) * std::size_t(bytesPerPixel(out.image->format));
}

}  // namespace

bool unwrapSupports(const UnwrapLayout& layout) {
    if (layout.width < 1 || layout.height < 1 || layout.faceSize < 2 || layout.faceSize > 16384) return false;
    if (layout.faces.size() > 7) return false;
    for (const UnwrapFace& f : layout.faces)
        if (f.blend && std::abs(f.xSign) != 1.0f) return false;
    for (const UnwrapPiece& p : layout.pieces)
        if (p.face < 0 || std::size_t(p.face) >= layout.faces.size() || !(p.x1 > p.x0) || !(p.y1 > p.y0)) return false;
    return layout.pieces.size() <= 255;
}

UnwrapTable::UnwrapTable(const UnwrapLayout& layout) : layout_(layout) {
    assert(unwrapSupports(layout) && "UnwrapTable: a layout the unwrap does not support");
    const int w = layout.width, h = layout.height;
    const ColumnSpan all{0, w};
    const Geometry geometry(layout_, {&all, 1}, false);
    mixes_.resize(layout.faces.size());
    for (std::size_t f = 0; f < layout.faces.size(); ++f) {
        if (!layout.faces[f].blend) continue;
        mixes_[f].resize(std::size_t(w));
        for (int x = 0; x < w; ++x)
            if (const ViewMix* m = geometry.firstMix(std::size_t(x), int(f))) mixes_[f][std::size_t(x)] = *m;
    }
    taps_.resize(std::size_t(w) * std::size_t(h));
    tbb::parallel_for(tbb::blocked_range<int>(0, h, kRowsPerTask), [&](const tbb::blocked_range<int>& rows) {
        ViewMix unused;
        for (int y = rows.begin(); y < rows.end(); ++y) {
            Tap* row = taps_.data() + std::size_t(y) * std::size_t(w);
            for (int x = 0; x < w; ++x) row[x] = geometry.tapAt(std::size_t(x), y, unused);
        }
    });
}

std::size_t UnwrapTable::bytes() const {
    std::size_t n = taps_.size() * sizeof(Tap);
    for (const auto& m : mixes_) n += m.size() * sizeof(ViewMix);
    return n;
}

void UnwrapTable::unwrap(const UnwrapViews& in, const UnwrapOutput& out) const {
    const int w = layout_.width, h = layout_.height;
    Bases bases = basesOf(in, layout_);
    std::array<const ViewMix*, 8> mixes{};
    for (std::size_t f = 0; f < mixes_.size(); ++f) mixes[f] = mixes_[f].empty() ? nullptr : mixes_[f].data();
    static const ViewMix kNone{};
    withFormats(in, out, [&](const auto& views, const auto& write) {
        using Views = std::decay_t<decltype(views)>;
        using Write = std::decay_t<decltype(write)>;
        bases.stride = std::size_t(layout_.faceSize) * Views::kTexel;
        // In tiles: a tile's pixels sample a compact part of a face, where a row across a cap
        // would sweep its face's whole circle.
        const tbb::blocked_range2d<int> image(0, h, kTileRows, 0, w, kTileColumns);
        tbb::parallel_for(
            image,
            [&](const tbb::blocked_range2d<int>& tile) {
                for (int y = tile.rows().begin(); y < tile.rows().end(); ++y) {
                    const Tap* taps = taps_.data() + std::size_t(y) * std::size_t(w);
                    const int x0 = tile.cols().begin();
                    std::uint8_t* d = outputPixel(out, x0, y);
                    const int x1 = tile.cols().end();
                    for (int x = x0; x < x1; ++x, d += Write::kPixel) {
                        // The texels of a pixel further on, on their way while this one is sampled.
                        if (x + kAhead < x1) {
                            const Tap& ahead = taps[x + kAhead];
                            const std::uint32_t g = ahead.texel >> 28;
                            if (g < bases.faces) {
                                const std::uint8_t* p = bases.view[g][0] +
                                                        std::size_t(ahead.texel & 0x0FFFFFFFu) * Views::kTexel;
                                __builtin_prefetch(p), __builtin_prefetch(p + bases.stride);
                            }
                        }
                        const std::uint32_t f = taps[x].texel >> 28;
                        const ViewMix& m = f < bases.faces && bases.blend[f] ? mixes[f][x] : kNone;
                        pixel(views, write, bases, taps[x], m, d);
                    }
                }
            },
            tbb::simple_partitioner());
    });
}

void unwrapColumns(const UnwrapLayout& layout, bool nearestView, std::span<const ColumnSpan> spans,
                   const UnwrapViews& in, const UnwrapOutput& out) {
    assert(unwrapSupports(layout) && "unwrapColumns: a layout the unwrap does not support");
    for ([[maybe_unused]] const ColumnSpan& s : spans)
        assert(s.first >= 0 && s.first + s.count <= layout.width && "unwrapColumns: a span outside the eye");
    const Geometry geometry(layout, spans, nearestView);
    Bases bases = basesOf(in, layout);
    withFormats(in, out, [&](const auto& views, const auto& write) {
        bases.stride = std::size_t(layout.faceSize) * std::decay_t<decltype(views)>::kTexel;
        tbb::parallel_for(tbb::blocked_range<int>(0, layout.height, kRowsPerTask),
                          [&](const tbb::blocked_range<int>& rows) {
                              for (int y = rows.begin(); y < rows.end(); ++y) {
                                  std::size_t i = 0;  // the column's place in the spans
                                  for (const ColumnSpan& s : spans)
                                      for (int x = s.first; x < s.first + s.count; ++x, ++i) {
                                          ViewMix m;
                                          const Tap t = geometry.tapAt(i, y, m);
                                          pixel(views, write, bases, t, m, outputPixel(out, x, y));
                                      }
                              }
                          });
    });
}

}  // namespace halocast
