#pragma once
// TypeRegistry: every component type by name, with one table of its stored fields.
//
// The scene loader, template instantiation, `--set` overrides and `halocast describe`
// all read and write fields through this one table, so a field is spelt, typed and
// defaulted in exactly one place: the type's registration function. Registration is
// per engine (no globals): a type registers itself with
//
//   static void registerType(TypeBuilder<MyComponent>& t) {
//       t.field("width", &MyComponent::width).field("mode", &MyComponent::mode, modeNames);
//   }
//   registry.add<MyComponent>("MyComponent");
//
// Field values cross the table as JSON. Setting a value that has the wrong type or is
// out of range throws FieldError with a reason a user can act on; the caller adds the
// file and JSON path (scene loader) or the --set text. A field may also carry a range of
// valid values (TypeBuilder::range): the scene loader and --set check it (FieldDef::
// check) before setting, so a stored value outside it is refused with its file and JSON
// path; copies of a component made by instantiation take the value as it is. Object
// references are stored as paths and resolved by the loader after every object of the
// file exists; so are the objects of an event's listeners (SceneEvent).

#include "platform/scene/Color.h"
#include "platform/scene/Handle.h"
#include "platform/scene/SceneEvent.h"
#include "platform/scene/Transform.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

namespace halocast {

class Component;
class Engine;
class SceneObject;
enum class Key : int;

using Json = nlohmann::json;

class FieldError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class FieldKind {
    Bool,
    Int,
    UInt16,
    Float,
    String,
    Enum,
    Key,
    Vec2,
    Vec3,
    Vec4,
    Color,
    ObjectRef,
    ComponentRef,
    ComponentRefList,
    Event
};

// Names and values of an enumeration, in declaration order.
struct EnumNames {
    std::string typeName;
    std::vector<std::pair<std::string, int>> values;
    const std::string* nameOf(int v) const;
    const int* valueOf(std::string_view name) const;
    std::string list() const;  // "A, B, C"
};

struct FieldDef {
    std::string name;
    FieldKind kind;
    std::string typeName;  // as `describe` shows it: "int", "float", "VRCaptureList", "UiImage ref", ...
    const EnumNames* enumNames = nullptr;
    std::string refTypeName;  // for ComponentRef: the referenced component type
    bool secret = false;      // never shown (describe prints "(hidden)")
    // Marker attributes of the settings editor that the field carries (describe shows them).
    std::vector<std::string> attributes;
    // A former name the field still answers to (TypeInfo::field), so that settings
    // written under it keep working; describe shows only `name`.
    std::string alias;
    std::string help;

    std::function<void(Component&, const Json&)> set;  // value fields; throws FieldError
    // Settings from outside (scene files, --set): throws FieldError for a value outside
    // the field's range. Unset when any value of the field's type will do.
    std::function<void(const Json&)> check;
    std::function<Json(const Component&)> get;
    // Reference fields: the target object (nullptr = none). setRef throws FieldError when
    // the object lacks the referenced component type.
    std::function<void(Component&, SceneObject*)> setRef;
    std::function<SceneObject*(const Component&)> getRef;
    // Reference list fields (ComponentRefList), stored as an array of paths: the list's
    // length, element `index` (below that length) set to the target object (setRefAt
    // throws FieldError as setRef does), and the targets in order (nullptr for an
    // element whose target is gone).
    std::function<void(Component&, std::size_t)> resizeRefs;
    std::function<void(Component&, std::size_t, SceneObject*)> setRefAt;
    std::function<std::vector<SceneObject*>(const Component&)> getRefs;
    // Event fields: the event itself (its listeners are set by the loader and copied by
    // instantiation; `get` shows them, `set` is not used).
    std::function<SceneEvent&(Component&)> event;

    // References of every kind: set from paths once every object of a file exists, never
    // through set/get. A list is one of them; setRef and getRef are only for the others.
    bool isReference() const {
        return kind == FieldKind::ObjectRef || kind == FieldKind::ComponentRef || kind == FieldKind::ComponentRefList;
    }
    bool isReferenceList() const { return kind == FieldKind::ComponentRefList; }
    bool isEvent() const { return kind == FieldKind::Event; }
};

struct TypeInfo {
    std::string name;
    std::string summary;
    std::type_index cppType = typeid(void);
    std::function<std::shared_ptr<Component>()> create;
    std::vector<FieldDef> fields;
    std::map<std::string, std::function<void(Component&)>, std::less<>> operations;

    const FieldDef* field(std::string_view name) const;
};

// Converts a JSON value to a field's C++ type; throws FieldError("expected ..., got ...").
namespace fieldvalue {
std::string describe(const Json& j);  // "string \"wide\"", "number 2.5", ...
bool toBool(const Json& j);
int toInt(const Json& j);
std::uint16_t toUInt16(const Json& j);
float toFloat(const Json& j);
std::string toString(const Json& j);
int toEnum(const Json& j, const EnumNames& names);
Key toKey(const Json& j);
Vec2 toVec2(const Json& j);
Vec3 toVec3(const Json& j);
Vec4 toVec4(const Json& j);
Color toColor(const Json& j);
std::string keyName(Key k);
// The double whose shortest decimal form is the float's (0.3f reads back as 0.3, not 0.30000001).
Json fromFloat(float f);
}  // namespace fieldvalue

template <class C>
class TypeBuilder {
public:
    explicit TypeBuilder(TypeInfo& info) : info_(info) {}

    TypeBuilder& summary(std::string text) {
        info_.summary = std::move(text);
        return *this;
    }

    // Plain value fields. The member's C++ type picks the field kind.
    template <class T>
    TypeBuilder& field(std::string name, T C::*member, std::string help = {}) {
        FieldDef f;
        f.name = std::move(name);
        f.help = std::move(help);
        if constexpr (std::is_same_v<T, bool>) {
            f.kind = FieldKind::Bool, f.typeName = "bool";
            f.set = [member](Component& c, const Json& j) { self(c).*member = fieldvalue::toBool(j); };
        } else if constexpr (std::is_same_v<T, std::uint16_t>) {
            f.kind = FieldKind::UInt16, f.typeName = "uint16";
            f.set = [member](Component& c, const Json& j) { self(c).*member = fieldvalue::toUInt16(j); };
        } else if constexpr (std::is_same_v<T, int>) {
            f.kind = FieldKind::Int, f.typeName = "int";
            f.set = [member](Component& c, const Json& j) { self(c).*member = fieldvalue::toInt(j); };
        } else if constexpr (std::is_same_v<T, float>) {
            f.kind = FieldKind::Float, f.typeName = "float";
            f.set = [member](Component& c, const Json& j) { self(c).*member = fieldvalue::toFloat(j); };
        } else if constexpr (std::is_same_v<T, std::string>) {
            f.kind = FieldKind::String, f.typeName = "string";
            f.set = [member](Component& c, const Json& j) { self(c).*member = fieldvalue::toString(j); };
        } else if constexpr (std::is_same_v<T, Key>) {
            f.kind = FieldKind::Key, f.typeName = "key";
            f.set = [member](Component& c, const Json& j) { self(c).*member = fieldvalue::toKey(j); };
        } else if constexpr (std::is_same_v<T, Vec2>) {
            f.kind = FieldKind::Vec2, f.typeName = "vec2";
            f.set = [member](Component& c, const Json& j) { self(c).*member = fieldvalue::toVec2(j); };
        } else if constexpr (std::is_same_v<T, Vec3>) {
            f.kind = FieldKind::Vec3, f.typeName = "vec3";
            f.set = [member](Component& c, const Json& j) { self(c).*member = fieldvalue::toVec3(j); };
        } else if constexpr (std::is_same_v<T, Vec4>) {
            f.kind = FieldKind::Vec4, f.typeName = "vec4";
            f.set = [member](Component& c, const Json& j) { self(c).*member = fieldvalue::toVec4(j); };
        } else if constexpr (std::is_same_v<T, Color>) {
            f.kind = FieldKind::Color, f.typeName = "colour";
            f.set = [member](Component& c, const Json& j) { self(c).*member = fieldvalue::toColor(j); };
        } else {
            static_assert(sizeof(T) == 0, "no field kind for this member type");
        }
        f.get = [member](const Component& c) { return toJson(cself(c).*member); };
        info_.fields.push_back(std::move(f));
        return *this;
    }

    // Enumeration fields, stored by name or number.
    template <class E>
    TypeBuilder& field(std::string name, E C::*member, const EnumNames& names, std::string help = {}) {
        static_assert(std::is_enum_v<E>);
        FieldDef f;
        f.name = std::move(name);
        f.kind = FieldKind::Enum;
        f.typeName = names.typeName;
        f.enumNames = &names;
        f.help = std::move(help);
        f.set = [member, &names](Component& c, const Json& j) { self(c).*member = E(fieldvalue::toEnum(j, names)); };
        f.get = [member, &names](const Component& c) -> Json {
            const auto* n = names.nameOf(int(cself(c).*member));
            return n ? Json(*n) : Json(int(cself(c).*member));
        };
        info_.fields.push_back(std::move(f));
        return *this;
    }

    // A value kept behind a getter and a setter (the setter may clamp or validate).
    template <class T>
    TypeBuilder& property(std::string name, T (C::*getter)() const, void (C::*setter)(T), std::string help = {}) {
        static_assert(std::is_same_v<T, float> || std::is_same_v<T, int> || std::is_same_v<T, bool> ||
                      std::is_same_v<T, std::string>);
        FieldDef f;
        f.name = std::move(name);
        f.help = std::move(help);
        if constexpr (std::is_same_v<T, float>) f.kind = FieldKind::Float, f.typeName = "float";
        if constexpr (std::is_same_v<T, int>) f.kind = FieldKind::Int, f.typeName = "int";
        if constexpr (std::is_same_v<T, bool>) f.kind = FieldKind::Bool, f.typeName = "bool";
        if constexpr (std::is_same_v<T, std::string>) f.kind = FieldKind::String, f.typeName = "string";
        f.set = [setter](Component& c, const Json& j) {
            if constexpr (std::is_same_v<T, float>) (self(c).*setter)(fieldvalue::toFloat(j));
            if constexpr (std::is_same_v<T, int>) (self(c).*setter)(fieldvalue::toInt(j));
            if constexpr (std::is_same_v<T, bool>) (self(c).*setter)(fieldvalue::toBool(j));
            if constexpr (std::is_same_v<T, std::string>) (self(c).*setter)(fieldvalue::toString(j));
        };
        f.get = [getter](const Component& c) {
            if constexpr (std::is_same_v<T, float>)
                return fieldvalue::fromFloat((cself(c).*getter)());
            else
                return Json((cself(c).*getter)());
        };
        info_.fields.push_back(std::move(f));
        return *this;
    }

    // Limits the field added last (an integer field) to min..max for values that come
    // from scene files and --set (see FieldDef::check): "0 is outside 1..100", or "-1 is
    // below 1" when max is INT_MAX.
    TypeBuilder& range(int min, int max) {
        FieldDef& f = info_.fields.back();
        f.check = [min, max](const Json& j) {
            const int v = fieldvalue::toInt(j);
            if (v >= min && v <= max) return;
            if (max == std::numeric_limits<int>::max())
                throw FieldError(std::to_string(v) + " is below " + std::to_string(min));
            throw FieldError(std::to_string(v) + " is outside " + std::to_string(min) + ".." + std::to_string(max));
        };
        return *this;
    }

    // Lets the field added last also answer to a former name (FieldDef::alias).
    TypeBuilder& alias(std::string formerName) {
        info_.fields.back().alias = std::move(formerName);
        return *this;
    }

    // A string field whose value is never shown or printed (passwords).
    // A value of the wrong type is refused without the value in the message.
    TypeBuilder& secret(std::string name, std::string C::*member, std::string help = {}) {
        field(std::move(name), member, std::move(help));
        FieldDef& f = info_.fields.back();
        f.secret = true;
        f.set = [inner = f.set](Component& c, const Json& j) {
            if (!j.is_string()) throw FieldError("expected a string (the value is secret and not shown)");
            inner(c, j);
        };
        return *this;
    }

    // A reference to a scene object, stored as its path.
    TypeBuilder& field(std::string name, Handle<SceneObject> C::*member, std::string help = {}) {
        FieldDef f;
        f.name = std::move(name);
        f.kind = FieldKind::ObjectRef;
        f.typeName = "object ref";
        f.help = std::move(help);
        f.setRef = [member](Component& c, SceneObject* target) {
            self(c).*member = target ? handleOf(*target) : Handle<SceneObject>();
        };
        f.getRef = [member](const Component& c) { return (cself(c).*member).get(); };
        info_.fields.push_back(std::move(f));
        return *this;
    }

    // A reference to a component of type T on an object, stored as the object's path.
    template <class T, class = std::enable_if_t<std::is_base_of_v<Component, T>>>
    TypeBuilder& field(std::string name, Handle<T> C::*member, std::string refTypeName, std::string help = {}) {
        FieldDef f;
        f.name = std::move(name);
        f.kind = FieldKind::ComponentRef;
        f.refTypeName = refTypeName;
        f.typeName = refTypeName + " ref";
        f.help = std::move(help);
        f.setRef = [member, refTypeName](Component& c, SceneObject* target) {
            self(c).*member = referenced<T>(target, refTypeName);
        };
        f.getRef = [member](const Component& c) { return objectOf((cself(c).*member).get()); };
        info_.fields.push_back(std::move(f));
        return *this;
    }

    // A list of references to components of type T, stored as an array of object paths.
    template <class T, class = std::enable_if_t<std::is_base_of_v<Component, T>>>
    TypeBuilder& field(std::string name, std::vector<Handle<T>> C::*member, std::string refTypeName,
                       std::string help = {}) {
        FieldDef f;
        f.name = std::move(name);
        f.kind = FieldKind::ComponentRefList;
        f.refTypeName = refTypeName;
        f.typeName = refTypeName + " ref list";
        f.help = std::move(help);
        f.resizeRefs = [member](Component& c, std::size_t n) { (self(c).*member).resize(n); };
        f.setRefAt = [member, refTypeName](Component& c, std::size_t i, SceneObject* target) {
            (self(c).*member).at(i) = referenced<T>(target, refTypeName);
        };
        f.getRefs = [member](const Component& c) {
            std::vector<SceneObject*> out;
            for (const Handle<T>& h : cself(c).*member) out.push_back(objectOf(h.get()));
            return out;
        };
        info_.fields.push_back(std::move(f));
        return *this;
    }

    // An event whose listeners the scene sets (SceneEvent).
    TypeBuilder& field(std::string name, SceneEvent C::*member, std::string help = {}) {
        FieldDef f;
        f.name = std::move(name);
        f.kind = FieldKind::Event;
        f.typeName = "event";
        f.help = std::move(help);
        f.event = [member](Component& c) -> SceneEvent& { return self(c).*member; };
        f.get = [member](const Component& c) { return eventJson(cself(c).*member); };
        info_.fields.push_back(std::move(f));
        return *this;
    }

    // Marks the field added last with a settings-editor attribute (no run-time effect).
    TypeBuilder& attribute(std::string name) {
        info_.fields.back().attributes.push_back(std::move(name));
        return *this;
    }

    // An operation that can be invoked by name (delayed invokes, gaze events).
    TypeBuilder& operation(std::string name, void (C::*fn)()) {
        info_.operations[std::move(name)] = [fn](Component& c) { (self(c).*fn)(); };
        return *this;
    }

private:
    static C& self(Component& c) { return static_cast<C&>(c); }
    static const C& cself(const Component& c) { return static_cast<const C&>(c); }
    template <class T>
    static Json toJson(const T& v) {
        using fieldvalue::fromFloat;
        if constexpr (std::is_same_v<T, Key>)
            return Json(fieldvalue::keyName(v));
        else if constexpr (std::is_same_v<T, float>)
            return fromFloat(v);
        else if constexpr (std::is_same_v<T, Vec2>)
            return Json::array({fromFloat(v.x), fromFloat(v.y)});
        else if constexpr (std::is_same_v<T, Vec3>)
            return Json::array({fromFloat(v.x), fromFloat(v.y), fromFloat(v.z)});
        else if constexpr (std::is_same_v<T, Vec4>)
            return Json::array({fromFloat(v.x), fromFloat(v.y), fromFloat(v.z), fromFloat(v.w)});
        else if constexpr (std::is_same_v<T, Color>)
            return Json::array({fromFloat(v.r), fromFloat(v.g), fromFloat(v.b), fromFloat(v.a)});
        else
            return Json(v);
    }
    template <class T>
    static Handle<T> componentOn(SceneObject& o);
    // The T on `target` (none for no target); FieldError when it has none.
    template <class T>
    static Handle<T> referenced(SceneObject* target, const std::string& refTypeName) {
        if (!target) return Handle<T>();
        Handle<T> h = componentOn<T>(*target);
        if (!h) throw FieldError("object '" + objectPath(*target) + "' has no " + refTypeName + " component");
        return h;
    }
    // The object a referenced component is on (nullptr for none).
    static SceneObject* objectOf(const Component* c) { return c ? &componentObject(*c) : nullptr; }
    static Json eventJson(const SceneEvent& e);
    static std::string objectPath(const SceneObject& o);
    static Handle<SceneObject> handleOf(SceneObject& o);
    static SceneObject& componentObject(const Component& c);

    TypeInfo& info_;
};

class TypeRegistry {
public:
    TypeRegistry() = default;
    TypeRegistry(const TypeRegistry&) = delete;
    TypeRegistry& operator=(const TypeRegistry&) = delete;

    // Registers C under `name`. C must have `static void registerType(TypeBuilder<C>&)`.
    template <class C>
    TypeInfo& add(std::string name) {
        auto info = std::make_unique<TypeInfo>();
        info->name = std::move(name);
        info->cppType = typeid(C);
        info->create = [] { return std::static_pointer_cast<Component>(std::make_shared<C>()); };
        TypeBuilder<C> builder(*info);
        C::registerType(builder);
        return insert(std::move(info));
    }

    const TypeInfo* find(std::string_view name) const;
    const TypeInfo* find(std::type_index type) const;
    std::vector<const TypeInfo*> all() const;  // sorted by name

    // A new component of a registered type, not yet on any object.
    std::shared_ptr<Component> create(const TypeInfo& type) const;
    template <class T>
    std::shared_ptr<T> create() const {
        const TypeInfo* t = find(typeid(T));
        if (!t) throw std::logic_error(std::string("TypeRegistry::create: type not registered: ") + typeid(T).name());
        return std::static_pointer_cast<T>(create(*t));
    }

    static TypeRegistry& of(Engine& engine);

    // Extension slots: one object per C++ type T that a folder leaves in this registry for
    // code that cannot name that folder (a folder above supplying a service to one below,
    // which declares T). extension<T>() makes the registry's T (value-initialised) on first
    // use and returns the same object from then on; findExtension<T>() finds it, nullptr
    // before it was made. The registry owns it as long as its types, and each registry has
    // its own. Main thread only.
    template <class T>
    T& extension() {
        std::shared_ptr<void>& slot = extensions_[typeid(T)];
        if (!slot) slot = std::make_shared<T>();
        return *static_cast<T*>(slot.get());
    }
    template <class T>
    T* findExtension() {
        auto it = extensions_.find(typeid(T));
        return it == extensions_.end() ? nullptr : static_cast<T*>(it->second.get());
    }

private:
    TypeInfo& insert(std::unique_ptr<TypeInfo> info);
    std::vector<std::unique_ptr<TypeInfo>> types_;
    std::map<std::string, TypeInfo*, std::less<>> byName_;
    std::map<std::type_index, TypeInfo*> byType_;
    // Keyed by the object's own type, so each slot is cast back to what was made in it.
    std::map<std::type_index, std::shared_ptr<void>> extensions_;
};

}  // namespace halocast

#include "platform/scene/SceneObject.h"

namespace halocast {
template <class C>
template <class T>
Handle<T> TypeBuilder<C>::componentOn(SceneObject& o) {
    return o.componentHandle<T>();
}
template <class C>
Handle<SceneObject> TypeBuilder<C>::handleOf(SceneObject& o) {
    return o.handle();
}
template <class C>
std::string TypeBuilder<C>::objectPath(const SceneObject& o) {
    return o.path();
}
template <class C>
Json TypeBuilder<C>::eventJson(const SceneEvent& e) {
    Json out = Json::array();
    for (const EventListener& l : e.listeners) {
        const SceneObject* o = l.object.get();
        out.push_back(
            {{"object", o ? Json(o->path()) : Json()}, {"component", l.component}, {"operation", l.operation}});
    }
    return out;
}
template <class C>
SceneObject& TypeBuilder<C>::componentObject(const Component& c) {
    return c.object();
}
}  // namespace halocast
