#pragma once
// The boxes of the spherical and spatial audio metadata that the MP4 muxer does not
// write (or writes otherwise), put into a file's moov tree (Mp4Moov):
//   version 1  a `uuid` box (ffcc8263-f855-4a93-8814-587a02521fdd) holding the
//              GSpherical XML, at the end of the first video `trak`;
//   svhd       the spherical video header's metadata_source, the tool that wrote the
//              metadata (a FullBox: version and flags 0, then a NUL-terminated UTF-8
//              string), inside the video sample entry's `sv3d`;
//   SA3D       the spatial audio box, at the end of the first sound track's sample
//              entry (after its `esds`): version 0, ambisonic_type 0 (periphonic),
//              ambisonic_order, ambisonic_channel_ordering 0 (ACN),
//              ambisonic_normalization 0 (SN3D), num_channels and one channel_map
//              entry per channel, here the identity (the track's channel i is ACN
//              component i). All numbers big-endian: 8, 8, 32, 8, 8, 32 and 32 bits each.
// Each replaces a box of its kind that is already there. Throws SphericalVideoError
// (naming the file) when the track or the box it goes into is missing.

#include "platform/video/Mp4Moov.h"

#include <string_view>

namespace halocast {

void putSphericalV1Box(Mp4Moov& mp4, std::string_view xml);
void nameMetadataSource(Mp4Moov& mp4, std::string_view tool);
// Periphonic ambisonics of the given order, (order + 1)² channels.
void putSpatialAudioBox(Mp4Moov& mp4, int order);

}  // namespace halocast
