#include "platform/scene/Light.h"

namespace halocast {

const EnumNames& Light::kindNames() {
    static const EnumNames n{"LightType", {{"Directional", 0}, {"Point", 1}}};
    return n;
}

void Light::registerType(TypeBuilder<Light>& t) {
    t.summary("a directional light along the object's +Z, or a point light")
        .field("type", &Light::type, kindNames())
        .field("color", &Light::color, "linear RGB")
        .field("intensity", &Light::intensity)
        .field("range", &Light::range, "point lights: no light beyond this distance");
}

}  // namespace halocast
