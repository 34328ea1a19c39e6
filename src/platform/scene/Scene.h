#pragma once
// Scene: the root objects of the running world. Owned by the Engine; objects in it are
// owned through it (roots) or through their parents.

#include "platform/scene/AudioSettings.h"
#include "platform/scene/SceneObject.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace halocast {

class Scene {
public:
    explicit Scene(std::string name = "Scene") : name_(std::move(name)) {}
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    const std::string& name() const { return name_; }
    void setName(std::string n) { name_ = std::move(n); }
    // The file the scene came from ("" for scenes built in code).
    const std::string& path() const { return path_; }
    void setPath(std::string p) { path_ = std::move(p); }
    // The scene file's "audio" object over the defaults; the engine hands it to its audio
    // backend when the scene loads (preferences may still override it).
    const AudioSettings& audioSettings() const { return audio_; }
    void setAudioSettings(const AudioSettings& s) { audio_ = s; }
    // The scene file's "headset" object: the distance between the eyes of the headset's
    // per-eye views, metres; the engine hands it to its headset when the scene loads.
    float headsetIpd() const { return headsetIpd_; }
    void setHeadsetIpd(float metres) { headsetIpd_ = metres; }

    const std::vector<std::shared_ptr<SceneObject>>& roots() const { return roots_; }
    // Adds an object that is not in any tree as the last root.
    void addRoot(std::shared_ptr<SceneObject> object);

    // The object at a path from the roots ("Main Camera", "Canvas/Ring"); names that
    // contain '/' are matched too. nullptr when none.
    SceneObject* find(std::string_view path) const;
    // The first object with this name anywhere in the scene (depth first, root order), or
    // a path when the name holds a '/'. nullptr when none.
    SceneObject* findByName(std::string_view name) const;
    // Every object, depth first.
    std::vector<SceneObject*> allObjects() const;
    template <class T>
    std::vector<T*> componentsOfType(bool includeInactive = false) const {
        std::vector<T*> out;
        for (auto& r : roots_) r->getComponentsInChildren(out, includeInactive);
        return out;
    }

private:
    friend class SceneObject;
    friend class Engine;
    std::string name_;
    std::string path_;
    AudioSettings audio_;
    float headsetIpd_ = 0.064f;
    std::vector<std::shared_ptr<SceneObject>> roots_;
};

}  // namespace halocast
