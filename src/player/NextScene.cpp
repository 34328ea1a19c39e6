/*
 * Registers a component that only carries a scene name as data.
 */
#include "player/NextScene.h"

namespace halocast {

void NextScene::registerType(TypeBuilder<NextScene>& t) {
    t.summary("the name of a following scene (nothing reads it)").field("Next", &NextScene::Next);
}

}  // namespace halocast
