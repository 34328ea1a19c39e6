/*
 * Describes a text component's fields for registration, together with the names of its alignment
 * values.
 */
#include "platform/ui/UiText.h"

namespace halocast {

const EnumNames& UiText::alignmentNames() {
    // The numbers must match the order of UiText::Alignment, which counts up from Left = 0;
    // reordering the enum alone would attach names to the wrong values.
    static const EnumNames n{"Alignment", {{"Left", 0}, {"Center", 1}, {"Right", 2}}};
    return n;
}

void UiText::registerType(TypeBuilder<UiText>& t) {
    t.summary("screen-space text")
        .field("text", &UiText::text)
        .field("color", &UiText::color)
        .field("rect", &UiText::rect, "x, y, width, height on the display, normalised, origin lower-left")
        .field("fontSize", &UiText::fontSize, "line height in pixels (world space: hundredths of a local unit)")
        .field("worldSpace", &UiText::worldSpace, "drawn in the world at its object instead of on the display")
        .field("alignment", &UiText::alignment, alignmentNames(), "where each line sits within the rect's width");
}

}  // namespace halocast
