#pragma once
// Component: the base class of everything that lives on a scene object and takes part
// in the frame loop.
//
// Hooks (all empty by default; override what you need). They run on the main thread,
// and only while the component is enabled and its object is active in the hierarchy,
// except onWake and onDestroy:
//   onWake        once, when the component first comes to life on an object that is
//                 active in the hierarchy (at scene load after every object exists and
//                 every reference is resolved, at addComponent/instantiate, or when an
//                 inactive object is first activated).
//   onStart       once, before the component's first frame update (the frame's first step).
//   onProcessEvents every frame, after the start hooks and before the frame updates:
//                 event sources (the gaze pointer) deliver their events to the scene.
//   onUpdate      every frame, step 1 of the frame.
//   onLateUpdate  every frame, after the due routines and named operations (step 3).
//   onGui         every frame, after camera rendering (step 5).
//   onDestroy     once, when the component or its object is removed (end of the frame
//                 of the destroy call, or when the scene unloads), if it had woken.
//   onAudioFilter on the AUDIO THREAD, with interleaved float samples of the listener's
//                 mix; only for components on the audio listener's object.
// A hook that throws ends for this frame; the engine logs one line naming the object,
// the component and the hook, and the frame goes on.

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace halocast {

class Engine;
class SceneObject;
class Transform;
struct TypeInfo;
class Routine;

// What a component tells the command line about finishing a run without --frames.
enum class RunState {
    Idle,      // takes no part: does not keep the run going
    Working,   // the run must go on
    Finished,  // done; the run may end once every participant is finished
    Endless,   // never finishes by itself (real-time preview, player): needs --frames or a window
    Failed,    // could not do its job (it logged why): the run ends with a failure status
};

class Component : public std::enable_shared_from_this<Component> {
public:
    virtual ~Component() = default;

    virtual void onWake() {}
    virtual void onStart() {}
    virtual void onProcessEvents() {}
    virtual void onUpdate() {}
    virtual void onLateUpdate() {}
    virtual void onGui() {}
    virtual void onDestroy() {}
    virtual void onAudioFilter(std::span<float> /*interleaved*/, int /*channels*/) {}

    // Consulted by the command line between frames when it runs without --frames.
    virtual RunState runState() const { return RunState::Idle; }

    // After instantiation has copied the stored fields from `original` (same type): copy
    // what the field table does not hold (meshes, materials, textures). Default: nothing.
    virtual void copyRuntimeFrom(const Component& /*original*/) {}

    bool enabled = true;

    SceneObject& object() const { return *object_; }
    Engine& engine() const;
    Transform& transform() const;
    const TypeInfo& type() const { return *type_; }
    const std::string& typeName() const;

    bool isActiveAndEnabled() const;

    // Starts a routine owned by this component; its first step runs now.
    void startRoutine(Routine routine);
    // Calls the registered operation `name` of this component after `delaySeconds` of game time.
    void invoke(std::string_view name, double delaySeconds);
    // Cancels every pending invoke of this component (or only those of `name`).
    void cancelInvoke(std::string_view name = {});

private:
    friend class SceneObject;
    friend class Engine;
    friend class TypeRegistry;
    friend class Scheduler;
    SceneObject* object_ = nullptr;
    const TypeInfo* type_ = nullptr;
    bool woken_ = false;
    bool started_ = false;
    bool destroyPending_ = false;
    bool destroyed_ = false;
};

}  // namespace halocast
