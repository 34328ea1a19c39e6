// Forward lighting: up to 8 lights, sun shadows on one directional light, and
// image-based light from the sky (its prefiltered maps, see
// src/platform/gpu/LightingMaps.h) scaled by the ambient intensity. Light intensity 1
// lights a white diffuse surface facing it to 1.
#define HC_MAX_LIGHTS 8
uniform int hc_LightCount;
uniform vec4 hc_LightPosition[HC_MAX_LIGHTS];  // w = 0: direction towards the light; 1: position
uniform vec4 hc_LightColor[HC_MAX_LIGHTS];     // rgb = colour * intensity, a = range
uniform vec3 hc_SkyZenith;
uniform vec3 hc_SkyHorizon;
uniform vec3 hc_SkyGround;
uniform float hc_AmbientIntensity;
uniform sampler2D hc_EnvSpecular;  // equirectangular, mip level = roughness * hc_EnvLevels
uniform sampler2D hc_EnvDiffuse;   // equirectangular irradiance / pi
uniform sampler2D hc_EnvBrdf;      // (n.v, roughness) -> (scale, bias) of f0
uniform float hc_EnvLevels;        // the last mip level of hc_EnvSpecular
uniform int hc_ShadowLight;        // the light index the shadow map belongs to; -1 none
uniform sampler2DShadow hc_ShadowMap;
uniform mat4 hc_WorldToShadow;     // world -> shadow map (xy texture, z depth 0..1)
uniform vec2 hc_ShadowTexel;       // (1 / map size, world size of one texel)

vec2 hcEquirect(vec3 d) {
    return vec2(atan(d.x, d.z) / (2.0 * HC_PI) + 0.5, asin(clamp(d.y, -1.0, 1.0)) / HC_PI + 0.5);
}

// Fraction of the shadowed light reaching `position` (1: lit): one comparison lookup,
// filtered bilinearly by the sampler over 2 x 2 texels (four taps cost a software
// rasteriser a fifth of the frame for little visible difference), with the lookup moved
// along the normal by a texel-sized amount against acne.
float hcShadow(vec3 position, vec3 n, vec3 l) {
    float slope = clamp(1.0 - dot(n, l), 0.0, 1.0);
    vec3 p = position + n * (hc_ShadowTexel.y * (0.75 + 1.5 * slope));
    vec4 s = hc_WorldToShadow * vec4(p, 1.0);
    vec3 c = s.xyz / s.w;
    // Outside the map: lit. Chosen after the lookup rather than returned early: an early
    // return that only some pixels take costs the software rasteriser more than the lookup.
    bool outside = c.x < 0.0 || c.x > 1.0 || c.y < 0.0 || c.y > 1.0 || c.z > 1.0;
    float lit = texture(hc_ShadowMap, c);
    return outside ? 1.0 : lit;
}


vec3 hcFresnel(vec3 f0, float cosTheta) {
    return f0 + (1.0 - f0) * pow(1.0 - cosTheta, 5.0);
}

float hcGgx(float nDotH, float alpha) {
    float a2 = alpha * alpha;
    float d = nDotH * nDotH * (a2 - 1.0) + 1.0;
    return a2 / (HC_PI * d * d);
}

// Height-correlated Smith visibility (includes the 1 / (4 n.l n.v) term).
float hcVisibility(float nDotV, float nDotL, float alpha) {
    float a2 = alpha * alpha;
    float gv = nDotL * sqrt(nDotV * nDotV * (1.0 - a2) + a2);
    float gl = nDotV * sqrt(nDotL * nDotL * (1.0 - a2) + a2);
    return 0.5 / max(gv + gl, 1e-5);
}

// Outgoing radiance of a metallic/roughness surface at `position` with unit normal `n`.
vec3 hcShade(vec3 position, vec3 n, vec3 baseColor, float metallic, float roughness, float occlusion) {
    vec3 v = normalize(hc_CameraPosition - position);
    float nDotV = max(dot(n, v), 1e-4);
    float perceptual = clamp(roughness, 0.045, 1.0);
    float alpha = perceptual * perceptual;
    vec3 f0 = mix(vec3(0.04), baseColor, metallic);
    vec3 diffuseColor = baseColor * (1.0 - metallic);
    vec3 result = vec3(0.0);
    // The shadowed light is directional (its .xyz is the direction towards it). Looked up
    // once, before the loop: inside it, behind the light index test, the software
    // rasteriser spent about a fifth of the frame on it, outside a tenth. The loop runs
    // without an early exit for n.l <= 0: those lanes add nothing, at no cost to the others.
    float shadow = 1.0;
    if (hc_ShadowLight >= 0) shadow = hcShadow(position, n, hc_LightPosition[hc_ShadowLight].xyz);
    for (int i = 0; i < hc_LightCount && i < HC_MAX_LIGHTS; ++i) {
        vec3 l;
        float attenuation = 1.0;
        if (hc_LightPosition[i].w == 0.0) {
            l = hc_LightPosition[i].xyz;
        } else {
            vec3 toLight = hc_LightPosition[i].xyz - position;
            float d2 = dot(toLight, toLight);
            l = toLight * inversesqrt(max(d2, 1e-8));
            float range = max(hc_LightColor[i].a, 1e-4);
            float ratio = d2 / (range * range);
            float window = clamp(1.0 - ratio * ratio, 0.0, 1.0);
            attenuation = window * window / (d2 + 1.0);
        }
        float nDotL = max(dot(n, l), 0.0);
        if (i == hc_ShadowLight) attenuation *= shadow;
        vec3 h = normalize(l + v);
        float nDotH = max(dot(n, h), 0.0);
        vec3 f = hcFresnel(f0, max(dot(l, h), 0.0));
        vec3 specular = f * (hcGgx(nDotH, alpha) * hcVisibility(nDotV, nDotL, alpha) * HC_PI);
        vec3 diffuse = diffuseColor * (1.0 - f);
        result += (diffuse + specular) * hc_LightColor[i].rgb * (nDotL * attenuation);
    }
    vec3 r = reflect(-v, n);
    vec3 irradiance = textureLod(hc_EnvDiffuse, hcEquirect(n), 0.0).rgb;
    vec3 prefiltered = textureLod(hc_EnvSpecular, hcEquirect(r), perceptual * hc_EnvLevels).rgb;
    vec2 env = texture(hc_EnvBrdf, vec2(nDotV, perceptual)).rg;
    vec3 ambient = diffuseColor * irradiance + prefiltered * (f0 * env.x + env.y);
    result += ambient * (hc_AmbientIntensity * occlusion);
    return result;
}
