// A video frame's planes to RGB: _MainTex is the Y plane, _UTex and _VTex the chroma
// planes (8-bit, single channel, the picture's top row first), _YuvToRgb the clip's
// matrix and range. The result is R'G'B' as the clip holds it; it is decoded to linear
// here so that the sRGB target stores those values again.
uniform mat4 hc_ObjectToClip;

#include "quad_vertex.glsl"

#ifdef FRAGMENT
in vec2 vUv;
out vec4 hc_FragColor;
uniform sampler2D _MainTex;
uniform sampler2D _UTex;
uniform sampler2D _VTex;
uniform mat4 _YuvToRgb;

vec3 srgbToLinear(vec3 c) {
    return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(0.04045, c));
}

void main() {
    vec2 uv = vec2(vUv.x, 1.0 - vUv.y);
    vec4 yuv = vec4(texture(_MainTex, uv).r, texture(_UTex, uv).r, texture(_VTex, uv).r, 1.0);
    vec3 rgb = clamp((_YuvToRgb * yuv).rgb, 0.0, 1.0);
    hc_FragColor = vec4(srgbToLinear(rgb), 1.0);
}
#endif
