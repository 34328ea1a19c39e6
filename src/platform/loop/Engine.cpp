/*
 * Owns the scene and the services around it, and drives both one frame at a time. A scene comes in
 * through loadScene, which tears the old one down and wakes the new one; runFrame then samples
 * input and runs the component hooks, the scheduler, audio and drawing in a fixed order. Component
 * hooks pass through guarded, so an exception ends in the log and not in the loop. Calls to
 * destroy and scene requests are only recorded, and carried out near the end of the frame, when no
 * walk over the components is running.
 */
#include "platform/loop/Engine.h"

#include "platform/loop/NullBackend.h"
#include "platform/os/Preferences.h"
#include "platform/os/Process.h"
#include "platform/scene/Camera.h"
#include "platform/scene/SceneTypes.h"
#include "platform/ui/UiTypes.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <utility>

namespace halocast {

Engine::Engine(EngineConfig config)
    : time_(config.clock ? config.clock : std::make_shared<SteadyClock>()),
      scheduler_(time_, log_),
      scene_(std::make_unique<Scene>()),
      backend_(config.backend ? std::move(config.backend) : std::make_unique<NullBackend>()),
      texturePool_(std::move(config.texturePool)),
      audio_(config.audio ? std::move(config.audio) : std::make_unique<NoAudio>()),
      headset_(config.headset ? std::move(config.headset) : std::make_unique<NoHeadset>()),
      dataDir_(config.dataDir) {
    registerSceneTypes(types_);
    registerUiTypes(types_);
    prefs_ = config.preferencesFile.empty() ? std::make_unique<Preferences>()
                                            : std::make_unique<Preferences>(config.preferencesFile);
    if (!prefs_->loadError().empty()) log_.error(prefs_->loadError());
    processes_ = std::make_unique<ProcessLauncher>();
    configureAudio(scene_->audioSettings());
}

Engine::~Engine() {
    unloadScene();
    scheduler_.clear();
    // No component is left to hear; the audio thread ends before anything it used goes.
    audio_->shutdown();
    if (prefs_ && prefs_->dirty()) {
        // A destructor must not let an exception out, so a failed save is only logged.
        try {
            prefs_->save();
        } catch (const std::exception& e) {
            log_.error(e.what());
        }
    }
    // Scene objects, resources and pooled textures may hold GPU objects: drop them while
    // the backend's context still exists.
    scene_.reset();
    activeTexture_.reset();
    resources_.reset();
    texturePool_.reset();
    audio_.reset();
    headset_.reset();
    backend_.reset();
}

Resources& Engine::resources() {
    if (!resources_) throw std::logic_error("Engine::resources: this engine was given no resource store");
    return *resources_;
}

void Engine::setResources(std::unique_ptr<Resources> resources) { resources_ = std::move(resources); }

void Engine::setRenderBackend(std::unique_ptr<RenderBackend> backend) {
    backend_ = backend ? std::move(backend) : std::make_unique<NullBackend>();
}

void Engine::setHeadset(std::unique_ptr<Headset> headset) {
    headset_ = headset ? std::move(headset) : std::make_unique<NoHeadset>();
}

TexturePool& Engine::texturePool() {
    if (!texturePool_) throw std::logic_error("Engine::texturePool: this engine was made without a texture pool");
    return *texturePool_;
}

void Engine::readPixels(Texture2D& into, const PixelRect& rect, int dstX, int dstY) {
    backend_->readPixels(activeTexture_.get(), rect, into, dstX, dstY);
}

// Runs one hook and turns any exception into a log line of the form "path Type.hook: message", so
// one failing component does not stop the others. Returns false when the hook threw.
bool Engine::guarded(const Component& c, const char* hook, const std::function<void()>& fn) {
    try {
        fn();
        return true;
    } catch (const std::exception& ex) {
        log_.error(c.object().path() + " " + c.typeName() + "." + hook + ": " + ex.what());
    } catch (...) {
        log_.error(c.object().path() + " " + c.typeName() + "." + hook + ": unknown error");
    }
    return false;
}

void Engine::wakeComponent(Component& c) {
    if (loading_ || c.woken_ || c.destroyed_) return;
    SceneObject& o = c.object();
    if (o.scene() != scene_.get() || !o.activeInHierarchy()) return;
    // Set before the hook runs, so onWake runs at most once, even if it throws or leads to another
    // wakeTree over this object.
    c.woken_ = true;
    guarded(c, "wake", [&] { c.onWake(); });
}

void Engine::wakeTree(SceneObject& root) {
    if (loading_ || root.scene() != scene_.get() || !root.activeInHierarchy()) return;
    // Copy: a wake hook may add components or children.
    auto comps = root.components();
    for (auto& c : comps) wakeComponent(*c);
    auto kids = root.children();
    for (auto& k : kids)
        if (k->activeSelf()) wakeTree(*k);
}

void Engine::configureAudio(const AudioSettings& sceneSettings) {
    AudioSettings settings = sceneSettings;
    applyAudioPreferences(*prefs_, settings, log_);
    audio_->configure(settings, log_);
}

// The order matters: the old scene's onDestroy hooks run while it is still the current scene, and
// audio and headset get their new settings before the first wake hook. A null scene loads as an
// empty one.
void Engine::loadScene(std::unique_ptr<Scene> scene) {
    unloadScene();
    scene_ = scene ? std::move(scene) : std::make_unique<Scene>();
    sceneChanged();
    configureAudio(scene_->audioSettings());
    headset_->setIpd(scene_->headsetIpd());
    // wakeTree passes over roots whose scene is not the current one, so this has to come first.
    for (auto& r : scene_->roots_) r->setScene(scene_.get());
    time_.markLevelLoad();
    auto roots = scene_->roots();
    for (auto& r : roots) wakeTree(*r);
}

// Goes depth first, children before their parent's components. Copies of both lists are walked,
// because an onDestroy hook may change the originals.
void Engine::callOnDestroy(SceneObject& o) {
    auto kids = o.children();
    for (auto& k : kids) callOnDestroy(*k);
    auto comps = o.components();
    for (auto& c : comps)
        if (!c->destroyed_) removeComponent(*c);
}

void Engine::removeComponent(Component& c) {
    c.destroyed_ = true;
    sceneChanged();
    // The audio thread lets go of it first, so that onDestroy never overlaps its hooks.
    audio_->componentRemoved(c);
    if (c.woken_) guarded(c, "destroy", [&] { c.onDestroy(); });
    // Comes after onDestroy, so routines that the hook itself started are stopped too.
    scheduler_.stopAll(c);
}

void Engine::unloadScene() {
    if (!scene_) return;
    auto roots = scene_->roots();
    for (auto& r : roots) callOnDestroy(*r);
    scheduler_.clear();
    destroyQueue_.clear();
    componentDestroyQueue_.clear();
    scene_ = std::make_unique<Scene>();
    sceneChanged();
}

SceneObject& Engine::createObject(std::string name, SceneObject* parent) {
    auto o = std::make_shared<SceneObject>(*this, std::move(name));
    if (parent)
        parent->addChild(o);
    else
        scene_->addRoot(o);
    return *o;
}

std::shared_ptr<SceneObject> Engine::createDetached(std::string name) {
    return std::make_shared<SceneObject>(*this, std::move(name));
}

namespace {
struct CopyPlan {
    std::map<const SceneObject*, SceneObject*> objects;
    std::vector<std::pair<const Component*, Component*>> components;
};

std::shared_ptr<SceneObject> copyTree(Engine& engine, const SceneObject& src, CopyPlan& plan) {
    auto dst = engine.createDetached(src.name());
    dst->setTag(src.tag());
    dst->setLayer(src.layer());
    dst->setActive(src.activeSelf());
    dst->transform().setLocalPosition(src.transform().localPosition());
    dst->transform().setLocalRotation(src.transform().localRotation());
    dst->transform().setLocalScale(src.transform().localScale());
    plan.objects[&src] = dst.get();
    for (auto& c : src.components()) {
        auto copy = engine.types().create(c->type());
        // References and events wait for the second pass in instantiate, because the object they
        // point at may not be copied yet: a root's reference to its own child, for example.
        for (auto& f : c->type().fields)
            if (!f.isReference() && !f.isEvent()) f.set(*copy, f.get(*c));
        copy->enabled = c->enabled;
        Component& attached = dst->attach(copy);
        attached.copyRuntimeFrom(*c);
        plan.components.emplace_back(c.get(), &attached);
    }
    for (auto& child : src.children()) dst->addChild(copyTree(engine, *child, plan));
    return dst;
}
}  // namespace

// Works in two passes: copyTree builds the whole detached tree and fills the plan, then the loop
// redirects references and listeners. Only after that is the copy attached and woken, so wake
// hooks see finished references.
SceneObject& Engine::instantiate(const SceneObject& original, SceneObject* parent) {
    CopyPlan plan;
    auto root = copyTree(*this, original, plan);
    for (auto& [src, dst] : plan.components) {
        for (auto& f : src->type().fields) {
            if (f.isEvent()) {
                // Listeners inside the copied subtree move to the copies, like references.
                SceneEvent& to = f.event(*dst);
                to = f.event(const_cast<Component&>(*src));
                for (EventListener& l : to.listeners) {
                    auto it = plan.objects.find(l.object.get());
                    if (it != plan.objects.end()) l.object = it->second->handle();
                }
                continue;
            }
            if (!f.isReference()) continue;
            // A target inside the copied subtree becomes its copy.
            auto remapped = [&](SceneObject* target) {
                auto it = plan.objects.find(target);
                return it != plan.objects.end() ? it->second : target;
            };
            if (f.isReferenceList()) {
                const std::vector<SceneObject*> targets = f.getRefs(*src);
                // Sized first, so that each setRefAt below has its slot. For a list of a child and
                // an outside object, the copy holds the child's copy and the same outside object.
                f.resizeRefs(*dst, targets.size());
                for (std::size_t i = 0; i < targets.size(); ++i) f.setRefAt(*dst, i, remapped(targets[i]));
                continue;
            }
            f.setRef(*dst, remapped(f.getRef(*src)));
        }
    }
    if (parent)
        parent->addChild(root);
    else
        scene_->addRoot(root);
    wakeTree(*root);
    return *root;
}

SceneObject& Engine::instantiate(const SceneObject& original, const Vec3& position, const Quat& rotation) {
    SceneObject& o = instantiate(original, nullptr);
    o.transform().setPosition(position);
    o.transform().setRotation(rotation);
    return o;
}

// Only queues: the object stays in place until removeDestroyed. destroyPending_ keeps a second
// request out of the queue, and the weak pointer lets an object that is gone by then be skipped.
void Engine::destroy(SceneObject* object) {
    if (!object || object->destroyPending_) return;
    object->destroyPending_ = true;
    destroyQueue_.push_back(object->weak_from_this());
}

void Engine::destroy(Component* component) {
    if (!component || component->destroyPending_) return;
    component->destroyPending_ = true;
    componentDestroyQueue_.push_back(component->weak_from_this());
}

void Engine::removeDestroyed() {
    // onDestroy hooks may destroy more; keep going until nothing is left (bounded).
    for (int round = 0; round < 64 && (!destroyQueue_.empty() || !componentDestroyQueue_.empty()); ++round) {
        // The queue moves into a local, so hooks can queue more without disturbing this loop; such
        // components wait for the next round. After 64 rounds the rest stays queued for the next
        // call.
        auto comps = std::move(componentDestroyQueue_);
        componentDestroyQueue_.clear();
        for (auto& w : comps) {
            auto c = w.lock();
            if (!c || c->destroyed_) continue;
            removeComponent(*c);
            auto& list = c->object_->components_;
            std::erase(list, c);
            sceneChanged();
        }
        auto objs = std::move(destroyQueue_);
        destroyQueue_.clear();
        for (auto& w : objs) {
            auto o = w.lock();
            if (!o) continue;
            callOnDestroy(*o);
            o->detachFromTree();
        }
    }
}

Camera* Engine::mainCamera() {
    Camera* best = nullptr;
    for (Camera* c : scene_->componentsOfType<Camera>()) {
        if (!c->isActiveAndEnabled() || c->object().tag() != "MainCamera") continue;
        if (!best || c->object().serial() < best->object().serial()) best = c;
    }
    return best;
}

// Collects first and calls afterwards: fn may change the tree, and the shared pointers keep the
// listed components alive meanwhile. Components added by fn are not visited in this walk.
void Engine::forEachActive(const std::function<void(Component&)>& fn) {
    std::vector<std::shared_ptr<Component>> list;
    auto walk = [&](auto&& self, SceneObject& o) -> void {
        if (!o.activeSelf()) return;
        for (auto& c : o.components())
            if (c->enabled && c->woken_ && !c->destroyed_) list.push_back(c);
        for (auto& k : o.children()) self(self, *k);
    };
    for (auto& r : scene_->roots()) walk(walk, *r);
    // Checked again, because an earlier call may have disabled this one.
    for (auto& c : list)
        if (c->isActiveAndEnabled()) fn(*c);
}

// Repeats because an onStart may bring in components that need their own start in the same frame.
// A round that starts nothing ends the loop; after 16 rounds the rest wait for the next frame.
void Engine::runStarts() {
    for (int round = 0; round < 16; ++round) {
        bool any = false;
        forEachActive([&](Component& c) {
            if (c.started_) return;
            any = true;
            c.started_ = true;
            guarded(c, "start", [&] { c.onStart(); });
        });
        if (!any) break;
    }
}

void Engine::renderCameras() {
    std::vector<Camera*> cams;
    for (Camera* c : scene_->componentsOfType<Camera>())
        if (c->isActiveAndEnabled() && c->woken_) cams.push_back(c);
    // Lower depth renders first, equal depths in order of serial: depths 1, 0, 0 with serials 4,
    // 9, 7 render as serials 7, 9, 4.
    std::stable_sort(cams.begin(), cams.end(), [](Camera* a, Camera* b) {
        if (a->depth != b->depth) return a->depth < b->depth;
        return a->object().serial() < b->object().serial();
    });
    for (Camera* c : cams) guarded(*c, "render", [&] { renderCamera(*c); });
}

void Engine::renderCamera(Camera& camera) {
    if (!headset_->renderCamera(*this, camera)) backend_->renderCamera(*this, camera);
}

// One vote to draw beats any number to skip, in any order: skip, draw, skip ends as Draw. A frame
// without votes is drawn as well.
void Engine::voteDrawing(bool draw) {
    if (draw)
        drawVote_ = DrawVote::Draw;
    else if (drawVote_ == DrawVote::None)
        drawVote_ = DrawVote::Skip;
}

void Engine::runFrame() {
    drawVote_ = DrawVote::None;
    input_.beginFrame(time_.frameCount());
    runStarts();
    // A component created after runStarts has not started yet, so the started_ checks here and
    // below keep it out until the next frame.
    forEachActive([&](Component& c) {
        if (c.started_) guarded(c, "events", [&] { c.onProcessEvents(); });
    });
    forEachActive([&](Component& c) {
        if (c.started_) guarded(c, "update", [&] { c.onUpdate(); });
    });
    scheduler_.runDue();
    forEachActive([&](Component& c) {
        if (c.started_) guarded(c, "lateUpdate", [&] { c.onLateUpdate(); });
    });
    try {
        audio_->frameUpdate(*this);
    } catch (const std::exception& ex) {
        log_.error(std::string("audio: ") + ex.what());
    }
    // Votes must be in by now. A skipped frame leaves out cameras, GUI hooks, headset and UI, but
    // still runs the end-of-frame routines and endFrame.
    if (drawVote_ != DrawVote::Skip) {
        renderCameras();
        forEachActive([&](Component& c) {
            if (c.started_) guarded(c, "gui", [&] { c.onGui(); });
        });
        try {
            headset_->present(*this);
            backend_->drawUi(*this);
        } catch (const std::exception& ex) {
            log_.error(std::string("UI: ") + ex.what());
        }
    }
    scheduler_.runEndOfFrame();
    removeDestroyed();
    try {
        backend_->endFrame(*this);
    } catch (const std::exception& ex) {
        log_.error(std::string("display: ") + ex.what());
    }
    // Comes after all hooks and drawing, because loading a scene destroys the components those
    // steps work on.
    carryOutRequests();
    time_.advance();
}

void Engine::carryOutRequests() {
    // Taken out before loading, so a scene that fails is not tried again each frame, and a request
    // made by the new scene's wake hooks survives for the next frame.
    const std::optional<std::string> request = std::exchange(sceneRequest_, std::nullopt);
    if (!request || quitRequested()) return;
    const std::string& name = *request;
    std::unique_ptr<Scene> next;
    try {
        if (!sceneLoader_) throw std::runtime_error("this application loads no scenes by name");
        // loadScene comes only after the loader has returned, so when the loader throws, the
        // current scene is not unloaded.
        next = sceneLoader_(*this, name);
    } catch (const std::exception& ex) {
        log_.error("cannot load the scene '" + name + "': " + ex.what());
        return;
    }
    loadScene(std::move(next));
}

// Advances frames for routines alone: no input, no update hooks, no drawing. It ends early when no
// routine is left, and maxFrames bounds routines that never finish.
void Engine::drainRoutines(int maxFrames) {
    for (int i = 0; i < maxFrames && scheduler_.routineCount() > 0; ++i) {
        scheduler_.runDue();
        scheduler_.runEndOfFrame();
        removeDestroyed();
        time_.advance();
    }
}

RunState Engine::runState() {
    bool working = false, endless = false, finished = false, failed = false;
    for (SceneObject* o : scene_->allObjects()) {
        for (auto& c : o->components()) {
            if (c->destroyed_ || !c->woken_) continue;
            switch (c->runState()) {
                case RunState::Working: working = true; break;
                case RunState::Endless: endless = true; break;
                case RunState::Finished: finished = true; break;
                case RunState::Failed: failed = true; break;
                case RunState::Idle: break;
            }
        }
    }
    // One component still working outweighs everything, and a failure outweighs endless or
    // finished ones: Finished, Failed and Endless together give Failed.
    if (working) return RunState::Working;
    if (failed) return RunState::Failed;
    if (endless) return RunState::Endless;
    if (finished) return RunState::Finished;
    return RunState::Idle;
}

}  // namespace halocast
