/*
 * Plays keyframe clips on scene objects. onStart() notes the start time and resolves the target
 * paths, and must run before apply(), which finds objects by node index in resolved_. onUpdate()
 * turns elapsed game time into clip time, and apply() writes the sampled poses to transforms and
 * morph weights.
 */
#include "platform/scene/Animator.h"

#include "platform/loop/Engine.h"
#include "platform/scene/AnimationClip.h"
#include "platform/scene/MeshRenderer.h"

namespace halocast {

void Animator::onStart() {
    startTime_ = engine().time().time();
    resolved_.clear();
    // An empty path means this object. A failed find still takes its place, because the position
    // in the list is the node index.
    for (auto& p : targets) resolved_.push_back(p.empty() ? &object() : object().find(p));
    // Sets the opening pose even when playing is false.
    apply(0);
}

void Animator::onUpdate() {
    // Computed from the start and not added up per frame: started at 10, now 12, speed 0.5 gives
    // clip time 1.
    if (playing) apply((engine().time().time() - startTime_) * double(speed));
}

void Animator::apply(double t) {
    if (!clips) return;
    for (std::size_t i = 0; i < clips->size(); ++i) {
        // When every clip plays, a later clip overwrites what an earlier one set on the same
        // property.
        if (clip >= 0 && std::size_t(clip) != i) continue;
        for (const auto& pose : sampleAnimation((*clips)[i], t, loop)) {
            if (pose.node < 0 || std::size_t(pose.node) >= resolved_.size() || !resolved_[size_t(pose.node)]) continue;
            Transform& tr = resolved_[size_t(pose.node)]->transform();
            if (pose.translation) tr.setLocalPosition(*pose.translation);
            if (pose.rotation) tr.setLocalRotation(*pose.rotation);
            if (pose.scale) tr.setLocalScale(*pose.scale);
            if (pose.weights)
                if (auto* r = resolved_[size_t(pose.node)]->getComponent<MeshRenderer>())
                    r->morphWeights = *pose.weights;
        }
    }
}

// Copies only the clips and target paths; onStart() works out resolved_ and startTime_ for the
// copy. The cast requires the original to be an Animator.
void Animator::copyRuntimeFrom(const Component& original) {
    const auto& o = static_cast<const Animator&>(original);
    clips = o.clips;
    targets = o.targets;
}

void Animator::registerType(TypeBuilder<Animator>& t) {
    t.summary("plays keyframe clips on the objects below it, following game time")
        .field("clip", &Animator::clip, "clip index; -1 plays every clip")
        .field("loop", &Animator::loop)
        .field("speed", &Animator::speed, "clip seconds per second of game time")
        .field("playing", &Animator::playing);
}

}  // namespace halocast
