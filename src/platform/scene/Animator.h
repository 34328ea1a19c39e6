#pragma once
// Animator: plays keyframe clips (translation, rotation, scale, and morph target
// weights of a MeshRenderer; linear or step) on objects below its own, following game time from its start hook — so a capture at a
// fixed capture frame rate sees the same motion in every run.

#include "platform/scene/Component.h"
#include "platform/scene/TypeRegistry.h"

#include <memory>
#include <string>
#include <vector>

namespace halocast {

struct AnimationClip;

class Animator : public Component {
public:
    int clip = -1;  // index of the clip to play; -1 plays every clip together
    bool loop = true;
    float speed = 1.0f;  // clip seconds per second of game time
    bool playing = true;

    // Clips and the objects their channels drive: targets[i] is the path, relative to
    // this object ("" = this object), of the clip's node i.
    std::shared_ptr<const std::vector<AnimationClip>> clips;
    std::vector<std::string> targets;

    void onStart() override;
    void onUpdate() override;
    void copyRuntimeFrom(const Component& original) override;
    // Poses the targets at clip time `t` seconds.
    void apply(double t);

    static void registerType(TypeBuilder<Animator>& t);

private:
    double startTime_ = 0;
    std::vector<SceneObject*> resolved_;
};

}  // namespace halocast
