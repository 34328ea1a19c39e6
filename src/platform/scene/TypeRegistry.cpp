/*
 * Turns JSON into typed field values and keeps the table of component types. The fieldvalue
 * converters check type and range and throw FieldError on a mismatch; the setters built by
 * TypeBuilder call them before assigning, so a failed conversion leaves the member as it was.
 * TypeRegistry owns each TypeInfo through types_, while byName_ and byType_ point to the same
 * entries for lookup by name or C++ type.
 */
#include "platform/scene/TypeRegistry.h"

#include "platform/input/Key.h"
#include "platform/loop/Engine.h"
#include "platform/os/TextFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace halocast {

const std::string* EnumNames::nameOf(int v) const {
    // If two names share a value, the first declared is returned. The pointer refers into values
    // and lasts only while that vector is unchanged.
    for (auto& [n, x] : values)
        if (x == v) return &n;
    return nullptr;
}

const int* EnumNames::valueOf(std::string_view name) const {
    for (auto& [n, x] : values)
        if (n == name) return &x;
    return nullptr;
}

std::string EnumNames::list() const {
    std::string out;
    for (auto& [n, x] : values) {
        if (!out.empty()) out += ", ";
        out += n;
    }
    return out;
}

const FieldDef* TypeInfo::field(std::string_view n) const {
    for (auto& f : fields)
        if (f.name == n) return &f;
    // Aliases are searched only after all names, so a field's present name wins over another
    // field's former one.
    for (auto& f : fields)
        if (!f.alias.empty() && f.alias == n) return &f;
    return nullptr;
}

namespace fieldvalue {

std::string describe(const Json& j) {
    switch (j.type()) {
        case Json::value_t::string: {
            const std::string& s = j.get_ref<const std::string&>();
            return "string \"" + clipForMessage(s, s.size() > 40 ? 37 : 40) + "\"";
        }
        case Json::value_t::boolean: return j.get<bool>() ? "true" : "false";
        case Json::value_t::null: return "null";
        case Json::value_t::array: return "an array";
        case Json::value_t::object: return "an object";
        case Json::value_t::number_float: return "number " + j.dump();
        default: return "number " + j.dump();
    }
}

namespace {
[[noreturn]] void expected(const char* what, const Json& j) {
    throw FieldError(std::string("expected ") + what + ", got " + describe(j));
}
}  // namespace

bool toBool(const Json& j) {
    if (!j.is_boolean()) expected("true or false", j);
    return j.get<bool>();
}

int toInt(const Json& j) {
    if (j.is_number_integer()) {
        if (j.is_number_unsigned()) {
            auto v = j.get<std::uint64_t>();
            // Compared as unsigned, since a value above the int64 range would turn negative in the
            // signed branch.
            if (v > std::uint64_t(std::numeric_limits<int>::max())) expected("a 32-bit integer", j);
            return int(v);
        }
        auto v = j.get<std::int64_t>();
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) expected("a 32-bit integer", j);
        return int(v);
    }
    if (j.is_number_float()) {
        double d = j.get<double>();
        // A float is accepted when it holds a whole number in range: 3.0 gives 3, while 2.5
        // throws. isfinite keeps NaN and infinity away from the cast.
        if (std::isfinite(d) && d == std::trunc(d) && d >= std::numeric_limits<int>::min() &&
            d <= std::numeric_limits<int>::max())
            return int(d);
    }
    expected("a 32-bit integer", j);
}

std::uint16_t toUInt16(const Json& j) {
    if (j.is_number_integer()) {
        auto v = j.get<std::int64_t>();
        if (v >= 0 && v <= 65535) return std::uint16_t(v);
    }
    expected("an integer from 0 to 65535", j);
}

float toFloat(const Json& j) {
    if (!j.is_number()) expected("a number", j);
    double d = j.get<double>();
    // Checked as a double, because 1e39 is finite there but too large for a float.
    if (!std::isfinite(d) || std::abs(d) > double(std::numeric_limits<float>::max())) expected("a finite number", j);
    return float(d);
}

std::string toString(const Json& j) {
    if (!j.is_string()) expected("a string", j);
    return j.get<std::string>();
}

int toEnum(const Json& j, const EnumNames& names) {
    if (j.is_string()) {
        const std::string s = j.get<std::string>();
        if (const int* v = names.valueOf(s)) return *v;
        throw FieldError("'" + clipForMessage(s) + "' is not a " + names.typeName + " (one of " + names.list() + ")");
    }
    if (j.is_number_integer()) {
        const auto v = j.get<std::int64_t>();
        // The range is checked before the cast, which could otherwise wrap: 4294967296 would
        // become 0 and might match a name.
        if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max() && names.nameOf(int(v)))
            return int(v);
        throw FieldError(j.dump() + " is not a " + names.typeName + " value (one of " + names.list() + ")");
    }
    expected(("a " + names.typeName + " name or number").c_str(), j);
}

Key toKey(const Json& j) {
    if (j.is_string()) {
        const std::string s = j.get<std::string>();
        if (auto k = keyFromName(s)) return *k;
        throw FieldError("'" + clipForMessage(s) +
                         "' is not a key name (for example Space, Escape, A, Alpha1, F5, Mouse0)");
    }
    expected("a key name", j);
}

namespace {
template <int N>
glm::vec<N, float> toVecN(const Json& j) {
    static const std::string what = "an array of " + std::to_string(N) + " numbers";
    if (!j.is_array() || j.size() != size_t(N)) expected(what.c_str(), j);
    glm::vec<N, float> v;
    for (int i = 0; i < N; ++i) {
        // A non-number element is reported against the whole array, while a number too large for a
        // float gets toFloat's own message.
        if (!j[size_t(i)].is_number()) expected(what.c_str(), j);
        v[i] = toFloat(j[size_t(i)]);
    }
    return v;
}
}  // namespace

Vec2 toVec2(const Json& j) { return toVecN<2>(j); }
Vec3 toVec3(const Json& j) { return toVecN<3>(j); }
Vec4 toVec4(const Json& j) { return toVecN<4>(j); }

Color toColor(const Json& j) {
    // Three components give an opaque colour: [1, 0, 0] becomes (1, 0, 0, 1).
    if (j.is_array() && j.size() == 3) {
        Vec3 v = toVecN<3>(j);
        return {v.x, v.y, v.z, 1};
    }
    if (!j.is_array() || j.size() != 4) expected("a colour [r, g, b] or [r, g, b, a]", j);
    Vec4 v = toVecN<4>(j);
    return {v.x, v.y, v.z, v.w};
}

std::string keyName(Key k) { return std::string(halocast::keyName(k)); }

Json fromFloat(float f) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
    if (ec != std::errc()) return Json(double(f));
    // to_chars writes the shortest text that reads back as the same float, without a terminator,
    // hence the string built up to end. 0.1f gives "0.1", so the JSON holds 0.1 instead of
    // 0.10000000149.
    return Json(std::strtod(std::string(buf, end).c_str(), nullptr));
}

}  // namespace fieldvalue

TypeInfo& TypeRegistry::insert(std::unique_ptr<TypeInfo> info) {
    // Thrown before either map is touched, so a duplicate name leaves the registry unchanged.
    if (byName_.count(info->name)) throw std::logic_error("TypeRegistry: type registered twice: " + info->name);
    TypeInfo& ref = *info;
    // The TypeInfo lives on the heap, so these pointers stay valid when types_ grows and moves its
    // unique_ptrs.
    byName_[ref.name] = &ref;
    byType_[ref.cppType] = &ref;
    types_.push_back(std::move(info));
    return ref;
}

const TypeInfo* TypeRegistry::find(std::string_view name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second;
}

const TypeInfo* TypeRegistry::find(std::type_index type) const {
    auto it = byType_.find(type);
    return it == byType_.end() ? nullptr : it->second;
}

std::vector<const TypeInfo*> TypeRegistry::all() const {
    std::vector<const TypeInfo*> out;
    // byName_ is an ordered map, which gives the result its sorting by name.
    for (auto& [n, t] : byName_) out.push_back(t);
    return out;
}

std::shared_ptr<Component> TypeRegistry::create(const TypeInfo& type) const {
    auto c = type.create();
    // With type_ set here, SceneObject::attach can skip its lookup by C++ type.
    c->type_ = &type;
    return c;
}

TypeRegistry& TypeRegistry::of(Engine& engine) { return engine.types(); }

}  // namespace halocast
