#pragma once
// Light: a directional light shines along its object's +Z; a point light from its
// object's position up to `range`.

#include "platform/scene/Color.h"
#include "platform/scene/Component.h"
#include "platform/scene/TypeRegistry.h"

namespace halocast {

enum class LightKind { Directional = 0, Point = 1 };

class Light : public Component {
public:
    LightKind type = LightKind::Directional;
    Color color{1, 1, 1, 1};  // linear
    float intensity = 1.0f;
    float range = 10.0f;

    static void registerType(TypeBuilder<Light>& t);
    static const EnumNames& kindNames();
};

}  // namespace halocast
