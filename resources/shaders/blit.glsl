// Plain copy of _MainTex over the whole target (sRGB textures are decoded on sampling
// and encoded again on writing to an sRGB target).
uniform mat4 hc_ObjectToClip;

#include "quad_vertex.glsl"

#ifdef FRAGMENT
in vec2 vUv;
out vec4 hc_FragColor;
uniform sampler2D _MainTex;
void main() {
    hc_FragColor = texture(_MainTex, vUv);
}
#endif
