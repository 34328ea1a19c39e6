/*
 * Adds the two UI component types to a registry under their names.
 */
#include "platform/ui/UiTypes.h"

#include "platform/ui/UiImage.h"
#include "platform/ui/UiText.h"

namespace halocast {

void registerUiTypes(TypeRegistry& types) {
    types.add<UiImage>("UiImage");
    types.add<UiText>("UiText");
}

}  // namespace halocast
