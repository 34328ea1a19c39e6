/*
 * Turns the accessors of a parsed glTF model into flat lists of numbers, checking offsets, counts
 * and types before bytes are read. decodeCompressedViews() has to run first: it leaves the
 * unpacked bytes of meshopt-compressed views in decoded_. checkBufferViews() then checks the
 * remaining views against their buffers, and viewData() picks between the two sources without
 * checks of its own. readValues() does the shared work of the typed readers: match the accessor
 * against a rule, read raw components, lay sparse values over them, normalise last. Errors go to
 * fail(), and the code after such a call relies on it not returning.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/assets/GltfInternal.h"

#include <meshoptimizer.h>

namespace halocast::gltf_detail {

namespace {

// Serves error messages only. MAT2 and MAT3 are named although componentCount() gives them 0,
// because the message about a refused accessor has to name its type too.
const char* typeName(int type) {
    switch (type) {
        case TINYGLTF_TYPE_SCALAR: return "SCALAR";
        case TINYGLTF_TYPE_VEC2: return "VEC2";
        case TINYGLTF_TYPE_VEC3: return "VEC3";
        case TINYGLTF_TYPE_VEC4: return "VEC4";
        case TINYGLTF_TYPE_MAT2: return "MAT2";
        case TINYGLTF_TYPE_MAT3: return "MAT3";
        case TINYGLTF_TYPE_MAT4: return "MAT4";
    }
    return "an unknown type";
}

// Also for messages only, so it knows more types than can be read: DOUBLE has a name here but no
// size in componentSize().
const char* componentName(int componentType) {
    switch (componentType) {
        case TINYGLTF_COMPONENT_TYPE_BYTE: return "BYTE";
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return "UNSIGNED_BYTE";
        case TINYGLTF_COMPONENT_TYPE_SHORT: return "SHORT";
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return "UNSIGNED_SHORT";
        case TINYGLTF_COMPONENT_TYPE_INT: return "INT";
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: return "UNSIGNED_INT";
        case TINYGLTF_COMPONENT_TYPE_FLOAT: return "FLOAT";
        case TINYGLTF_COMPONENT_TYPE_DOUBLE: return "DOUBLE";
    }
    return "an unknown component type";
}

// Bytes per stored component, 0 for a type without a size here. Strides and range checks are built
// on this number, so it must agree with the bytes rawComponent() copies for the same type.
std::size_t componentSize(int componentType) {
    switch (componentType) {
        case TINYGLTF_COMPONENT_TYPE_BYTE:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
        case TINYGLTF_COMPONENT_TYPE_SHORT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
        case TINYGLTF_COMPONENT_TYPE_INT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
        case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
    }
    return 0;
}

// Gives 0 for MAT2 and MAT3, so an AccessorRule has to leave them out: with zero components
// readValues() would have nothing to return.
std::size_t componentCount(int type) {
    switch (type) {
        case TINYGLTF_TYPE_SCALAR: return 1;
        case TINYGLTF_TYPE_VEC2: return 2;
        case TINYGLTF_TYPE_VEC3: return 3;
        case TINYGLTF_TYPE_VEC4: return 4;
        case TINYGLTF_TYPE_MAT4: return 16;  // float matrices only: columns are unpadded
    }
    return 0;
}

// One component at `p`, as stored (no normalisation).
double rawComponent(const unsigned char* p, int componentType) {
    // The bytes are copied out with memcpy because nothing here guarantees that p is aligned for
    // the wider types. A double holds every float and every 32-bit integer exactly, so one return
    // type serves them all without loss.
    switch (componentType) {
        case TINYGLTF_COMPONENT_TYPE_BYTE: {
            std::int8_t v;
            std::memcpy(&v, p, 1);
            return v;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return p[0];
        case TINYGLTF_COMPONENT_TYPE_SHORT: {
            std::int16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            std::uint16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
            std::uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        case TINYGLTF_COMPONENT_TYPE_FLOAT: {
            float v;
            std::memcpy(&v, p, 4);
            return v;
        }
    }
    // A component type without a case above reads as 0 and raises no error; keeping such types out
    // is the task of the rule's componentTypes.
    return 0;
}

// Maps a normalised integer to [0, 1] or [-1, 1] as glTF defines it.
double normalise(double v, int componentType) {
    switch (componentType) {
        // The signed range has one more negative value than positive ones: -128 / 127 is about
        // -1.008, so the clamp makes both -128 and -127 give exactly -1. The same holds for -32768
        // in the SHORT case.
        case TINYGLTF_COMPONENT_TYPE_BYTE: return std::max(v / 127.0, -1.0);
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return v / 255.0;
        case TINYGLTF_COMPONENT_TYPE_SHORT: return std::max(v / 32767.0, -1.0);
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return v / 65535.0;
    }
    // Floats and UNSIGNED_INT pass through unchanged.
    return v;
}

// An accessor without a buffer view is all zeros (plus its sparse values); its count is
// not backed by data in the file, so it is capped.
constexpr std::size_t kMaxUnbackedElements = std::size_t(1) << 24;

}  // namespace

namespace {

// A number member of a tinygltf object value; `fallback` when absent, fails when it is
// not a non-negative integer.
std::size_t sizeMember(const tinygltf::Value& o, const char* name, const std::string& who, bool required,
                       std::size_t fallback = 0) {
    // An absent optional member gives the fallback, but one that is present with a bad value fails
    // even when it is optional.
    if (!o.Has(name)) {
        if (required) fail(who + " has no " + name);
        return fallback;
    }
    const tinygltf::Value& v = o.Get(name);
    if (!v.IsNumber() && !v.IsInt()) fail(who + ": " + name + " is not a number");
    // The test below is written as !(d >= 0) so that NaN is refused as well. The upper bound of
    // 4294967295 keeps the conversion to std::size_t exact.
    const double d = v.GetNumberAsDouble();
    if (!(d >= 0) || d != std::floor(d) || d > double(std::numeric_limits<std::uint32_t>::max()))
        fail(who + ": " + name + " is not a non-negative integer");
    return std::size_t(d);
}

// Less strict than sizeMember(): a member that is not a string counts as absent and gives the
// fallback without an error. Callers compare the result with the names they know.
std::string stringMember(const tinygltf::Value& o, const char* name, const std::string& fallback) {
    if (!o.Has(name) || !o.Get(name).IsString()) return fallback;
    return o.Get(name).Get<std::string>();
}

}  // namespace

// Unpacks every view that carries the extension and stores the result under the view's index, the
// number accessors use to refer to it. Views without the extension are left to checkBufferViews().
void AccessorReader::decodeCompressedViews() {
    for (std::size_t i = 0; i < m_.bufferViews.size(); ++i) {
        const tinygltf::BufferView& view = m_.bufferViews[i];
        const auto it = view.extensions.find(kMeshoptExtension);
        if (it == view.extensions.end()) continue;
        const std::string who = "buffer view " + str(i) + " (" + kMeshoptExtension + ")";
        const tinygltf::Value& ext = it->second;
        if (!ext.IsObject()) fail(who + " is not an object");
        // These members describe the compressed bytes and may name another buffer than the view
        // itself does. The view's own buffer and byteOffset are not used for a compressed view.
        const std::size_t buffer = sizeMember(ext, "buffer", who, true);
        const std::size_t offset = sizeMember(ext, "byteOffset", who, false);
        const std::size_t length = sizeMember(ext, "byteLength", who, true);
        const std::size_t stride = sizeMember(ext, "byteStride", who, true);
        const std::size_t count = sizeMember(ext, "count", who, true);
        const std::string mode = stringMember(ext, "mode", "");
        const std::string filter = stringMember(ext, "filter", "NONE");
        if (buffer >= m_.buffers.size())
            fail(who + " refers to buffer " + str(buffer) + ", but the file has " + str(m_.buffers.size()) +
                 " buffer(s)");
        // The range test subtracts instead of adding, so no sum can wrap around. With size 100,
        // offset 90 and length 20 it compares 20 with the 10 bytes left and fails; offset > size
        // is tested first so that the subtraction cannot go below zero.
        const std::size_t size = m_.buffers[buffer].data.size();
        if (offset > size || length > size - offset)
            fail(who + " reads past the end of buffer " + str(buffer) + " (bytes " + str(offset) + " + " + str(length) +
                 " of " + str(size) + ")");
        // The decoded view: `count` elements of `stride` bytes, at most 1 GB.
        if (stride == 0 || stride > 256 || count > (std::size_t(1) << 30) / stride)
            fail(who + ": " + str(count) + " elements of " + str(stride) + " bytes cannot be decoded");
        const unsigned char* src = m_.buffers[buffer].data.data() + offset;
        // The size limit above has to come before this allocation, as count is just a number from
        // the file. With a stride of 16 it admits up to 67108864 elements.
        std::vector<unsigned char> out(count * stride);
        // Stays an error value unless a decoder reports 0.
        int rc = -1;
        if (mode == "ATTRIBUTES") {
            // The vertex decoder accepts only strides that are multiples of 4, up to the 256
            // tested above.
            if (stride % 4 != 0) fail(who + ": byteStride " + str(stride) + " is not a multiple of 4");
            rc = meshopt_decodeVertexBuffer(out.data(), count, stride, src, length);
        } else if (mode == "TRIANGLES" || mode == "INDICES") {
            // Decoded indices are 16-bit or 32-bit integers, hence the two strides. Only TRIANGLES
            // needs a count divisible by 3; INDICES is a plain sequence of any length.
            if (stride != 2 && stride != 4) fail(who + ": byteStride " + str(stride) + " is not 2 or 4 for " + mode);
            if (mode == "TRIANGLES" && count % 3 != 0) fail(who + ": " + str(count) + " indices are not triangles");
            rc = mode == "TRIANGLES" ? meshopt_decodeIndexBuffer(out.data(), count, stride, src, length)
                                     : meshopt_decodeIndexSequence(out.data(), count, stride, src, length);
        } else {
            fail(who + ": mode '" + mode + "' is not ATTRIBUTES, TRIANGLES or INDICES");
        }
        // The filters below rewrite the decoded bytes in place, so a failed decode has to stop
        // here before one of them runs over incomplete data.
        if (rc != 0) fail(who + ": the compressed data does not decode (error " + std::to_string(rc) + ")");
        // Each filter's stride is checked first: the library asserts on others.
        if (filter == "OCTAHEDRAL") {
            // This filter works on four components of 8 or 16 bits each, which makes 4 or 8 bytes.
            if (stride != 4 && stride != 8) fail(who + ": OCTAHEDRAL needs a byteStride of 4 or 8");
            meshopt_decodeFilterOct(out.data(), count, stride);
        } else if (filter == "QUATERNION") {
            // Four 16-bit components, so 8 bytes is the only stride that fits.
            if (stride != 8) fail(who + ": QUATERNION needs a byteStride of 8");
            meshopt_decodeFilterQuat(out.data(), count, stride);
        } else if (filter == "EXPONENTIAL") {
            // Each 32-bit word is expanded to a float of the same size, so any whole number of
            // words will do.
            if (stride % 4 != 0) fail(who + ": EXPONENTIAL needs a byteStride that is a multiple of 4");
            meshopt_decodeFilterExp(out.data(), count, stride);
        } else if (filter != "NONE") {
            fail(who + ": filter '" + filter + "' is not NONE, OCTAHEDRAL, QUATERNION or EXPONENTIAL");
        }
        // checkRange() measures accessors against the view's byteLength, not against the decoded
        // size. This test is what makes that enough: bytes inside byteLength then also exist in
        // the decoded data.
        if (out.size() < view.byteLength)
            fail(who + " decodes to " + str(out.size()) + " bytes, less than its byteLength " + str(view.byteLength));
        decoded_[int(i)] = std::move(out);
    }
}

// Establishes what viewData() relies on for uncompressed views: a valid buffer index and a byte
// range inside that buffer.
void AccessorReader::checkBufferViews() const {
    for (std::size_t i = 0; i < m_.bufferViews.size(); ++i) {
        const tinygltf::BufferView& view = m_.bufferViews[i];
        // Works only after decodeCompressedViews(); before it, a compressed view would be measured
        // against its own buffer, which need not hold its data.
        if (decoded_.count(int(i))) continue;  // checked against its decoded bytes
        // The sign is tested before the cast, which would turn -1 into a huge index.
        if (view.buffer < 0 || std::size_t(view.buffer) >= m_.buffers.size())
            fail("buffer view " + str(i) + " refers to buffer " + str(view.buffer) + ", but the file has " +
                 str(m_.buffers.size()) + " buffer(s)");
        const std::size_t size = m_.buffers[std::size_t(view.buffer)].data.size();
        if (view.byteOffset > size || view.byteLength > size - view.byteOffset)
            fail("buffer view " + str(i) + " reads past the end of buffer " + str(view.buffer) + " (bytes " +
                 str(view.byteOffset) + " + " + str(view.byteLength) + " of " + str(size) + ")");
    }
}

// Start of a view's bytes; the caller adds the accessor's own offset. The index must have passed
// checkViewIndex(), and the pointer goes into decoded_ or the model's buffer, so it is good only
// while that storage is unchanged.
const unsigned char* AccessorReader::viewData(int index) const {
    if (const auto it = decoded_.find(index); it != decoded_.end()) return it->second.data();
    const tinygltf::BufferView& view = m_.bufferViews[std::size_t(index)];
    return m_.buffers[std::size_t(view.buffer)].data.data() + view.byteOffset;
}

void AccessorReader::checkViewIndex(int index, const std::string& who) const {
    if (index < 0 || std::size_t(index) >= m_.bufferViews.size())
        fail(who + " refers to buffer view " + str(index) + ", but the file has " + str(m_.bufferViews.size()) +
             " buffer view(s)");
}

// Checks that `count` elements of `elementSize` bytes, `stride` apart, starting at
// `offset`, lie inside buffer view `viewIndex`.
void AccessorReader::checkRange(int viewIndex, std::size_t offset, std::size_t count, std::size_t elementSize,
                                std::size_t stride, const std::string& who) const {
    // The declared length is used for compressed and plain views alike, since both have been
    // checked to hold at least that many bytes.
    const std::size_t length = m_.bufferViews[std::size_t(viewIndex)].byteLength;
    // With no elements nothing is read, so the offset is not judged either. This also keeps count
    // - 1 below from wrapping around.
    if (count == 0) return;
    // count <= length keeps (count - 1) * stride far from overflow: length is bounded
    // by a buffer in memory and stride by 255.
    const bool inside = offset <= length && count <= length && (count - 1) * stride <= length - offset &&
                        elementSize <= length - offset - (count - 1) * stride;
    // The last element needs only its own size, not a full stride. For length 100, offset 4 and
    // 12-byte elements 12 apart, a count of 8 leaves 96 - 84 = 12 bytes for the last one and
    // passes; a count of 9 leaves 0 and fails.
    if (!inside) fail(who + " reads past the end of buffer view " + str(viewIndex));
}

// Returns count * components values, element after element, with any stride between elements
// removed. The rule states which types the caller can use; an accessor outside it is an error and
// is not converted.
std::vector<double> AccessorReader::readValues(int index, const AccessorRule& rule, std::size_t* componentsOut) const {
    if (index < 0 || std::size_t(index) >= m_.accessors.size())
        fail(rule.role + " refers to accessor " + str(index) + ", but the file has " + str(m_.accessors.size()) +
             " accessor(s)");
    const tinygltf::Accessor& a = m_.accessors[std::size_t(index)];
    const std::string who = "accessor " + str(index) + " (" + rule.role + ")";

    if (std::find(rule.types.begin(), rule.types.end(), a.type) == rule.types.end()) {
        std::string expected;
        for (int t : rule.types) expected += std::string(expected.empty() ? "" : " or ") + typeName(t);
        fail(who + " is " + typeName(a.type) + ", expected " + expected);
    }
    if (std::find(rule.componentTypes.begin(), rule.componentTypes.end(), a.componentType) == rule.componentTypes.end())
        fail(who + " has components of type " + componentName(a.componentType) + ", which cannot be used here");
    const bool isFloat = a.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT;
    // Float components are exempt from this test. When the rule does not ask for normalised
    // integers, they keep their stored values whatever the accessor's flag says.
    if (!isFloat && rule.integersNormalised && !a.normalized)
        fail(who + " has integer components that are not marked normalized");

    const std::size_t components = componentCount(a.type);
    const std::size_t csize = componentSize(a.componentType);
    const std::size_t elementSize = components * csize;
    // A caller whose rule allows several types needs this number to split the flat list back into
    // elements.
    if (componentsOut) *componentsOut = components;

    std::vector<double> values;
    if (a.bufferView >= 0) {
        checkViewIndex(a.bufferView, who);
        const tinygltf::BufferView& view = m_.bufferViews[std::size_t(a.bufferView)];
        // A byteStride of 0 means the elements are tightly packed.
        const std::size_t stride = view.byteStride == 0 ? elementSize : view.byteStride;
        if (view.byteStride != 0 && (view.byteStride < elementSize || view.byteStride > 252))
            fail("buffer view " + str(a.bufferView) + " has a byte stride of " + str(view.byteStride) + ", but " + who +
                 " needs " + str(elementSize) + " to 252 bytes");
        // Comes before the resize below, so a count the view cannot hold fails before memory is
        // reserved for it.
        checkRange(a.bufferView, a.byteOffset, a.count, elementSize, stride, who);
        const unsigned char* base = viewData(a.bufferView) + a.byteOffset;
        values.resize(a.count * components);
        for (std::size_t e = 0; e < a.count; ++e)
            for (std::size_t c = 0; c < components; ++c)
                values[e * components + c] = rawComponent(base + e * stride + c * csize, a.componentType);
    } else {
        if (a.count > kMaxUnbackedElements)
            fail(who + " has no buffer view and " + str(a.count) + " elements (at most " + str(kMaxUnbackedElements) +
                 ")");
        // The zeros are the base that sparse values are laid over; without sparse data they are
        // the result.
        values.assign(a.count * components, 0.0);
    }

    // Sparse values are stored raw like the others, so this has to precede the loop below, which
    // normalises and checks both kinds exactly once.
    if (a.sparse.isSparse) applySparse(a, who, components, csize, elementSize, values);

    for (double& v : values) {
        if (!isFloat && rule.integersNormalised) v = normalise(v, a.componentType);
        if (!std::isfinite(v)) fail(who + " holds a value that is not a finite number");
    }
    return values;
}

// Values stored as FLOAT come back exactly, but integers above 16777216 can be rounded.
// readIndices() therefore takes the doubles of readValues() directly.
std::vector<float> AccessorReader::readFloats(int index, const AccessorRule& rule, std::size_t* componentsOut) const {
    const std::vector<double> values = readValues(index, rule, componentsOut);
    return std::vector<float>(values.begin(), values.end());
}

// Overwrites single elements of an already filled list. The replacements have the accessor's own
// type and component type; only their indices have a separate one.
void AccessorReader::applySparse(const tinygltf::Accessor& a, const std::string& who, std::size_t components,
                                 std::size_t csize, std::size_t elementSize, std::vector<double>& values) const {
    const auto& sparse = a.sparse;
    // The count is tested as a signed number first, so the cast below is never given a negative
    // one.
    if (sparse.count < 1 || std::size_t(sparse.count) > a.count)
        fail(who + " has " + str(sparse.count) + " sparse values for " + str(a.count) + " elements");
    const std::size_t n = std::size_t(sparse.count);
    const int indexType = sparse.indices.componentType;
    if (indexType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE && indexType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
        indexType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
        fail(who + " has sparse indices of type " + componentName(indexType));
    // These offsets are signed, and a negative one cast to std::size_t would become a huge number.
    if (sparse.indices.byteOffset < 0 || sparse.values.byteOffset < 0) fail(who + " has a negative sparse byte offset");
    const std::string indicesWho = who + " sparse indices";
    const std::string valuesWho = who + " sparse values";
    checkViewIndex(sparse.indices.bufferView, indicesWho);
    checkViewIndex(sparse.values.bufferView, valuesWho);
    const std::size_t isize = componentSize(indexType);
    // Both arrays are read as tightly packed: the element size is passed as the stride, and a
    // byteStride on their views is not consulted.
    checkRange(sparse.indices.bufferView, std::size_t(sparse.indices.byteOffset), n, isize, isize, indicesWho);
    checkRange(sparse.values.bufferView, std::size_t(sparse.values.byteOffset), n, elementSize, elementSize, valuesWho);
    const unsigned char* indices = viewData(sparse.indices.bufferView) + sparse.indices.byteOffset;
    const unsigned char* sparseValues = viewData(sparse.values.bufferView) + sparse.values.byteOffset;
    // The indices need not be in increasing order here; if one is repeated, its last value stays.
    for (std::size_t i = 0; i < n; ++i) {
        const double target = rawComponent(indices + i * isize, indexType);
        if (target >= double(a.count))
            fail(indicesWho + ": index " + str(i) + " is " + std::to_string(std::uint64_t(target)) + ", past the " +
                 str(a.count) + " elements");
        // The target was checked against a.count, so the write stays inside the list. With 3
        // components, target 5 replaces values 15 to 17.
        for (std::size_t c = 0; c < components; ++c)
            values[std::size_t(target) * components + c] = rawComponent(sparseValues + i * elementSize + c * csize,
                                                                        a.componentType);
    }
}

std::vector<glm::vec3> AccessorReader::readVec3(int index, const std::string& role) const {
    const auto f = readFloats(index, {role, {TINYGLTF_TYPE_VEC3}, {TINYGLTF_COMPONENT_TYPE_FLOAT}});
    // The rule admits VEC3 only, so the number of floats is a multiple of 3 and the division drops
    // nothing.
    std::vector<glm::vec3> v(f.size() / 3);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = {f[3 * i], f[3 * i + 1], f[3 * i + 2]};
    return v;
}

// Indices of all three unsigned widths come out as 32 bits. The final false in the rule turns
// normalising off: a stored byte 200 has to stay 200 and not become 200 / 255.
std::vector<std::uint32_t> AccessorReader::readIndices(int index, const std::string& role,
                                                       std::size_t vertexCount) const {
    const auto f = readValues(index, {role,
                                      {TINYGLTF_TYPE_SCALAR},
                                      {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                                       TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT},
                                      false});
    std::vector<std::uint32_t> out(f.size());
    for (std::size_t i = 0; i < f.size(); ++i) {
        const double v = f[i];
        // Sparse replacements are already applied, so they are checked as well. With a vertexCount
        // of 0 any index fails.
        if (v >= double(vertexCount))
            fail("accessor " + str(index) + " (" + role + "): index " + str(i) + " is " +
                 std::to_string(std::uint64_t(v)) + ", but the primitive has " + str(vertexCount) + " vertices");
        // Exact, because v came from an unsigned integer of at most 32 bits and a double holds all
        // of those.
        out[i] = std::uint32_t(v);
    }
    return out;
}

}  // namespace halocast::gltf_detail
