// The version 1 spherical box on its own: an ISO BMFF `uuid` box at the end of the
// video track, put in through the moov tree (Mp4Moov, SpatialBoxes).

#include "platform/video/SpatialBoxes.h"
#include "platform/video/SphericalVideo.h"

namespace halocast {

void insertSphericalV1Box(const std::filesystem::path& file, std::string_view xml) {
    Mp4Moov mp4(file);
    putSphericalV1Box(mp4, xml);
    mp4.save();
}

}  // namespace halocast
