#pragma once
// Engine: one running application — the active scene, time, input, the component type
// registry, routines, resources, the render backend and its texture pool, the audio
// backend, preferences, processes and the log.
//
// There are no globals: everything that needs the engine is handed it (components reach
// it through their object), so a test can make engines of its own. Main thread only,
// except log() and the audio hooks.
//
// The frame (runFrame), in order:
//   0. sample input;
//   1. start hooks of components that have not started, then event processing (the
//      onProcessEvents hooks: the gaze pointer delivers its enter and leave events),
//      then frame updates;
//   2. due routines (next frame, seconds) and named operations whose delay ran out;
//   3. late frame updates, then the audio update (AudioBackend::frameUpdate);
//   4. rendering of every enabled camera on an active object (by depth, then creation
//      order; renderCamera);
//   5. the GUI pass (onGui hooks, then the headset's eyes, then the screen-space UI);
//      steps 4 and 5 are left out in a frame that a component asked to skip and none
//      asked to draw (voteDrawing);
//   6. end-of-frame routines;
//   7. removal of destroyed objects and components (onDestroy first);
//   8. the requests of the frame: a quit request ends the run (the application stops
//      before the next frame; no scene is loaded), else the last scene load requested
//      in the frame replaces the active scene (earlier ones of the same frame are
//      dropped);
//   9. time advances (frame counter + 1, game time + delta).
// Each hook and routine step runs inside a catch: a failure is logged as one error line
// naming the object, the component and the hook, ends that hook for this frame, and the
// frame goes on.

#include "platform/input/Input.h"
#include "platform/loop/AudioBackend.h"
#include "platform/loop/Headset.h"
#include "platform/loop/RenderBackend.h"
#include "platform/loop/Resources.h"
#include "platform/loop/Scheduler.h"
#include "platform/loop/TexturePool.h"
#include "platform/loop/Time.h"
#include "platform/os/Log.h"
#include "platform/scene/Scene.h"
#include "platform/scene/TypeRegistry.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halocast {

class Camera;
class Preferences;
class ProcessLauncher;
struct PixelRect;

// What an engine is made of. The engine's floor knows its services only by their
// interfaces; whoever makes the engine chooses the implementations (the command line, a
// test's engine, a benchmark).
struct EngineConfig {
    std::shared_ptr<Clock> clock;            // default: the steady clock
    std::unique_ptr<RenderBackend> backend;  // default: NullBackend (draws nothing)
    // The pool of temporary render textures (gpu/RenderTexturePool); without one,
    // texturePool() throws.
    std::unique_ptr<TexturePool> texturePool;
    // The sound (audio/AudioEngine); default: NoAudio (no thread, no sound).
    std::unique_ptr<AudioBackend> audio;
    // The head-mounted display (xr/HeadsetStandIn); default: NoHeadset (never on).
    std::unique_ptr<Headset> headset;
    std::filesystem::path dataDir;          // the application data folder
    std::filesystem::path preferencesFile;  // default: the user's config folder
};

class Engine {
public:
    explicit Engine(EngineConfig config = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    Log& log() { return log_; }
    Time& time() { return time_; }
    Input& input() { return input_; }
    // The component types; from the start it holds the engine core's own (SceneTypes.h,
    // UiTypes.h).
    TypeRegistry& types() { return types_; }
    Scheduler& scheduler() { return scheduler_; }
    Scene& scene() { return *scene_; }
    // The resource store (assets/ResourceStore, given with setResources). Throws
    // std::logic_error when the engine was given none.
    Resources& resources();
    void setResources(std::unique_ptr<Resources> resources);
    Preferences& prefs() { return *prefs_; }
    ProcessLauncher& processes() { return *processes_; }
    RenderBackend& renderBackend() { return *backend_; }
    // nullptr installs a NullBackend.
    void setRenderBackend(std::unique_ptr<RenderBackend> backend);
    // Throws std::logic_error when the engine was made without one.
    TexturePool& texturePool();
    AudioBackend& audio() { return *audio_; }
    Headset& headset() { return *headset_; }
    // nullptr installs a NoHeadset.
    void setHeadset(std::unique_ptr<Headset> headset);
    const std::filesystem::path& dataDir() const { return dataDir_; }

    // Counts the changes of the scene's structure and placement: objects made, moved in
    // or out of a tree, activated or deactivated, given a layer or a component, removed;
    // components removed; any transform set; a scene loaded or unloaded. Equal values mean
    // none of these happened in between (what components hold in their public fields is
    // not counted: whoever caches what depends on those compares them).
    std::uint64_t sceneRevision() const { return sceneRevision_; }

    // Renders `camera` now: per eye when the headset takes it, else through the render
    // backend. Frame step 4 and Camera::render() both come here.
    void renderCamera(Camera& camera);

    // The active render texture: the source of readPixels(); nullptr reads the display.
    // The engine keeps the texture alive while it is active.
    void setActiveRenderTexture(std::shared_ptr<RenderTexture> texture) { activeTexture_ = std::move(texture); }
    const std::shared_ptr<RenderTexture>& activeRenderTexture() const { return activeTexture_; }
    // Copies `rect` of the active render texture into `into` at (dstX, dstY), through the
    // backend (see RenderBackend::readPixels).
    void readPixels(Texture2D& into, const PixelRect& rect, int dstX, int dstY);

    // Replaces the active scene: the old one is unloaded (onDestroy hooks), the audio
    // backend gets the new scene's audio settings with the "audio.*" preferences over
    // them, then every component of the new one wakes. Time since scene load restarts.
    void loadScene(std::unique_ptr<Scene> scene);
    void unloadScene();

    // Runs one frame (see the class comment).
    void runFrame();
    // A component's say, before the rendering step of this frame, on whether the frame
    // needs drawing: `false` asks to leave out the cameras and the GUI pass (a capture
    // that shows and reads back nothing from this frame), `true` insists on them. One
    // `true` wins over any `false`; a frame nobody voted on is drawn. The votes are
    // cleared as each frame begins.
    void voteDrawing(bool draw);
    // After the last frame: resumes pending routines (save routines) for up to
    // `maxFrames` more frames without running any hook, so that their files get written.
    void drainRoutines(int maxFrames);

    // A new object, as the last root of the active scene (or under `parent`).
    SceneObject& createObject(std::string name, SceneObject* parent = nullptr);
    // A new object that belongs to no scene (templates, detached trees).
    std::shared_ptr<SceneObject> createDetached(std::string name);
    // Deep copy of `original` (its subtree, components and their stored fields) placed in
    // the active scene under `parent` (nullptr: a root). References that point inside the
    // copied subtree are remapped to the copies; others keep their target. The copy keeps
    // the original's local transform and active flags; its components wake now.
    SceneObject& instantiate(const SceneObject& original, SceneObject* parent = nullptr);
    SceneObject& instantiate(const SceneObject& original, const Vec3& position, const Quat& rotation);

    // Marks for removal at the end of this frame. nullptr does nothing.
    void destroy(SceneObject* object);
    void destroy(Component* component);
    void destroy(const Handle<SceneObject>& h) { destroy(h.get()); }

    // The first enabled camera tagged "MainCamera" on an active object, in creation
    // order; nullptr when there is none.
    Camera* mainCamera();

    // What the scene's components say about ending the run: Working while any works,
    // else Failed when any failed, else Endless, Finished or Idle.
    RunState runState();

    // Application quit: the run ends after this frame (the command line exits 0).
    void requestQuit() { quit_ = true; }
    bool quitRequested() const { return quit_ || input_.quitRequested(); }

    // Scene loading by name: `name` is handed to the scene loader at the end of the frame
    // (step 8) and the scene it returns replaces the active one. A later request in the
    // same frame replaces an earlier one; a quit request in the frame wins over both. A
    // name the loader cannot load (it throws) is logged as one error line naming it, and
    // the active scene stays.
    using SceneLoader = std::function<std::unique_ptr<Scene>(Engine&, const std::string& name)>;
    void setSceneLoader(SceneLoader loader) { sceneLoader_ = std::move(loader); }
    void requestSceneLoad(std::string name) { sceneRequest_ = std::move(name); }
    // The scene load requested in this frame (nullopt when none).
    const std::optional<std::string>& pendingSceneLoad() const { return sceneRequest_; }

    // Runs `fn` and logs a failure as "<object path> <Type>.<hook>: <message>".
    // Returns false when it failed.
    bool guarded(const Component& c, const char* hook, const std::function<void()>& fn);

private:
    friend class SceneObject;  // serials, and waking what it gains in the scene
    std::uint64_t nextSerial() { return ++serial_; }
    void sceneChanged() { ++sceneRevision_; }
    void wakeTree(SceneObject& root);
    void wakeComponent(Component& c);

    void runStarts();
    void forEachActive(const std::function<void(Component&)>& fn);
    void renderCameras();
    void removeDestroyed();
    void destroyNow(SceneObject& o);
    void callOnDestroy(SceneObject& o);
    void removeComponent(Component& c);
    void configureAudio(const AudioSettings& sceneSettings);
    void carryOutRequests();

    Log log_;
    Time time_;
    Input input_;
    TypeRegistry types_;
    Scheduler scheduler_;
    std::unique_ptr<Scene> scene_;
    std::unique_ptr<Resources> resources_;
    std::unique_ptr<Preferences> prefs_;
    std::unique_ptr<ProcessLauncher> processes_;
    std::unique_ptr<RenderBackend> backend_;
    std::unique_ptr<TexturePool> texturePool_;
    std::unique_ptr<AudioBackend> audio_;
    std::unique_ptr<Headset> headset_;
    std::shared_ptr<RenderTexture> activeTexture_;
    std::filesystem::path dataDir_;
    std::vector<std::weak_ptr<SceneObject>> destroyQueue_;
    std::vector<std::weak_ptr<Component>> componentDestroyQueue_;
    std::uint64_t serial_ = 0;
    std::uint64_t sceneRevision_ = 0;
    enum class DrawVote { None, Skip, Draw };
    DrawVote drawVote_ = DrawVote::None;
    bool quit_ = false;
    bool loading_ = false;
    SceneLoader sceneLoader_;
    std::optional<std::string> sceneRequest_;
};

}  // namespace halocast
