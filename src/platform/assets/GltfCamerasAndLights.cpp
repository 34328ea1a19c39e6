// The importer's cameras and lights (KHR_lights_punctual, which tinygltf parses into
// Model::lights): each checked against what glTF allows, kept in glTF's own terms
// (radians, lux and candela, looking and shining along -Z) for the scene side.

#include "platform/assets/GltfImporter.h"

#include <cmath>

namespace halocast::gltf_detail {

namespace {

// Upper bound of a spot light's outer cone angle and, doubled, of a camera's field of view.
constexpr double kHalfPi = 1.57079632679489661923;

// Stands first in the range checks below because comparisons with NaN are false, so a test such as
// yfov <= 0 alone would let NaN through.
bool finite(double v) { return std::isfinite(v); }

}  // namespace

// Adds one camera to out_ per camera in the file, in order, so indices stay the same. Values are
// checked as doubles and then narrowed to float. An unknown type is an error here, unlike in
// importLights.
void Importer::importCameras() {
    for (std::size_t i = 0; i < m_.cameras.size(); ++i) {
        const tinygltf::Camera& src = m_.cameras[i];
        const std::string who = "camera " + str(i);
        GltfCamera camera;
        camera.name = src.name;
        if (src.type == "perspective") {
            const tinygltf::PerspectiveCamera& p = src.perspective;
            if (!finite(p.yfov) || p.yfov <= 0 || p.yfov >= 2 * kHalfPi)
                fail(who + " has a vertical field of view that is not between 0 and pi radians");
            if (!finite(p.znear) || p.znear <= 0) fail(who + " has a near plane that is not a number > 0");
            // 0 is what tinygltf leaves for an absent far plane, which in glTF means an infinite
            // projection, so it passes and is kept as 0. With a near plane of 0.1, a far plane of
            // 0.05 fails.
            if (!finite(p.zfar) || (p.zfar != 0 && p.zfar <= p.znear))
                fail(who + " has a far plane that is not beyond its near plane");
            // 0 passes as well: it stands for an aspect ratio the file does not give.
            if (!finite(p.aspectRatio) || p.aspectRatio < 0) fail(who + " has an aspect ratio that is not > 0");
            camera.yfov = float(p.yfov);
            camera.aspectRatio = float(p.aspectRatio);
            camera.znear = float(p.znear);
            camera.zfar = float(p.zfar);
        } else if (src.type == "orthographic") {
            const tinygltf::OrthographicCamera& o = src.orthographic;
            camera.orthographic = true;
            if (!finite(o.xmag) || !finite(o.ymag) || o.xmag == 0 || o.ymag == 0)
                fail(who + " has a magnification that is not a number other than 0");
            // Here near may be 0, as an orthographic projection does not divide by depth. Far is
            // required, so a 0 fails.
            if (!finite(o.znear) || o.znear < 0 || !finite(o.zfar) || o.zfar <= o.znear)
                fail(who + " has clip planes that are not 0 <= near < far");
            // A negative magnification is accepted and loses its sign: -2 becomes 2.
            camera.xmag = float(std::abs(o.xmag));
            camera.ymag = float(std::abs(o.ymag));
            camera.znear = float(o.znear);
            camera.zfar = float(o.zfar);
        } else {
            fail(who + " has type '" + src.type + "', expected perspective or orthographic");
        }
        out_.cameras.push_back(std::move(camera));
    }
}

void Importer::importLights() {
    for (std::size_t i = 0; i < m_.lights.size(); ++i) {
        const tinygltf::Light& src = m_.lights[i];
        const std::string who = "light " + str(i);
        GltfLight light;
        light.name = src.name;
        if (src.type == "directional") {
            light.type = GltfLight::Type::Directional;
        } else if (src.type == "point") {
            light.type = GltfLight::Type::Point;
        } else if (src.type == "spot") {
            light.type = GltfLight::Type::Spot;
        } else {
            // Kept in its slot so that the nodes' indices stay those of the file, and
            // never lit: its intensity is 0.
            warn(who + " has type '" + src.type + "', which KHR_lights_punctual does not define; it is not imported");
            light.intensity = 0;
            out_.lights.push_back(std::move(light));
            // Skips the checks below, so bad numbers in a light of unknown type do not fail the
            // import.
            continue;
        }
        // Without a colour in the file, the light keeps GltfLight's default.
        if (!src.color.empty()) {
            if (src.color.size() != 3) fail(who + " has a colour of " + str(src.color.size()) + " numbers, expected 3");
            for (int k = 0; k < 3; ++k) {
                if (!finite(src.color[std::size_t(k)]) || src.color[std::size_t(k)] < 0)
                    fail(who + " has a colour that is not 3 numbers >= 0");
                light.color[k] = float(src.color[std::size_t(k)]);
            }
        }
        if (!finite(src.intensity) || src.intensity < 0) fail(who + " has an intensity that is not a number >= 0");
        light.intensity = float(src.intensity);
        // tinygltf reads an absent range as 0; glTF allows only ranges > 0.
        if (!finite(src.range) || src.range < 0) fail(who + " has a range that is not a number > 0");
        // A range has meaning only for point and spot lights; a directional light's is checked
        // above, then replaced by 0.
        light.range = light.type == GltfLight::Type::Directional ? 0.f : float(src.range);
        if (light.type == GltfLight::Type::Spot) {
            const double inner = src.spot.innerConeAngle, outer = src.spot.outerConeAngle;
            // The slack admits pi / 2 rounded up to a float, about 1.57079637, which is some 4e-8
            // above kHalfPi. Equal inner and outer angles fail.
            if (!finite(inner) || !finite(outer) || inner < 0 || inner >= outer || outer > kHalfPi + 1e-6)
                fail(who + " has cone angles that are not 0 <= inner < outer <= pi / 2");
            light.innerConeAngle = float(inner);
            // Takes the slack back, so an outer angle of 1.570797 is cut to kHalfPi before
            // narrowing.
            light.outerConeAngle = float(std::min(outer, kHalfPi));
        }
        out_.lights.push_back(std::move(light));
    }
}

}  // namespace halocast::gltf_detail
