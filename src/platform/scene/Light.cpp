#include "platform/scene/Light.h"

namespace halocast {

const EnumNames& Light::kindNames() {
    static const EnumNames n{"LightType", {{"Directional", 0}, {"Point", 1}}};
    return n;
}

void Light::registerType(TypeBuilder<Light>& t) {
    t.summary("a directional light along the object's +Z, or a point light")
        // Stored as "lightType": a component's "type" key names its component type, so a
        // field of that name could never be set from a scene file. --set still takes
        // "type".
        .field("lightType", &Light::type, kindNames())
        .alias("type")
        .field("color", &Light::color, "linear RGB")
        .field("intensity", &Light::intensity)
        .field("range", &Light::range, "point lights: no light beyond this distance");
}

}  // namespace halocast
