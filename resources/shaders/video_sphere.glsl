// The inside of the player's sphere showing a top/bottom stereo panorama (_MainTex): the
// left eye (hc_StereoEye 0, also mono views) sees the upper half, the right eye the lower.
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

void main() {
    vec3 dir = normalize(inverse(mat3(hc_ObjectToWorld)) * (vWorld - hc_CameraPosition));
    float u = atan(dir.x, dir.z) / (2.0 * HC_PI) + 0.5;
    float v = asin(clamp(dir.y, -1.0, 1.0)) / HC_PI + 0.5;
    float half_v = hc_StereoEye == 1 ? v * 0.5 : 0.5 + v * 0.5;
    hc_FragColor = _Color * texture(_MainTex, vec2(u, half_v));
}
#endif
