/*
 * Turns JSON text into trees of scene objects and reports what is wrong as a SceneError with file,
 * JSON path and reason. Loading reads the text under a size limit, parses it while tracking the
 * position, and hands the document to a Builder. The Builder works in two passes: it first creates
 * the objects with their components and queues whatever names another object, then resolves that
 * queue once the whole tree exists. Scenes and templates share this path and differ in the
 * top-level keys they accept and in the number of roots. applySetting changes one field of a
 * finished scene through the same field descriptions.
 */
#include "platform/assets/SceneFile.h"

#include "platform/loop/Engine.h"
#include "platform/os/Files.h"
#include "platform/os/JsonNesting.h"
#include "platform/os/TextFormat.h"
#include "platform/scene/Camera.h"
#include "platform/scene/Component.h"
#include "platform/scene/TypeRegistry.h"

#include <cmath>
#include <fstream>
#include <sstream>

namespace halocast {

// The base class is initialised before the members, so the message is put together while the
// strings are still whole, and only then are they moved. An empty JSON path drops out of the
// message together with its colon.
SceneError::SceneError(std::string file, std::string jsonPath, std::string reason)
    : std::runtime_error(file + ": " + (jsonPath.empty() ? "" : jsonPath + ": ") + reason),
      file_(std::move(file)),
      jsonPath_(std::move(jsonPath)),
      reason_(std::move(reason)) {}

namespace {

using Json = nlohmann::json;

// Builds the document like nlohmann's own DOM parser, and knows at every moment where in
// it the parser is, so that a failure can name its JSON path.
class PathTrackingSax {
public:
    // The document is built in place in `root`, which must outlive the handler: levels_ and
    // element_ point into it.
    explicit PathTrackingSax(Json& root) : root_(root) {}

    bool null() { return place(nullptr); }
    bool boolean(bool v) { return place(v); }
    bool number_integer(Json::number_integer_t v) { return place(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return place(v); }
    bool number_float(Json::number_float_t v, const Json::string_t&) { return place(v); }
    bool string(Json::string_t& v) { return place(std::move(v)); }
    bool binary(Json::binary_t& v) { return place(Json::binary(std::move(v))); }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    // operator[] creates the member as null, or finds the earlier one when a key is repeated, and
    // element_ remembers it for the value that follows. So the last of several equal keys wins.
    bool key(Json::string_t& k) {
        levels_.back().key = k;
        element_ = &(*levels_.back().container)[k];
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    // The path has to be taken now, while levels_ still shows the containers that are open. The
    // exception's text is copied because the caller reads it after the parse has ended; returning
    // false stops the parser.
    bool parse_error(std::size_t position, const std::string& lastToken, const nlohmann::detail::exception& e) {
        failed_ = true;
        position_ = position;
        lastToken_ = lastToken;
        id_ = e.id;
        what_ = e.what();
        path_ = currentPath();
        return false;
    }

    bool failed() const { return failed_; }
    std::size_t position() const { return position_; }
    const std::string& lastToken() const { return lastToken_; }
    int id() const { return id_; }
    const std::string& what() const { return what_; }
    const std::string& path() const { return path_; }

private:
    // One open container, outermost first. The pointers stay valid because an array does not grow
    // while an element inside it is still open.
    struct Level {
        Json* container;
        std::string key;  // objects: the last key read
    };

    // Puts a value where the parser stands: at the root, at the end of the open array, or into the
    // member that key() chose. element_ may be out of date after a nested container closes, but in
    // an object a new key precedes the next value and sets it again.
    Json* insert(Json&& v) {
        if (levels_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Json* top = levels_.back().container;
        if (top->is_array()) {
            top->push_back(std::move(v));
            return &top->back();
        }
        *element_ = std::move(v);
        return element_;
    }
    bool place(Json&& v) {
        insert(std::move(v));
        return true;
    }
    bool open(Json&& v) {
        // insert runs before the push, so it still sees the parent as the innermost level and
        // returns the new container's place in it.
        levels_.push_back({insert(std::move(v)), {}});
        return true;
    }
    bool close() {
        levels_.pop_back();
        return true;
    }

    // Every open container names its member: an object by its last key, an array by the
    // element inside it that is open (the last one) or, for the innermost array, the
    // element being read (the next one).
    std::string currentPath() const {
        // In {"objects": [{"name": "a"}, {"name": the open levels are the object at "objects", an
        // array of 2 and an object at "name". The array is not innermost, so it gives 2 - 1 = 1,
        // and the path is "/objects/1/name". An innermost array that already holds 2 elements
        // gives 2, the one about to be read. An innermost object without a key yet adds nothing,
        // so the path names the object itself.
        std::string path;
        for (std::size_t i = 0; i < levels_.size(); ++i) {
            const Json& c = *levels_[i].container;
            if (c.is_array()) {
                const bool innermost = i + 1 == levels_.size();
                path += "/" + std::to_string(innermost ? c.size() : c.size() - 1);
            } else if (!levels_[i].key.empty() || i + 1 < levels_.size()) {
                path += "/" + clipForMessage(levels_[i].key);
            }
        }
        return path;
    }

    Json& root_;
    std::vector<Level> levels_;
    Json* element_ = nullptr;
    bool failed_ = false;
    std::size_t position_ = 0;
    std::string lastToken_;
    int id_ = 0;
    std::string what_;
    std::string path_;
};

// nlohmann's message without its "[json.exception...] parse error at line L, column C: "
// head, and with the text it quotes clipped.
std::string parseReason(std::string what) {
    // Cuts from the front in two steps: first the bracketed exception id, then everything up to
    // the first ": ", which ends the position. lineColumn supplies the position instead. A message
    // of another form passes through unchanged.
    if (what.rfind("[json.exception.", 0) == 0)
        if (const auto close = what.find("] "); close != std::string::npos) what.erase(0, close + 2);
    if (what.rfind("parse error", 0) == 0)
        if (const auto colon = what.find(": "); colon != std::string::npos) what.erase(0, colon + 2);
    static constexpr std::string_view kLastRead = "last read: '";
    if (const auto at = what.find(kLastRead); at != std::string::npos) {
        const auto begin = at + kLastRead.size();
        // Searched from the back, since the quoted text may hold quotes itself. Where no
        // "expected" part follows, the last quote in the message ends the token.
        auto end = what.rfind("'; expected ");
        if (end == std::string::npos || end < begin) end = what.rfind('\'');
        if (end != std::string::npos && end >= begin)
            what = what.substr(0, begin) + clipForMessage(what.substr(begin, end - begin)) + what.substr(end);
    }
    return what;
}

std::string lineColumn(const std::string& text, std::size_t offset) {
    const TextPosition at = positionOf(text, offset);
    return "line " + std::to_string(at.line) + ", column " + std::to_string(at.column);
}

}  // namespace

// Checks run from cheap to costly, and the nesting check comes before anything is built. It also
// bounds the recursion of Builder::object, which goes one call deeper for each level of children.
nlohmann::json parseJsonText(const std::string& text, const std::string& file, std::size_t maxDepth) {
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) throw SceneError(file, "", "the file is empty");
    // The parser takes a NUL byte for the end of the text and would accept whatever
    // follows it; JSON has no place for one outside an escape.
    if (const auto nul = text.find('\0'); nul != std::string::npos)
        throw SceneError(file, "", lineColumn(text, nul) + ": a NUL byte, which JSON does not allow");
    if (const auto deep = findNestingBeyond(text, maxDepth))
        throw SceneError(file, "",
                         lineColumn(text, *deep) + ": arrays and objects nest deeper than " + std::to_string(maxDepth) +
                             " levels");
    Json doc;
    PathTrackingSax sax(doc);
    // The last argument is the strict mode: text after the first complete value is an error too.
    Json::sax_parse(text, &sax, Json::input_format_t::json, true);
    if (!sax.failed()) return doc;
    // The parser reports the position just past the character it stopped at.
    const std::size_t at = sax.position() == 0 ? 0 : sax.position() - 1;
    // Id 406 is the library's error for a number out of range, such as 1e999. It gets a message of
    // its own from the token; the others go through parseReason.
    const std::string reason = sax.id() == 406
                                   ? "the number " + clipForMessage(sax.lastToken()) + " is too large for a double"
                                   : parseReason(sax.what());
    throw SceneError(file, sax.path(), lineColumn(text, at) + ": " + reason);
}

namespace {

using Json = nlohmann::json;

// A mention of another object, kept until the whole tree exists. The kind of `field` decides which
// of the further members count: an event uses the listener names, a reference list the index, a
// single reference neither. Component and field are borrowed and must still be there when resolve
// runs.
struct PendingRef {
    Component* component;
    const FieldDef* field;
    std::string target;
    std::string jsonPath;
    // Event listeners: the component type and operation (the target is the object).
    std::string listenerType, listenerOperation;
    // Reference lists: the element this path is for.
    std::size_t index = 0;
};

// Builds the objects of one document. Call object() for each root first and resolve() once
// afterwards, with the same roots; the queues are not emptied, so a second document needs a new
// Builder. The JSON path is handed down through the calls and grows with them, which lets a
// failure at any depth name its place.
class Builder {
public:
    Builder(Engine& engine, std::string file, std::filesystem::path baseDir, const SceneLoadOptions& options)
        : engine_(engine), file_(std::move(file)), baseDir_(std::move(baseDir)), options_(options) {}

    [[noreturn]] void fail(const std::string& path, const std::string& reason) const {
        throw SceneError(file_, path, reason);
    }

    // Stops at the first key that is not allowed. The library keeps members sorted by key, so with
    // several unknown keys the alphabetically first one is reported, not the first in the file.
    void expectKeys(const Json& obj, const std::string& path, std::initializer_list<const char*> allowed) const {
        for (auto& [k, v] : obj.items()) {
            bool ok = false;
            for (const char* a : allowed) ok = ok || k == a;
            if (!ok) fail(path + "/" + clipForMessage(k), "unknown key '" + clipForMessage(k) + "'");
        }
    }

    // Runs a conversion and gives its FieldError or std::out_of_range the JSON path it lacks.
    // Other exceptions pass through, among them a SceneError that already has its path. The catch
    // branches need no return value because fail does not return.
    template <class F>
    auto field(const std::string& path, F&& f) const {
        try {
            return f();
        } catch (const FieldError& e) {
            fail(path, e.what());
        } catch (const std::out_of_range& e) {
            fail(path, e.what());
        }
    }

    // Creates the object detached, fills it, and calls itself for the children. The steps have an
    // order: components and the model come before the children, so children that an import adds
    // precede those written in the file. References and "placeAt" are only queued here, since
    // their targets may stand further down.
    std::shared_ptr<SceneObject> object(const Json& j, const std::string& path) {
        if (!j.is_object()) fail(path, "expected an object, got " + fieldvalue::describe(j));
        expectKeys(j, path,
                   {"name", "tag", "layer", "active", "transform", "components", "children", "model", "placeAt"});
        if (!j.contains("name")) fail(path, "an object needs a \"name\"");
        auto name = field(path + "/name", [&] { return fieldvalue::toString(j["name"]); });
        auto o = engine_.createDetached(name);
        if (j.contains("tag")) o->setTag(field(path + "/tag", [&] { return fieldvalue::toString(j["tag"]); }));
        if (j.contains("layer")) {
            int layer = field(path + "/layer", [&] { return fieldvalue::toInt(j["layer"]); });
            if (layer < 0 || layer > 31) fail(path + "/layer", "layer " + std::to_string(layer) + " is outside 0..31");
            o->setLayer(layer);
        }
        if (j.contains("active"))
            o->setActive(field(path + "/active", [&] { return fieldvalue::toBool(j["active"]); }));
        if (j.contains("transform")) transform(*o, j["transform"], path + "/transform");
        if (j.contains("components")) {
            const Json& comps = j["components"];
            if (!comps.is_array()) fail(path + "/components", "expected an array, got " + fieldvalue::describe(comps));
            for (std::size_t i = 0; i < comps.size(); ++i)
                component(*o, comps[i], path + "/components/" + std::to_string(i));
        }
        if (j.contains("model")) {
            const std::string mp = path + "/model";
            auto rel = field(mp, [&] { return fieldvalue::toString(j["model"]); });
            // The file system would read the path only up to the NUL.
            if (rel.find('\0') != std::string::npos)
                fail(mp, "the path \"" + clipForMessage(rel) + "\" holds a NUL character");
            if (!options_.importModel) fail(mp, "models cannot be imported here");
            // The model's path is taken relative to the folder of the scene file, not to the
            // working directory.
            const auto modelFile = baseDir_ / rel;
            try {
                options_.importModel(engine_, *o, modelFile);
            } catch (const SceneError&) {
                throw;
            } catch (const std::exception& e) {
                fail(mp, e.what());
            }
        }
        if (j.contains("placeAt")) {
            const std::string pp = path + "/placeAt";
            // Queued before the children are built, so a parent is placed ahead of its children.
            // The other way round, moving the parent would carry along a child that had already
            // been placed.
            placements_.push_back({o.get(), field(pp, [&] { return fieldvalue::toString(j["placeAt"]); }), pp});
        }
        if (j.contains("children")) {
            const Json& kids = j["children"];
            if (!kids.is_array()) fail(path + "/children", "expected an array, got " + fieldvalue::describe(kids));
            for (std::size_t i = 0; i < kids.size(); ++i)
                o->addChild(object(kids[i], path + "/children/" + std::to_string(i)));
        }
        return o;
    }

    // Members left out are not touched, so the new object keeps its initial value for them.
    void transform(SceneObject& o, const Json& t, const std::string& path) {
        if (!t.is_object()) fail(path, "expected an object, got " + fieldvalue::describe(t));
        expectKeys(t, path, {"position", "rotation", "scale"});
        if (t.contains("position"))
            o.transform().setLocalPosition(
                field(path + "/position", [&] { return fieldvalue::toVec3(t["position"]); }));
        if (t.contains("rotation"))
            o.transform().setLocalEulerAngles(
                field(path + "/rotation", [&] { return fieldvalue::toVec3(t["rotation"]); }));
        if (t.contains("scale"))
            o.transform().setLocalScale(field(path + "/scale", [&] { return fieldvalue::toVec3(t["scale"]); }));
    }

    // Looks the type up in the engine's registry, creates the component and goes through the JSON
    // members one by one. Plain values are set at once, while references and event listeners wait
    // for resolve. Members arrive sorted by key rather than in file order, so a field must not
    // count on another one having been set before it.
    void component(SceneObject& o, const Json& j, const std::string& path) {
        if (!j.is_object()) fail(path, "expected an object, got " + fieldvalue::describe(j));
        if (!j.contains("type")) fail(path, "a component needs a \"type\"");
        auto typeName = field(path + "/type", [&] { return fieldvalue::toString(j["type"]); });
        const TypeInfo* type = engine_.types().find(typeName);
        if (!type) fail(path + "/type", "unknown component type '" + clipForMessage(typeName) + "'");
        auto c = engine_.types().create(*type);
        for (auto& item : j.items()) {
            // Named, not bound: lambdas below use them (clang 14 cannot capture bindings).
            const std::string& key = item.key();
            const Json& value = item.value();
            if (key == "type") continue;
            const std::string fp = path + "/" + clipForMessage(key);
            // "enabled" belongs to Component itself and is handled before the field lookup, so a
            // registered field of that name would not be reached from a file.
            if (key == "enabled") {
                c->enabled = field(fp, [&] { return fieldvalue::toBool(value); });
                continue;
            }
            const FieldDef* f = type->field(key);
            if (!f) fail(fp, "unknown field '" + clipForMessage(key) + "' of " + typeName);
            if (f->isEvent()) {
                listeners(*c, *f, value, fp);
                continue;
            }
            if (f->isReferenceList()) {
                // Null leaves the list as the component was created with it. Inside the array null
                // is not accepted: each element has to be a path.
                if (value.is_null()) continue;
                if (!value.is_array())
                    fail(fp, "expected an array of object paths, got " + fieldvalue::describe(value));
                // The list gets its full length now, so that resolve can fill each element by its
                // index.
                f->resizeRefs(*c, value.size());
                for (std::size_t i = 0; i < value.size(); ++i) {
                    const std::string ep = fp + "/" + std::to_string(i);
                    if (!value[i].is_string())
                        fail(ep, "expected an object path, got " + fieldvalue::describe(value[i]));
                    PendingRef r{c.get(), f, value[i].get<std::string>(), ep};
                    r.index = i;
                    refs_.push_back(std::move(r));
                }
            } else if (f->isReference()) {
                if (value.is_null()) continue;
                if (!value.is_string()) fail(fp, "expected an object path, got " + fieldvalue::describe(value));
                refs_.push_back({c.get(), f, value.get<std::string>(), fp});
            } else {
                field(fp, [&] {
                    // The check, where the field has one, sees the raw JSON before set does, so a
                    // refused value does not reach the component.
                    if (f->check) f->check(value);
                    f->set(*c, value);
                    return 0;
                });
            }
        }
        // Attached last: if a member fails, the object has not received a half-filled component.
        // The queued references hold the bare pointer, which lives on through the object from
        // here.
        o.attach(c);
    }

    // An event's listeners: [{"object": PATH, "component": TYPE, "operation": NAME}, ...],
    // checked once every object exists (resolve).
    void listeners(Component& c, const FieldDef& f, const Json& value, const std::string& path) {
        if (!value.is_array()) fail(path, "expected an array of listeners, got " + fieldvalue::describe(value));
        for (std::size_t i = 0; i < value.size(); ++i) {
            const std::string lp = path + "/" + std::to_string(i);
            const Json& l = value[i];
            if (!l.is_object())
                fail(lp,
                     "expected a listener {\"object\", \"component\", \"operation\"}, got " + fieldvalue::describe(l));
            expectKeys(l, lp, {"object", "component", "operation"});
            auto text = [&](const char* key) {
                if (!l.contains(key)) fail(lp, std::string("a listener needs \"") + key + "\"");
                return field(lp + "/" + key, [&] { return fieldvalue::toString(l[key]); });
            };
            // The braces evaluate from left to right, so of several missing keys "object" is
            // reported first, then "component", then "operation".
            PendingRef r{&c, &f, text("object"), lp, text("component"), text("operation")};
            // Type and operation depend only on the registry and can be checked at once. Whether
            // the object exists and carries such a component is known only in resolve.
            const TypeInfo* type = engine_.types().find(r.listenerType);
            if (!type) fail(lp + "/component", "unknown component type '" + r.listenerType + "'");
            if (!type->operations.count(r.listenerOperation)) {
                std::string known;
                for (auto& [name, fn] : type->operations) known += (known.empty() ? "" : ", ") + name;
                fail(lp + "/operation",
                     r.listenerType + " has no operation '" + r.listenerOperation + "'" +
                         (known.empty() ? std::string(" (it has none)") : " (it has " + known + ")"));
            }
            refs_.push_back(std::move(r));
        }
    }

    // References resolve against the file's roots: a full path ("Canvas/Ring"), or a
    // path below one of the roots ("Ring" inside a template whose root is "Canvas").
    static SceneObject* findIn(const std::vector<std::shared_ptr<SceneObject>>& roots, const std::string& path) {
        // With a root "Canvas" that has a child "Ring", the path "Canvas/Ring" matches the prefix
        // "Canvas/", 7 characters are cut off and the root is asked for "Ring". The bare path
        // "Ring" matches no root here and is left to the second loop. Because the first loop
        // covers all roots beforehand, a full path wins over a partial match under an earlier
        // root. Roots of the same name are tried in turn until one has the target.
        SceneObject* target = nullptr;
        for (auto& root : roots) {
            if (root->name() == path)
                target = root.get();
            else if (path.rfind(root->name() + "/", 0) == 0)
                target = root->find(path.substr(root->name().size() + 1));
            if (target) return target;
        }
        for (auto& root : roots)
            if ((target = root->find(path))) return target;
        return nullptr;
    }

    // Second pass: needs the complete list of roots, since a reference may point into any of them.
    // References are settled before placements, and the first one that fails ends the load.
    void resolve(const std::vector<std::shared_ptr<SceneObject>>& roots) {
        for (auto& r : refs_) {
            SceneObject* target = findIn(roots, r.target);
            // For a listener the queued path is that of the whole entry, so the key at fault is
            // appended; for the other kinds the path already points at the value.
            if (!target)
                fail(r.field->isEvent() ? r.jsonPath + "/object" : r.jsonPath,
                     "no object '" + clipForMessage(r.target) + "' in this file");
            if (r.field->isEvent()) {
                if (!target->getComponent(r.listenerType))
                    fail(r.jsonPath + "/component",
                         "object '" + clipForMessage(r.target) + "' has no " + r.listenerType + " component");
                // The listener is stored as a handle and two names, not as a pointer to the
                // component.
                r.field->event(*r.component)
                    .listeners.push_back({target->handle(), r.listenerType, r.listenerOperation});
                continue;
            }
            // The field may refuse an object that exists but does not suit it; its error then gets
            // the path of the reference.
            try {
                if (r.field->isReferenceList())
                    r.field->setRefAt(*r.component, r.index, target);
                else
                    r.field->setRef(*r.component, target);
            } catch (const FieldError& e) {
                fail(r.jsonPath, e.what());
            }
        }
        // In file order, once every object (and every model's) exists.
        for (const Placement& p : placements_) {
            // Placements take effect one after another. If A is placed at B and B, later in the
            // file, at C, then A gets the position B had before it moved; in the opposite order A
            // ends up at C as well.
            SceneObject* target = findIn(roots, p.target);
            if (!target) fail(p.jsonPath, "no object '" + clipForMessage(p.target) + "' in this file");
            place(*p.object, *target);
        }
    }

    // `o` takes `at`'s world position and rotation; where both carry a camera, `o`'s
    // camera takes the projection of `at`'s (a model's camera used as the scene's).
    static void place(SceneObject& o, const SceneObject& at) {
        // World values are copied, so the two objects may have different parents. Scale stays as
        // it is.
        o.transform().setPosition(at.transform().position());
        o.transform().setRotation(at.transform().rotation());
        Camera* own = o.getComponent<Camera>();
        const Camera* theirs = at.getComponent<Camera>();
        // The two cameras are the same when an object is placed at itself, and then there is
        // nothing to copy. Whether a camera is enabled is not carried over, so a scene can use the
        // view of a disabled one.
        if (!own || !theirs || own == theirs) return;
        own->orthographic = theirs->orthographic;
        own->fieldOfView = theirs->fieldOfView;
        own->orthographicSize = theirs->orthographicSize;
        own->nearClipPlane = theirs->nearClipPlane;
        own->farClipPlane = theirs->farClipPlane;
    }

private:
    Engine& engine_;
    std::string file_;
    std::filesystem::path baseDir_;
    // Borrowed, not copied: the options must outlive the Builder.
    const SceneLoadOptions& options_;
    std::vector<PendingRef> refs_;
    // "placeAt": the object, the path of the one it is placed at, the JSON path.
    struct Placement {
        // Bare pointer: the roots given to resolve keep the object alive.
        SceneObject* object;
        std::string target, jsonPath;
    };
    std::vector<Placement> placements_;
};

// A non-null `sceneName` marks a scene, which may also have "audio" and "headset"; null marks a
// template. The name is written only when the document has one, so the caller's default survives
// otherwise. A template may carry a "name" too, but it is not read.
std::vector<std::shared_ptr<SceneObject>> buildRoots(Engine& engine, const Json& doc, const std::string& file,
                                                     const std::filesystem::path& baseDir,
                                                     const SceneLoadOptions& options, std::string* sceneName) {
    Builder b(engine, file, baseDir, options);
    if (!doc.is_object()) b.fail("", "expected a JSON object at the top, got " + fieldvalue::describe(doc));
    if (sceneName)
        b.expectKeys(doc, "", {"name", "objects", "audio", "headset"});
    else
        b.expectKeys(doc, "", {"name", "objects"});
    if (doc.contains("name") && sceneName)
        *sceneName = b.field("/name", [&] { return fieldvalue::toString(doc["name"]); });
    if (!doc.contains("objects")) b.fail("", "missing \"objects\"");
    const Json& objs = doc["objects"];
    if (!objs.is_array()) b.fail("/objects", "expected an array, got " + fieldvalue::describe(objs));
    std::vector<std::shared_ptr<SceneObject>> roots;
    for (std::size_t i = 0; i < objs.size(); ++i) roots.push_back(b.object(objs[i], "/objects/" + std::to_string(i)));
    // Runs after the loop over all roots, so that an object in the first root can refer to one in
    // the last.
    b.resolve(roots);
    return roots;
}

}  // namespace

// Turns file errors into SceneErrors without a JSON path. A non-zero error() gives a fixed text;
// with zero, reason() completes the sentence "the file ...".
std::string readSceneText(const std::filesystem::path& file, const std::string& name, const SceneLimits& limits) {
    try {
        return readRegularTextFile(file, limits.maxFileBytes);
    } catch (const FileError& e) {
        if (e.error() != 0) throw SceneError(name, "", "cannot open the file");
        throw SceneError(name, "", "the file " + e.reason());
    }
}

// `file` is the name to show: it goes into the errors and becomes the scene's path, and its stem
// is the default scene name, "Main" for "scenes/Main.json". Files are found through `baseDir`
// instead.
std::unique_ptr<Scene> buildScene(Engine& engine, const nlohmann::json& doc, const std::string& file,
                                  const std::filesystem::path& baseDir, const SceneLoadOptions& options) {
    std::string name = std::filesystem::path(file).stem().string();
    auto roots = buildRoots(engine, doc, file, baseDir, options, &name);
    auto scene = std::make_unique<Scene>(name);
    scene->setPath(file);
    if (doc.contains("audio")) {
        try {
            scene->setAudioSettings(readAudioSettings(doc["audio"]));
        } catch (const AudioSettingsError& e) {
            // An error that knows its key is reported below "/audio", one without a key at
            // "/audio" itself.
            throw SceneError(file, e.key().empty() ? "/audio" : "/audio/" + clipForMessage(e.key()), e.reason());
        }
    }
    if (doc.contains("headset")) {
        const nlohmann::json& h = doc["headset"];
        if (!h.is_object()) throw SceneError(file, "/headset", "expected an object, got " + fieldvalue::describe(h));
        for (auto it = h.begin(); it != h.end(); ++it)
            if (it.key() != "ipd") throw SceneError(file, "/headset/" + it.key(), "unknown member (ipd)");
        if (h.contains("ipd")) {
            float ipd = 0;
            try {
                ipd = fieldvalue::toFloat(h["ipd"]);
            } catch (const FieldError& e) {
                throw SceneError(file, "/headset/ipd", e.what());
            }
            // The negated comparison also catches NaN, for which ipd >= 0 is false, and isfinite
            // turns infinity away. Exactly 0 is accepted.
            if (!(ipd >= 0) || !std::isfinite(ipd))
                throw SceneError(file, "/headset/ipd",
                                 "expected a distance in metres of 0 or more, got " + h["ipd"].dump());
            scene->setHeadsetIpd(ipd);
        }
    }
    // The roots join the scene last, after the audio and headset settings have been accepted.
    for (auto& r : roots) scene->addRoot(r);
    return scene;
}

// `displayName` only affects messages and the scene's name and path; models are still looked up
// next to the real file.
std::unique_ptr<Scene> loadSceneFile(Engine& engine, const std::filesystem::path& file, const SceneLoadOptions& options,
                                     std::string displayName) {
    if (displayName.empty()) displayName = file.string();
    const std::string text = readSceneText(file, displayName, options.limits);
    const auto doc = parseJsonText(text, displayName, options.limits.maxJsonDepth);
    return buildScene(engine, doc, displayName, file.parent_path(), options);
}

std::shared_ptr<SceneObject> loadTemplateFile(Engine& engine, const std::filesystem::path& file,
                                              const SceneLoadOptions& options, std::string displayName) {
    if (displayName.empty()) displayName = file.string();
    const std::string text = readSceneText(file, displayName, options.limits);
    const auto doc = parseJsonText(text, displayName, options.limits.maxJsonDepth);
    auto roots = buildRoots(engine, doc, displayName, file.parent_path(), options, nullptr);
    // The count is checked after building, so an error inside an object is reported before a wrong
    // number of roots. An empty "objects" array fails here as well.
    if (roots.size() != 1)
        throw SceneError(displayName, "/objects",
                         "a template holds exactly one root object, this one has " + std::to_string(roots.size()));
    return roots.front();
}

// Splits "Canvas/Ring/Light.range=2.5" at the first '=', then the left part at its last '.' and
// last '/': object "Canvas/Ring", component "Light", field "range", value "2.5". Because the first
// '=' counts, the value may contain further ones, but an object name with '=' cannot be addressed.
// The scene has to be fully built, since objects and components are looked up in it.
void applySetting(Scene& scene, std::string_view assignment) {
    // The assignment is quoted in every error, clipped like any bad value.
    auto fail = [&](const std::string& reason) -> void {
        throw SceneError("--set", clipForMessage(assignment), reason);
    };
    const auto eq = assignment.find('=');
    if (eq == std::string_view::npos) fail("expected OBJECT/COMPONENT.field=VALUE");
    const std::string_view lhs = assignment.substr(0, eq);
    const std::string value(assignment.substr(eq + 1));
    const auto dot = lhs.rfind('.');
    if (dot == std::string_view::npos) fail("expected OBJECT/COMPONENT.field=VALUE");
    const std::string fieldName(lhs.substr(dot + 1));
    const std::string_view objComp = lhs.substr(0, dot);
    const auto slash = objComp.rfind('/');
    if (slash == std::string_view::npos || slash == 0 || fieldName.empty())
        fail("expected OBJECT/COMPONENT.field=VALUE");
    const std::string objectPath(objComp.substr(0, slash));
    const std::string typeName(objComp.substr(slash + 1));
    SceneObject* o = scene.find(objectPath);
    if (!o) fail("no object '" + clipForMessage(objectPath) + "' in the scene");
    Component* c = o->getComponent(typeName);
    if (!c) fail("object '" + clipForMessage(objectPath) + "' has no " + clipForMessage(typeName) + " component");
    if (fieldName == "enabled") {
        if (value != "true" && value != "false")
            fail("enabled: expected true or false, got \"" + clipForMessage(value) + "\"");
        c->enabled = value == "true";
        return;
    }
    const FieldDef* f = c->type().field(fieldName);
    if (!f) fail("unknown field '" + clipForMessage(fieldName) + "' of " + typeName);
    if (f->isEvent()) fail(fieldName + ": an event's listeners are set in the scene file");
    // Only a FieldError is caught at the end. The SceneErrors thrown by fail inside the block pass
    // through, so the field name is not put in front twice.
    try {
        if (f->isReferenceList()) {
            // A JSON array of object paths, as in a scene file.
            const auto list = nlohmann::json::parse(value, nullptr, false);
            if (!list.is_array()) fail(fieldName + ": expected a JSON array of object paths, such as [\"A\", \"B\"]");
            std::vector<SceneObject*> targets;
            for (const auto& item : list) {
                if (!item.is_string())
                    fail(fieldName + ": expected a JSON array of object paths, such as [\"A\", \"B\"]");
                SceneObject* target = scene.find(item.get<std::string>());
                if (!target)
                    fail(fieldName + ": no object '" + clipForMessage(item.get<std::string>()) + "' in the scene");
                targets.push_back(target);
            }
            // The targets have been looked up by now, so an unknown path leaves the list as it
            // was.
            f->resizeRefs(*c, targets.size());
            for (std::size_t i = 0; i < targets.size(); ++i) f->setRefAt(*c, i, targets[i]);
            return;
        }
        if (f->isReference()) {
            // An empty value or the word null clears the reference. An object called "null"
            // therefore cannot be chosen by that bare name.
            SceneObject* target = value.empty() || value == "null" ? nullptr : scene.find(value);
            if (!target && !(value.empty() || value == "null"))
                fail(fieldName + ": no object '" + clipForMessage(value) + "' in the scene");
            f->setRef(*c, target);
            return;
        }
        nlohmann::json j;
        // Text fields take the value literally, so 12 stays the string "12" and needs no quotes.
        // For an enum, 2 becomes a number, while a name does not parse as an integer and stays
        // text, as does 2.5. Other kinds read the value as JSON, so 2.5 gives a number and [1, 2,
        // 3] an array.
        switch (f->kind) {
            case FieldKind::String: j = value; break;
            case FieldKind::Key: j = value; break;
            case FieldKind::Enum: {
                // A number selects by value, anything else by name.
                auto parsed = nlohmann::json::parse(value, nullptr, false);
                j = parsed.is_number_integer() ? parsed : nlohmann::json(value);
                break;
            }
            default: {
                j = nlohmann::json::parse(value, nullptr, false);
                if (j.is_discarded()) j = value;  // reported as "expected ..., got string"
            }
        }
        // The same order as in Builder::component: a value that the check refuses is not set.
        if (f->check) f->check(j);
        f->set(*c, j);
    } catch (const FieldError& e) {
        fail(fieldName + ": " + e.what());
    }
}

}  // namespace halocast
