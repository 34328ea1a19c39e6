// The inside of the player's sphere showing a stereo panorama (_MainTex, or a video
// player's planes). _StereoLayout 1 (the default) is top/bottom: the left eye
// (hc_StereoEye 0, also mono views) sees the upper half, the right eye the lower; 2 is
// side by side (the left eye the left half); 0 is mono (both eyes the whole picture).
// _FrontHalf 1: each eye's picture covers longitude -90..90 only, black behind.
// _VideoPose turns the view direction from the sphere's axes into the picture's (the
// projection's pose; identity by default).
// The panorama is looked up by the view ray from the camera through the fragment, in the
// sphere object's axes, so the picture does not depend on where inside the sphere the
// camera stands: +Z of the object is the image centre, longitude grows towards +X, the
// top row looks along +Y.
#include "builtins.glsl"

#ifdef VERTEX
in vec3 hc_Position;
out vec3 vWorld;
void main() {
    vec4 w = hc_ObjectToWorld * vec4(hc_Position, 1.0);
    vWorld = w.xyz;
    gl_Position = hc_WorldToClip * w;
}
#endif

#ifdef FRAGMENT
in vec3 vWorld;
out vec4 hc_FragColor;
uniform sampler2D _MainTex;
uniform vec4 _Color = vec4(1.0);
uniform int _StereoLayout = 1;
uniform int _FrontHalf = 0;
uniform mat4 _VideoPose = mat4(1.0);
// Set by a video player that hands over its planes (8-bit, the picture's top row first)
// instead of an RGB texture: the conversion happens here, for the pixels drawn only.
uniform int _VideoPlanes = 0;
uniform sampler2D _VideoY;
uniform sampler2D _VideoU;
uniform sampler2D _VideoV;
uniform mat4 _VideoYuvToRgb;

vec3 srgbToLinear(vec3 c) {
    return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(0.04045, c));
}

vec4 panorama(vec2 uv) {
    if (_VideoPlanes == 0) return texture(_MainTex, uv);
    vec2 p = vec2(uv.x, 1.0 - uv.y);
    vec4 yuv = vec4(texture(_VideoY, p).r, texture(_VideoU, p).r, texture(_VideoV, p).r, 1.0);
    return vec4(srgbToLinear(clamp((_VideoYuvToRgb * yuv).rgb, 0.0, 1.0)), 1.0);
}

void main() {
    vec3 dir = mat3(_VideoPose) * normalize(inverse(mat3(hc_ObjectToWorld)) * (vWorld - hc_CameraPosition));
    float u = atan(dir.x, dir.z) / ((_FrontHalf == 1 ? 1.0 : 2.0) * HC_PI) + 0.5;
    float v = asin(clamp(dir.y, -1.0, 1.0)) / HC_PI + 0.5;
    if (u < 0.0 || u > 1.0) {
        hc_FragColor = vec4(0.0, 0.0, 0.0, 1.0);
        return;
    }
    vec2 uv = vec2(u, v);
    if (_StereoLayout == 1) uv.y = hc_StereoEye == 1 ? v * 0.5 : 0.5 + v * 0.5;
    else if (_StereoLayout == 2) uv.x = hc_StereoEye == 1 ? 0.5 + u * 0.5 : u * 0.5;
    hc_FragColor = _Color * panorama(uv);
}
#endif
