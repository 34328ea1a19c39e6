#pragma once
// Light: a directional light shines along its object's +Z; a point light from its
// object's position up to `range`; a spot light from there along +Z, within
// `outerConeAngle` degrees of that axis (at full strength within `innerConeAngle`).
// `falloff` says how point and spot lights fade with distance (LightFalloff in
// platform/gpu/RenderView.h: Smooth, the default, or InverseSquare, where range 0 is no
// limit).

#include "platform/scene/Color.h"
#include "platform/scene/Component.h"
#include "platform/scene/TypeRegistry.h"

namespace halocast {

enum class LightKind { Directional = 0, Point = 1, Spot = 2 };
enum class LightFade { Smooth = 0, InverseSquare = 1 };

class Light : public Component {
public:
    LightKind type = LightKind::Directional;
    Color color{1, 1, 1, 1};  // linear
    float intensity = 1.0f;
    float range = 10.0f;
    float innerConeAngle = 0.0f;   // degrees from the axis
    float outerConeAngle = 45.0f;  // degrees from the axis
    LightFade falloff = LightFade::Smooth;

    static void registerType(TypeBuilder<Light>& t);
    static const EnumNames& kindNames();
    static const EnumNames& falloffNames();
};

}  // namespace halocast
