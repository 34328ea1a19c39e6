#pragma once
// NextScene: holds the name of a following scene (`Next`); nothing reads it.

#include "platform/scene/Component.h"
#include "platform/scene/TypeRegistry.h"

#include <string>

namespace halocast {

class NextScene : public Component {
public:
    std::string Next;

    static void registerType(TypeBuilder<NextScene>& t);
};

}  // namespace halocast
