// Forward lighting of the metallic-roughness surface as glTF 2.0 defines its BRDF: a mix,
// by `metallic`, of the metal BRDF (the GGX lobe tinted by Schlick's Fresnel from the base
// colour) and the dielectric BRDF (Lambert's diffuse and the GGX lobe mixed by the
// dielectric's Fresnel, 0.04 at normal incidence), under up to 8 lights (directional, point
// and spot), with sun shadows on one directional light, and image-based light from the sky
// (its prefiltered maps, see src/platform/gpu/LightingMaps.h) scaled by the ambient
// intensity. Light intensity 1 lights a white diffuse surface facing it to 1: the BRDF is
// taken times pi.
//
// With HC_DIRECTIONAL_LIGHTS_ONLY defined (the Renderer compiles a variant with it for the
// views without point or spot lights), the lights' distance and cone terms are left out:
// the software rasteriser runs them for every light otherwise.
//
// With HC_CLEARCOAT defined, HcSurface carries a clear coat (KHR_materials_clearcoat): a
// second GGX lobe of its own normal and roughness, layered over everything below it by its
// weight times the coat's Fresnel at n.v.
#define HC_MAX_LIGHTS 8
uniform int hc_LightCount;
uniform vec4 hc_LightPosition[HC_MAX_LIGHTS];  // w = 0: direction towards the light; 1: position
uniform vec4 hc_LightColor[HC_MAX_LIGHTS];     // rgb = colour * intensity, a = range
// How light i fades with the squared distance d2 (1 for a directional light): (x, y) =
// (1 / range^2, or 0 for no range; s) give the window w = clamp(1 - (d2 x)^2, 0, 1) and the
// attenuation w * mix(1, w, s) / max(d2 + s, 1e-4) (s = 1: smooth; 0: inverse square).
uniform vec2 hc_LightFade[HC_MAX_LIGHTS];
// A spot light's cone: (xyz, w) = (its direction x scale, offset) take the cosine c of the
// angle to its axis to the cone's strength clamp(c scale + offset, 0, 1), squared;
// (0, 0, 0, 1) for other lights.
uniform vec4 hc_LightSpot[HC_MAX_LIGHTS];
uniform vec3 hc_SkyZenith;
uniform vec3 hc_SkyHorizon;
uniform vec3 hc_SkyGround;
uniform float hc_AmbientIntensity;
uniform sampler2D hc_EnvSpecular;  // equirectangular, mip level = roughness * hc_EnvLevels
uniform sampler2D hc_EnvDiffuse;   // equirectangular irradiance / pi
// (n.v, roughness) -> (scale, bias) of f0 for the GGX lobe; b: the cosine-weighted average
// of (1 - v.h)^5 over the hemisphere (the diffuse's share of the dielectric's Fresnel).
uniform sampler2D hc_EnvBrdf;
uniform float hc_EnvLevels;        // the last mip level of hc_EnvSpecular
uniform int hc_ShadowLight;        // the light index the shadow map belongs to; -1 none
uniform sampler2DShadow hc_ShadowMap;
uniform mat4 hc_WorldToShadow;     // world -> shadow map (xy texture, z depth 0..1)
uniform vec2 hc_ShadowTexel;       // (1 / map size, world size of one texel)

vec2 hcEquirect(vec3 d) {
    return vec2(atan(d.x, d.z) / (2.0 * HC_PI) + 0.5, asin(clamp(d.y, -1.0, 1.0)) / HC_PI + 0.5);
}

// Fraction of the shadowed light reaching `position` (1: lit): one comparison lookup,
// filtered bilinearly by the sampler over 2 x 2 texels, with the lookup moved along the
// normal by a texel-sized amount against acne. With HC_SHADOW_FILTER defined, four such
// lookups half a texel apart diagonally: percentage-closer filtering over 3 x 3 texels
// with the tent weights (1 2 1) x (1 2 1) / 16, which smooths the map's stair steps
// into a ramp about two texels wide.
float hcShadow(vec3 position, vec3 n, vec3 l) {
    float slope = clamp(1.0 - dot(n, l), 0.0, 1.0);
    vec3 p = position + n * (hc_ShadowTexel.y * (0.75 + 1.5 * slope));
    vec4 s = hc_WorldToShadow * vec4(p, 1.0);
    vec3 c = s.xyz / s.w;
    // Outside the map: lit. Chosen after the lookup rather than returned early: an early
    // return that only some pixels take costs the software rasteriser more than the lookup.
    bool outside = c.x < 0.0 || c.x > 1.0 || c.y < 0.0 || c.y > 1.0 || c.z > 1.0;
#ifdef HC_SHADOW_FILTER
    float h = 0.5 * hc_ShadowTexel.x;
    float lit = 0.25 * (texture(hc_ShadowMap, vec3(c.x - h, c.y - h, c.z)) +
                        texture(hc_ShadowMap, vec3(c.x + h, c.y - h, c.z)) +
                        texture(hc_ShadowMap, vec3(c.x - h, c.y + h, c.z)) +
                        texture(hc_ShadowMap, vec3(c.x + h, c.y + h, c.z)));
#else
    float lit = texture(hc_ShadowMap, c);
#endif
    return outside ? 1.0 : lit;
}

// The shadow of the shadowed light at `position` (1 without one). Looked up once per
// pixel, outside the light loop: inside it, behind the light index test, the software
// rasteriser spent about a fifth of the frame on it, outside a tenth.
float hcSunShadow(vec3 position, vec3 n) {
    float shadow = 1.0;
    if (hc_ShadowLight >= 0) shadow = hcShadow(position, n, hc_LightPosition[hc_ShadowLight].xyz);
    return shadow;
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

// What a lit surface hands the lighting at one pixel.
struct HcSurface {
    vec3 baseColor;
    float metallic;
    float roughness;       // perceptual: alpha = roughness^2
    float occlusion;       // of the image-based light
    // The dielectric's Fresnel at normal incidence (0.04: index of refraction 1.5) and its
    // specular weight, which is also its Fresnel at grazing incidence (1).
    vec3 dielectricF0;
    float specularWeight;
    vec3 emission;
#ifdef HC_CLEARCOAT
    float coat;            // the coat's weight; 0: none
    float coatRoughness;   // perceptual
    vec3 coatNormal;       // unit, facing the viewer
#endif
};

HcSurface hcSurface(vec3 baseColor, float metallic, float roughness, float occlusion) {
    HcSurface s;
    s.baseColor = baseColor;
    s.metallic = metallic;
    s.roughness = roughness;
    s.occlusion = occlusion;
    s.dielectricF0 = vec3(0.04);
    s.specularWeight = 1.0;
    s.emission = vec3(0.0);
#ifdef HC_CLEARCOAT
    s.coat = 0.0;
    s.coatRoughness = 0.0;
    s.coatNormal = vec3(0.0, 0.0, 1.0);
#endif
    return s;
}

// How much of light i reaches `position` (its attenuation by distance and cone), and the
// unit direction towards it in `l`. Directional, point and spot lights take the same
// steps, with values that make a step do nothing where it does not apply: a branch on the
// light's kind would cost the software rasteriser both of its sides.
float hcLightReach(int i, vec3 position, out vec3 l) {
#ifdef HC_DIRECTIONAL_LIGHTS_ONLY
    l = hc_LightPosition[i].xyz;
    return 1.0;
#else
    vec3 toLight = hc_LightPosition[i].xyz - position * hc_LightPosition[i].w;
    float d2 = dot(toLight, toLight);
    l = toLight * inversesqrt(max(d2, 1e-8));
    vec2 fade = hc_LightFade[i];
    float ratio = d2 * fade.x;
    float window = clamp(1.0 - ratio * ratio, 0.0, 1.0);
    vec4 spot = hc_LightSpot[i];
    float cone = clamp(dot(spot.xyz, -l) + spot.w, 0.0, 1.0);
    return window * mix(1.0, window, fade.y) / max(d2 + fade.y, 1e-4) * (cone * cone);
#endif
}

// What every light's term at one pixel shares.
struct HcLit {
    vec3 n, v;
    float nDotV, alpha;
    vec3 f0;               // the GGX lobe's Fresnel at normal incidence ...
    float f90;             // ... and at grazing incidence
    float dielectricF0;    // the dielectric's, its largest channel
    float specularWeight;
    vec3 diffuseColor;
#ifdef HC_CLEARCOAT
    vec3 nc;
    float ncDotV, coatAlpha;
#endif
};

// The light sent to the viewer by light of `radiance` (colour x intensity x attenuation)
// arriving from unit direction `l`: the BRDF times pi times n.l.
vec3 hcLight(HcLit p, vec3 l, vec3 radiance) {
    float nDotL = max(dot(p.n, l), 0.0);
    vec3 h = normalize(l + p.v);
    float nDotH = max(dot(p.n, h), 0.0);
    float fw = pow(1.0 - max(dot(l, h), 0.0), 5.0);
    vec3 f = p.f0 + (p.f90 - p.f0) * fw;
    float fd = p.dielectricF0 + (p.specularWeight - p.dielectricF0) * fw;
    vec3 specular = f * (hcGgx(nDotH, p.alpha) * hcVisibility(p.nDotV, nDotL, p.alpha) * HC_PI);
    vec3 diffuse = p.diffuseColor * (1.0 - fd);
    return (diffuse + specular) * radiance * nDotL;
}

#ifdef HC_CLEARCOAT
// The same for the clear coat's lobe, without its Fresnel (the caller weights the coat).
vec3 hcCoatLight(HcLit p, vec3 l, vec3 radiance) {
    float ncDotL = max(dot(p.nc, l), 0.0);
    float ncDotH = max(dot(p.nc, normalize(l + p.v)), 0.0);
    return radiance * (hcGgx(ncDotH, p.coatAlpha) * hcVisibility(p.ncDotV, ncDotL, p.coatAlpha) * HC_PI * ncDotL);
}
#endif

// Outgoing radiance of surface `s` at `position` with unit normal `n` (facing the viewer),
// `shadow` the sun's shadow there (hcSunShadow); emission included.
vec3 hcShadeSurface(HcSurface s, vec3 position, vec3 n, float shadow) {
    HcLit p;
    p.n = n;
    p.v = normalize(hc_CameraPosition - position);
    p.nDotV = max(dot(n, p.v), 1e-4);
    float perceptual = clamp(s.roughness, 0.045, 1.0);
    p.alpha = perceptual * perceptual;
    // The dielectric's Fresnel and the metal's, mixed by metallic (Schlick's form is linear
    // in both ends); the dielectric's diffuse gets what its own Fresnel leaves.
    p.f0 = mix(s.dielectricF0, s.baseColor, s.metallic);
    p.f90 = mix(s.specularWeight, 1.0, s.metallic);
    p.dielectricF0 = max(s.dielectricF0.r, max(s.dielectricF0.g, s.dielectricF0.b));
    p.specularWeight = s.specularWeight;
    p.diffuseColor = s.baseColor * (1.0 - s.metallic);
#ifdef HC_CLEARCOAT
    p.nc = s.coatNormal;
    p.ncDotV = max(dot(p.nc, p.v), 1e-4);
    float coatPerceptual = clamp(s.coatRoughness, 0.045, 1.0);
    p.coatAlpha = coatPerceptual * coatPerceptual;
    vec3 coatResult = vec3(0.0);
#endif
    vec3 result = vec3(0.0);
    // The loop runs without an early exit for n.l <= 0: those lanes add nothing, at no
    // cost to the others.
    for (int i = 0; i < hc_LightCount && i < HC_MAX_LIGHTS; ++i) {
        vec3 l;
        float reach = hcLightReach(i, position, l);
        vec3 radiance = hc_LightColor[i].rgb * (i == hc_ShadowLight ? reach * shadow : reach);
        result += hcLight(p, l, radiance);
#ifdef HC_CLEARCOAT
        coatResult += hcCoatLight(p, l, radiance);
#endif
    }
    vec3 r = reflect(-p.v, n);
    vec3 irradiance = textureLod(hc_EnvDiffuse, hcEquirect(n), 0.0).rgb;
    vec3 prefiltered = textureLod(hc_EnvSpecular, hcEquirect(r), perceptual * hc_EnvLevels).rgb;
    vec3 env = texture(hc_EnvBrdf, vec2(p.nDotV, perceptual)).rgb;
    float fdAverage = p.dielectricF0 + (s.specularWeight - p.dielectricF0) * env.b;
    vec3 ambient = p.diffuseColor * (1.0 - fdAverage) * irradiance + prefiltered * (p.f0 * env.r + p.f90 * env.g);
    result += ambient * (hc_AmbientIntensity * s.occlusion);
    result += s.emission;
#ifdef HC_CLEARCOAT
    vec3 rc = reflect(-p.v, p.nc);
    vec3 coatPrefiltered = textureLod(hc_EnvSpecular, hcEquirect(rc), coatPerceptual * hc_EnvLevels).rgb;
    vec2 coatEnv = texture(hc_EnvBrdf, vec2(p.ncDotV, coatPerceptual)).rg;
    coatResult += coatPrefiltered * ((coatEnv.r + coatEnv.g) * hc_AmbientIntensity * s.occlusion);
    // The coat's Fresnel at n.v (index of refraction 1.5) weights it over what lies below,
    // emission included.
    float coatWeight = s.coat * (0.04 + 0.96 * pow(1.0 - p.ncDotV, 5.0));
    result = mix(result, coatResult, coatWeight);
#endif
    return result;
}

// Outgoing radiance of a metallic/roughness surface at `position` with unit normal `n`.
vec3 hcShade(vec3 position, vec3 n, vec3 baseColor, float metallic, float roughness, float occlusion) {
    return hcShadeSurface(hcSurface(baseColor, metallic, roughness, occlusion), position, n, hcSunShadow(position, n));
}
