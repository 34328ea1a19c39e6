// Unlit surface: _Color x _MainTex (sRGB, decoded on sampling) x vertex colour, in
// linear light. Used for unlit model materials, quads and screens.
#include "builtins.glsl"

#ifdef VERTEX
in vec3 hc_Position;
in vec2 hc_TexCoord;
in vec4 hc_Color;
out vec2 vUv;
out vec4 vColor;
uniform vec4 _UvTransform = vec4(1.0, 1.0, 0.0, 0.0);  // scale xy, offset zw
uniform vec4 _UvRotation = vec4(1.0, 0.0, 0.0, 1.0);   // 2 x 2 matrix after the scale, columns xy, zw

void main() {
    vUv = mat2(_UvRotation.xy, _UvRotation.zw) * (hc_TexCoord * _UvTransform.xy) + _UvTransform.zw;
    vColor = hc_Color;
    gl_Position = hc_ObjectToClip * vec4(hc_Position, 1.0);
}
#endif

#ifdef FRAGMENT
in vec2 vUv;
in vec4 vColor;
out vec4 hc_FragColor;
uniform vec4 _Color = vec4(1.0);
uniform sampler2D _MainTex;
uniform float _Cutoff = 0.0;
uniform float _Opaque = 0.0;  // 1: alpha only cuts (below _Cutoff); written as 1

void main() {
    vec4 c = _Color * texture(_MainTex, vUv) * vColor;
    if (c.a < _Cutoff) discard;
    if (_Opaque > 0.5) c.a = 1.0;
    hc_FragColor = c;
}
#endif
