/*
 * Puts spherical video and ambisonic sound metadata into a moov tree in memory. The functions find
 * their track through Mp4Moov::track, and those working inside a sample entry have
 * Mp4Moov::sampleEntry open it first. The file changes only when the caller runs Mp4Moov::save
 * afterwards.
 */
#include "platform/video/SpatialBoxes.h"

#include <array>
#include <cstring>

namespace halocast {

namespace {

constexpr std::array<std::uint8_t, 16> kSphericalUuid = {0xff, 0xcc, 0x82, 0x63, 0xf8, 0x55, 0x4a, 0x93,
                                                         0x88, 0x14, 0x58, 0x7a, 0x02, 0x52, 0x1f, 0xdd};

void append32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(v >> s));
}

}  // namespace

void putSphericalV1Box(Mp4Moov& mp4, std::string_view xml) {
    Mp4Box* trak = mp4.track("vide");
    if (!trak) throw SphericalVideoError(mp4.file(), "version 1 box: it has no video track");
    // Only `uuid` boxes with this identifier go; others belong to someone else and stay. The
    // length test keeps the comparison inside short payloads.
    std::erase_if(trak->children, [](const Mp4Box& b) {
        return b.is("uuid") && b.data.size() >= 16 && std::memcmp(b.data.data(), kSphericalUuid.data(), 16) == 0;
    });
    std::vector<std::uint8_t> payload(kSphericalUuid.begin(), kSphericalUuid.end());
    payload.insert(payload.end(), xml.begin(), xml.end());
    trak->children.emplace_back("uuid", std::move(payload));
}

void nameMetadataSource(Mp4Moov& mp4, std::string_view tool) {
    Mp4Box* trak = mp4.track("vide");
    Mp4Box* entry = trak ? mp4.sampleEntry(*trak) : nullptr;
    Mp4Box* sv3d = entry ? entry->child("sv3d") : nullptr;
    if (!sv3d) throw SphericalVideoError(mp4.file(), "the video sample entry holds no sv3d box");
    // The tree holds `sv3d` as plain bytes until it is opened, so `svhd` could not be found before
    // this.
    sv3d->open(0, mp4.file());
    Mp4Box* svhd = sv3d->child("svhd");
    if (!svhd) throw SphericalVideoError(mp4.file(), "its sv3d box holds no svhd box");
    // Discards the old payload, so a longer earlier name leaves nothing behind.
    svhd->data.assign(4, 0);  // version 0, flags 0
    svhd->data.insert(svhd->data.end(), tool.begin(), tool.end());
    svhd->data.push_back(0);
}

void putSpatialAudioBox(Mp4Moov& mp4, int order) {
    Mp4Box* trak = mp4.track("soun");
    Mp4Box* entry = trak ? mp4.sampleEntry(*trak) : nullptr;
    if (!entry) throw SphericalVideoError(mp4.file(), "spatial audio box: it has no sound track with a sample entry");
    // Order 1 gives 4 channels and order 3 gives 16; for order 1 the payload comes to 12 + 4 * 4 =
    // 28 bytes.
    const std::uint32_t channels = std::uint32_t((order + 1) * (order + 1));
    std::vector<std::uint8_t> payload = {0, 0};  // version, ambisonic_type: periphonic
    append32(payload, std::uint32_t(order));
    payload.push_back(0);  // ambisonic_channel_ordering: ACN
    payload.push_back(0);  // ambisonic_normalization: SN3D
    append32(payload, channels);
    for (std::uint32_t c = 0; c < channels; ++c) append32(payload, c);
    entry->removeChildren("SA3D");
    entry->children.emplace_back("SA3D", std::move(payload));
}

}  // namespace halocast
