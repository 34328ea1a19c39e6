// Forward lighting: up to 8 lights and a hemisphere of ambient light from the sky's
// gradient colours. Light intensity 1 lights a white diffuse surface facing it to 1.
#define HC_MAX_LIGHTS 8
uniform int hc_LightCount;
uniform vec4 hc_LightPosition[HC_MAX_LIGHTS];  // w = 0: direction towards the light; 1: position
uniform vec4 hc_LightColor[HC_MAX_LIGHTS];     // rgb = colour * intensity, a = range
uniform vec3 hc_SkyZenith;
uniform vec3 hc_SkyHorizon;
uniform vec3 hc_SkyGround;
uniform float hc_AmbientIntensity;

vec3 hcSkyColor(vec3 dir) {
    float y = clamp(dir.y, -1.0, 1.0);
    return y >= 0.0 ? mix(hc_SkyHorizon, hc_SkyZenith, y) : mix(hc_SkyHorizon, hc_SkyGround, -y);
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

// Analytic fit of the split-sum environment term (scale, bias) for ambient specular.
vec2 hcEnvironmentBrdf(float nDotV, float roughness) {
    const vec4 c0 = vec4(-1.0, -0.0275, -0.572, 0.022);
    const vec4 c1 = vec4(1.0, 0.0425, 1.04, -0.04);
    vec4 r = roughness * c0 + c1;
    float a004 = min(r.x * r.x, exp2(-9.28 * nDotV)) * r.x + r.y;
    return vec2(-1.04, 1.04) * a004 + r.zw;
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
        float nDotL = dot(n, l);
        if (nDotL <= 0.0) continue;
        vec3 h = normalize(l + v);
        float nDotH = max(dot(n, h), 0.0);
        vec3 f = hcFresnel(f0, max(dot(l, h), 0.0));
        vec3 specular = f * (hcGgx(nDotH, alpha) * hcVisibility(nDotV, nDotL, alpha) * HC_PI);
        vec3 diffuse = diffuseColor * (1.0 - f);
        result += (diffuse + specular) * hc_LightColor[i].rgb * (nDotL * attenuation);
    }
    vec3 ambientDiffuse = hcSkyColor(n);
    vec3 r = reflect(-v, n);
    vec3 ambientSpecular = mix(hcSkyColor(r), ambientDiffuse, perceptual);
    vec2 env = hcEnvironmentBrdf(nDotV, perceptual);
    vec3 ambient = diffuseColor * ambientDiffuse + ambientSpecular * (f0 * env.x + env.y);
    result += ambient * (hc_AmbientIntensity * occlusion);
    return result;
}
