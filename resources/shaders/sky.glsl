// The sky behind everything: a full-screen triangle whose pixels look up the view ray's
// direction in a gradient (ground, horizon, zenith) or an equirectangular texture
// (u: longitude -180..180 with +Z at the centre, v: latitude -90..90), through the view's
// display transform (display.glsl).
#include "skycolor.glsl"
#include "display.glsl"
uniform mat4 hc_ClipToWorldDirection;
const float PI = 3.14159265358979;

#ifdef VERTEX
out vec2 vClip;
void main() {
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    vClip = p;
    gl_Position = vec4(p, 1.0, 1.0);
}
#endif

#ifdef FRAGMENT
in vec2 vClip;
out vec4 hc_FragColor;
void main() {
    vec4 far = hc_ClipToWorldDirection * vec4(vClip, 1.0, 1.0);
    vec3 dir = normalize(far.xyz / far.w);
    vec3 color;
    if (hc_SkyHasTexture != 0) {
        float u = atan(dir.x, dir.z) / (2.0 * PI) + 0.5;
        float v = asin(clamp(dir.y, -1.0, 1.0)) / PI + 0.5;
        color = textureGrad(hc_SkyTexture, vec2(u, v), dFdx(vec2(v)), dFdy(vec2(v))).rgb;
    } else {
        color = hcSkyGradient(dir);
    }
    hc_FragColor = vec4(hcDisplay(color), 1.0);
}
#endif
