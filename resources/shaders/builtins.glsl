// Built-in uniforms set by the Renderer (see src/platform/gpu/Renderer.h). Unused ones
// cost nothing: the driver drops them.
uniform mat4 hc_ObjectToWorld;
uniform mat4 hc_WorldToView;
uniform mat4 hc_ViewToClip;
uniform mat4 hc_WorldToClip;
uniform mat4 hc_ObjectToClip;
uniform mat3 hc_NormalMatrix;
uniform vec3 hc_CameraPosition;
uniform vec4 hc_ScreenSize;
uniform int hc_StereoEye;

const float HC_PI = 3.14159265358979;
