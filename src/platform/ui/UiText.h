#pragma once
// UiText: screen-space text, placed like a UiImage (`rect` normalised on the display,
// origin lower-left) and drawn by the render backend's UI pass in the UI font, from the
// rect's top down, wrapped between words at its right edge, each line placed within its
// width by `alignment`. `fontSize` is the line height in pixels (Renderer::drawText).
// With `worldSpace` it lies in its object's local XY plane like a world-space UiImage,
// and `fontSize` counts in hundredths of a local unit (a line 24 high is 0.24 units).

#include "platform/scene/Color.h"
#include "platform/scene/Component.h"
#include "platform/scene/TypeRegistry.h"

#include <string>

namespace halocast {

class UiText : public Component {
public:
    enum class Alignment { Left, Center, Right };

    std::string text;
    Color color{1, 1, 1, 1};
    Vec4 rect{0.4f, 0.4f, 0.2f, 0.05f};
    int fontSize = 24;  // line height in pixels (world space: hundredths of a local unit)
    bool worldSpace = false;
    Alignment alignment = Alignment::Left;

    static void registerType(TypeBuilder<UiText>& t);
    static const EnumNames& alignmentNames();
};

}  // namespace halocast
