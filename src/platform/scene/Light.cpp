#include "platform/scene/Light.h"

namespace halocast {

const EnumNames& Light::kindNames() {
    static const EnumNames n{"LightType", {{"Directional", 0}, {"Point", 1}, {"Spot", 2}}};
    return n;
}

const EnumNames& Light::falloffNames() {
    static const EnumNames n{"LightFalloff", {{"Smooth", 0}, {"InverseSquare", 1}}};
    return n;
}

void Light::registerType(TypeBuilder<Light>& t) {
    t.summary("a directional light along the object's +Z, a point light, or a spot light along +Z")
        // Stored as "lightType": a component's "type" key names its component type, so a
        // field of that name could never be set from a scene file. --set still takes
        // "type".
        .field("lightType", &Light::type, kindNames())
        .alias("type")
        .field("color", &Light::color, "linear RGB")
        .field("intensity", &Light::intensity)
        .field("range", &Light::range, "point and spot lights: no light beyond this distance")
        .field("innerConeAngle", &Light::innerConeAngle, "spot lights: degrees from the axis at full strength")
        .field("outerConeAngle", &Light::outerConeAngle, "spot lights: degrees from the axis where the light ends")
        .field("falloff", &Light::falloff, falloffNames());
}

}  // namespace halocast
