// The standard lit surface: metallic/roughness shading in linear light (lighting.glsl),
// through the view's display transform (display.glsl).
// Base colour = _Color x _MainTex (sRGB, decoded on sampling) x vertex colour.
// Roughness = (1 - _Glossiness) x _MetallicRoughnessTex.g, metallic = _Metallic x .b
// (the glTF layout, linear). Occlusion from _OcclusionTex.r, emission _EmissionColor x
// _EmissionTex. Pixels with alpha below _Cutoff are discarded (0 keeps all); _Opaque 1
// writes alpha 1. Normal map _BumpMap (linear, tangent space, +Y towards growing v)
// scaled in xy by _BumpScale (0, the default, leaves the mesh normals).
//
// With HC_EXTENDED defined (the "standard_extended" shader), the glTF material extensions
// that would cost every other surface time:
//  - a second texture coordinate set: each texture's set is _<texture>Uv (0 or 1, e.g.
//    _OcclusionTexUv); both sets share _UvTransform and _UvRotation;
//  - a clear coat (KHR_materials_clearcoat): weight _Clearcoat x _ClearcoatTex.r,
//    roughness _ClearcoatRoughness x _ClearcoatRoughnessTex.g, normal map
//    _ClearcoatNormalTex scaled by _ClearcoatNormalScale (0, the default: the mesh normal);
//  - the dielectric's index of refraction _Ior (1.5; 0: Fresnel 1 everywhere,
//    KHR_materials_ior) and its specular strength _Specular x _SpecularTex.a and colour
//    _SpecularColor x _SpecularColorTex (sRGB) (KHR_materials_specular): its f0 is
//    min(((ior - 1) / (ior + 1))^2 x colour, 1) x strength, its f90 the strength.
#include "builtins.glsl"

#ifdef VERTEX
in vec3 hc_Position;
in vec3 hc_Normal;
in vec2 hc_TexCoord;
in vec4 hc_Color;
in vec4 hc_Tangent;
out vec3 vPosition;
out vec3 vNormal;
out vec4 vTangent;
out vec2 vUv;
out vec4 vColor;
uniform vec4 _UvTransform = vec4(1.0, 1.0, 0.0, 0.0);  // scale xy, offset zw
uniform vec4 _UvRotation = vec4(1.0, 0.0, 0.0, 1.0);   // 2 x 2 matrix after the scale, columns xy, zw
#ifdef HC_EXTENDED
in vec2 hc_TexCoord1;
out vec2 vUv1;
#endif

void main() {
    vec4 world = hc_ObjectToWorld * vec4(hc_Position, 1.0);
    vPosition = world.xyz;
    vNormal = hc_NormalMatrix * hc_Normal;
    vTangent = vec4(mat3(hc_ObjectToWorld) * hc_Tangent.xyz, hc_Tangent.w);
    vUv = mat2(_UvRotation.xy, _UvRotation.zw) * (hc_TexCoord * _UvTransform.xy) + _UvTransform.zw;
#ifdef HC_EXTENDED
    vUv1 = mat2(_UvRotation.xy, _UvRotation.zw) * (hc_TexCoord1 * _UvTransform.xy) + _UvTransform.zw;
#endif
    vColor = hc_Color;
    gl_Position = hc_WorldToClip * world;
}
#endif

#ifdef FRAGMENT
#ifdef HC_EXTENDED
#define HC_CLEARCOAT 1
#endif
#include "lighting.glsl"
#include "display.glsl"
in vec3 vPosition;
in vec3 vNormal;
in vec4 vTangent;
in vec2 vUv;
in vec4 vColor;
out vec4 hc_FragColor;

uniform vec4 _Color = vec4(1.0);
uniform sampler2D _MainTex;
uniform float _Metallic = 0.0;
uniform float _Glossiness = 0.5;
uniform sampler2D _MetallicRoughnessTex;
uniform sampler2D _OcclusionTex;
uniform float _OcclusionStrength = 1.0;
uniform vec4 _EmissionColor = vec4(0.0);
uniform sampler2D _EmissionTex;
uniform float _Cutoff = 0.0;
uniform float _Opaque = 0.0;
uniform sampler2D _BumpMap;
uniform float _BumpScale = 0.0;

#ifdef HC_EXTENDED
in vec2 vUv1;
uniform float _MainTexUv = 0.0;
uniform float _MetallicRoughnessTexUv = 0.0;
uniform float _OcclusionTexUv = 0.0;
uniform float _EmissionTexUv = 0.0;
uniform float _BumpMapUv = 0.0;
uniform float _Clearcoat = 0.0;
uniform sampler2D _ClearcoatTex;
uniform float _ClearcoatTexUv = 0.0;
uniform float _ClearcoatRoughness = 0.0;
uniform sampler2D _ClearcoatRoughnessTex;
uniform float _ClearcoatRoughnessTexUv = 0.0;
uniform sampler2D _ClearcoatNormalTex;
uniform float _ClearcoatNormalTexUv = 0.0;
uniform float _ClearcoatNormalScale = 0.0;
uniform float _Ior = 1.5;
uniform float _Specular = 1.0;
uniform sampler2D _SpecularTex;
uniform float _SpecularTexUv = 0.0;
uniform vec4 _SpecularColor = vec4(1.0);
uniform sampler2D _SpecularColorTex;
uniform float _SpecularColorTexUv = 0.0;
#define HC_UV(set) ((set) > 0.5 ? vUv1 : vUv)
#else
#define HC_UV(set) vUv
#endif

// `n` (unit) turned by the tangent-space normal of `map` at `uv`, its xy scaled by `scale`.
vec3 normalMapped(vec3 n, sampler2D map, vec2 uv, float scale) {
    // A mirroring transform flips the bitangent with the winding.
    float mirrored = determinant(mat3(hc_ObjectToWorld)) < 0.0 ? -1.0 : 1.0;
    vec3 t = vTangent.xyz - n * dot(n, vTangent.xyz);
    float tl = length(t);
    if (tl <= 1e-6) return n;
    t /= tl;
    vec3 b = cross(n, t) * (vTangent.w * mirrored);
    vec3 m = texture(map, uv).xyz * 2.0 - 1.0;
    m.xy *= scale;
    return normalize(t * m.x + b * m.y + n * m.z);
}

void main() {
    vec4 base = _Color * texture(_MainTex, HC_UV(_MainTexUv)) * vColor;
    if (base.a < _Cutoff) discard;
    vec3 geometric = normalize(vNormal);
    vec3 n = geometric;
    if (_BumpScale != 0.0) n = normalMapped(n, _BumpMap, HC_UV(_BumpMapUv), _BumpScale);
    float facing = gl_FrontFacing ? 1.0 : -1.0;
    n *= facing;
    vec4 mr = texture(_MetallicRoughnessTex, HC_UV(_MetallicRoughnessTexUv));
    float roughness = clamp((1.0 - _Glossiness) * mr.g, 0.0, 1.0);
    float metallic = clamp(_Metallic * mr.b, 0.0, 1.0);
    float occlusion = mix(1.0, texture(_OcclusionTex, HC_UV(_OcclusionTexUv)).r, _OcclusionStrength);
    HcSurface s = hcSurface(base.rgb, metallic, roughness, occlusion);
    s.emission = _EmissionColor.rgb * texture(_EmissionTex, HC_UV(_EmissionTexUv)).rgb;
#ifdef HC_EXTENDED
    float ior = (_Ior - 1.0) / (_Ior + 1.0);
    float strength = _Specular * texture(_SpecularTex, HC_UV(_SpecularTexUv)).a;
    vec3 colour = _SpecularColor.rgb * texture(_SpecularColorTex, HC_UV(_SpecularColorTexUv)).rgb;
    s.dielectricF0 = min(vec3(ior * ior) * colour, vec3(1.0)) * strength;
    s.specularWeight = strength;
    s.coat = clamp(_Clearcoat * texture(_ClearcoatTex, HC_UV(_ClearcoatTexUv)).r, 0.0, 1.0);
    s.coatRoughness = clamp(_ClearcoatRoughness * texture(_ClearcoatRoughnessTex, HC_UV(_ClearcoatRoughnessTexUv)).g,
                            0.0, 1.0);
    vec3 nc = geometric;
    if (_ClearcoatNormalScale != 0.0)
        nc = normalMapped(nc, _ClearcoatNormalTex, HC_UV(_ClearcoatNormalTexUv), _ClearcoatNormalScale);
    s.coatNormal = nc * facing;
#endif
    vec3 color = hcShadeSurface(s, vPosition, n, hcSunShadow(vPosition, n));
    hc_FragColor = vec4(hcDisplay(color), mix(base.a, 1.0, _Opaque));
}
#endif
