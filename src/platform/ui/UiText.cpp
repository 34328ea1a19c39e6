#include "platform/ui/UiText.h"

namespace halocast {

void UiText::registerType(TypeBuilder<UiText>& t) {
    t.summary("screen-space text")
        .field("text", &UiText::text)
        .field("color", &UiText::color)
        .field("rect", &UiText::rect, "x, y, width, height on the display, normalised, origin lower-left")
        .field("fontSize", &UiText::fontSize, "pixels (world space: hundredths of a local unit)")
        .field("worldSpace", &UiText::worldSpace, "drawn in the world at its object instead of on the display");
}

}  // namespace halocast
