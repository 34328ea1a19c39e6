// The standard lit surface: metallic/roughness shading in linear light.
// Base colour = _Color x _MainTex (sRGB, decoded on sampling) x vertex colour.
// Roughness = (1 - _Glossiness) x _MetallicRoughnessTex.g, metallic = _Metallic x .b
// (the glTF layout, linear). Occlusion from _OcclusionTex.r, emission _EmissionColor x
// _EmissionTex. Pixels with alpha below _Cutoff are discarded (0 keeps all); _Opaque 1
// writes alpha 1. Normal map _BumpMap (linear, tangent space, +Y towards growing v)
// scaled in xy by _BumpScale (0, the default, leaves the mesh normals).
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

void main() {
    vec4 world = hc_ObjectToWorld * vec4(hc_Position, 1.0);
    vPosition = world.xyz;
    vNormal = hc_NormalMatrix * hc_Normal;
    vTangent = vec4(mat3(hc_ObjectToWorld) * hc_Tangent.xyz, hc_Tangent.w);
    vUv = mat2(_UvRotation.xy, _UvRotation.zw) * (hc_TexCoord * _UvTransform.xy) + _UvTransform.zw;
    vColor = hc_Color;
    gl_Position = hc_WorldToClip * world;
}
#endif

#ifdef FRAGMENT
#include "lighting.glsl"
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

void main() {
    vec4 base = _Color * texture(_MainTex, vUv) * vColor;
    if (base.a < _Cutoff) discard;
    vec3 n = normalize(vNormal);
    if (_BumpScale != 0.0) {
        // A mirroring transform flips the bitangent with the winding.
        float mirrored = determinant(mat3(hc_ObjectToWorld)) < 0.0 ? -1.0 : 1.0;
        vec3 t = vTangent.xyz - n * dot(n, vTangent.xyz);
        float tl = length(t);
        if (tl > 1e-6) {
            t /= tl;
            vec3 b = cross(n, t) * (vTangent.w * mirrored);
            vec3 m = texture(_BumpMap, vUv).xyz * 2.0 - 1.0;
            m.xy *= _BumpScale;
            n = normalize(t * m.x + b * m.y + n * m.z);
        }
    }
    n = gl_FrontFacing ? n : -n;
    vec4 mr = texture(_MetallicRoughnessTex, vUv);
    float roughness = clamp((1.0 - _Glossiness) * mr.g, 0.0, 1.0);
    float metallic = clamp(_Metallic * mr.b, 0.0, 1.0);
    float occlusion = mix(1.0, texture(_OcclusionTex, vUv).r, _OcclusionStrength);
    vec3 color = hcShade(vPosition, n, base.rgb, metallic, roughness, occlusion);
    color += _EmissionColor.rgb * texture(_EmissionTex, vUv).rgb;
    hc_FragColor = vec4(color, mix(base.a, 1.0, _Opaque));
}
#endif
