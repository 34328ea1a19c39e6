// The image-based light's maps, one full-target pass each (see src/platform/gpu/
// LightingMaps.h): hc_EnvPass 0 draws the sky into an equirectangular map, 1 prefilters
// it for GGX roughness hc_EnvRoughness, 2 integrates the diffuse irradiance, 3 makes the
// split-sum table (with the diffuse's share of the Fresnel). Equirectangular layout as the
// sky's: u is longitude -180..180 with +Z at the centre, v latitude -90..90.
#include "skycolor.glsl"

uniform int hc_EnvPass;
uniform vec4 hc_ScreenSize;
uniform sampler2D hc_EnvSource;
uniform vec2 hc_EnvSourceSize;  // level 0 of hc_EnvSource, texels
uniform float hc_EnvRoughness;
uniform float hc_EnvSourceLevel;
const float PI = 3.14159265358979;

#ifdef VERTEX
void main() {
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.5, 1.0);
}
#endif

#ifdef FRAGMENT
out vec4 hc_FragColor;

vec3 directionOf(vec2 uv) {
    float lon = (uv.x - 0.5) * 2.0 * PI, lat = (uv.y - 0.5) * PI;
    return vec3(cos(lat) * sin(lon), sin(lat), cos(lat) * cos(lon));
}

vec2 uvOf(vec3 d) {
    return vec2(atan(d.x, d.z) / (2.0 * PI) + 0.5, asin(clamp(d.y, -1.0, 1.0)) / PI + 0.5);
}

float radicalInverse(uint bits) {
    bits = (bits << 16u) | (bits >> 16u);
    bits = ((bits & 0x55555555u) << 1u) | ((bits & 0xAAAAAAAAu) >> 1u);
    bits = ((bits & 0x33333333u) << 2u) | ((bits & 0xCCCCCCCCu) >> 2u);
    bits = ((bits & 0x0F0F0F0Fu) << 4u) | ((bits & 0xF0F0F0F0u) >> 4u);
    bits = ((bits & 0x00FF00FFu) << 8u) | ((bits & 0xFF00FF00u) >> 8u);
    return float(bits) * 2.3283064365386963e-10;
}

vec2 hammersley(int i, int n) { return vec2((float(i) + 0.5) / float(n), radicalInverse(uint(i))); }

// A half vector around `n` distributed as GGX's D(h) (n.h) for alpha = roughness^2.
vec3 sampleGgx(vec2 xi, vec3 n, float alpha) {
    float phi = 2.0 * PI * xi.x;
    float cosTheta = sqrt((1.0 - xi.y) / (1.0 + (alpha * alpha - 1.0) * xi.y));
    float sinTheta = sqrt(1.0 - cosTheta * cosTheta);
    vec3 h = vec3(sinTheta * cos(phi), sinTheta * sin(phi), cosTheta);
    vec3 up = abs(n.y) < 0.999 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
    vec3 tx = normalize(cross(up, n));
    vec3 ty = cross(n, tx);
    return normalize(tx * h.x + ty * h.y + n * h.z);
}

float ggx(float nDotH, float alpha) {
    float a2 = alpha * alpha;
    float d = nDotH * nDotH * (a2 - 1.0) + 1.0;
    return a2 / (PI * d * d);
}

vec3 skyPass(vec2 uv) {
    // 4 x 4 samples across the texel, so a detailed sky image is averaged, not aliased.
    vec3 sum = vec3(0.0);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            vec2 s = uv + (vec2(float(i), float(j)) - 1.5) * 0.25 * hc_ScreenSize.zw;
            s.y = clamp(s.y, 0.0, 1.0);
            sum += hcSkyColor(directionOf(vec2(fract(s.x), s.y)));
        }
    return sum / 16.0;
}

vec3 specularPass(vec2 uv) {
    vec3 n = directionOf(uv);
    float perceptual = hc_EnvRoughness;
    // Level 0: a mirror; the source is sampled at the output's resolution.
    if (perceptual <= 0.0) return textureLod(hc_EnvSource, uv, log2(hc_EnvSourceSize.x * hc_ScreenSize.z)).rgb;
    float alpha = perceptual * perceptual;
    const int N = 128;
    // Solid angle of one source texel at level 0 (the average over the sphere).
    float texelAngle = 4.0 * PI / (hc_EnvSourceSize.x * hc_EnvSourceSize.y);
    vec3 sum = vec3(0.0);
    float weight = 0.0;
    for (int i = 0; i < N; ++i) {
        vec3 h = sampleGgx(hammersley(i, N), n, alpha);
        vec3 l = 2.0 * dot(n, h) * h - n;
        float nDotL = dot(n, l);
        if (nDotL <= 0.0) continue;
        float nDotH = max(dot(n, h), 0.0);
        // With n = v, pdf(l) = D(h) (n.h) / (4 (v.h)) = D(h) / 4.
        float pdf = ggx(nDotH, alpha) * 0.25;
        float sampleAngle = 1.0 / (float(N) * pdf + 1e-6);
        float lod = max(0.5 * log2(sampleAngle / texelAngle) + 1.0, 0.0);
        sum += textureLod(hc_EnvSource, uvOf(l), lod).rgb * nDotL;
        weight += nDotL;
    }
    return sum / max(weight, 1e-6);
}

vec3 diffusePass(vec2 uv) {
    vec3 n = directionOf(uv);
    // Every texel of one source level, weighted by its solid angle and the cosine.
    vec2 size = max(floor(hc_EnvSourceSize / exp2(hc_EnvSourceLevel)), vec2(1.0));
    vec3 sum = vec3(0.0);
    int w = int(size.x), h = int(size.y);
    for (int j = 0; j < h; ++j) {
        float lat = ((float(j) + 0.5) / size.y - 0.5) * PI;
        float solid = cos(lat) * (2.0 * PI / size.x) * (PI / size.y);
        for (int i = 0; i < w; ++i) {
            vec2 s = (vec2(float(i), float(j)) + 0.5) / size;
            float c = dot(n, directionOf(s));
            if (c > 0.0) sum += textureLod(hc_EnvSource, s, hc_EnvSourceLevel).rgb * (c * solid);
        }
    }
    return sum / PI;
}

// (scale, bias) of f0 for the GGX lobe at (n.v, roughness), and the cosine-weighted
// average of (1 - v.h)^5 over the hemisphere of light directions (the share of the
// dielectric's Fresnel that its diffuse loses under uniform light).
vec3 brdfPass(vec2 uv) {
    float nDotV = max(uv.x, 1e-3), perceptual = uv.y;
    float alpha = perceptual * perceptual;
    vec3 v = vec3(sqrt(1.0 - nDotV * nDotV), 0.0, nDotV);
    vec3 n = vec3(0.0, 0.0, 1.0);
    float a = 0.0, b = 0.0, w = 0.0;
    const int N = 512;
    for (int i = 0; i < N; ++i) {
        vec2 xi = hammersley(i, N);
        // Cosine-distributed light directions: their average is the integral's estimate.
        float phi = 2.0 * PI * xi.x, sinL = sqrt(xi.y);
        vec3 d = vec3(sinL * cos(phi), sinL * sin(phi), sqrt(1.0 - xi.y));
        w += pow(1.0 - max(dot(v, normalize(d + v)), 0.0), 5.0);
        vec3 h = sampleGgx(xi, n, max(alpha, 1e-4));
        vec3 l = 2.0 * dot(v, h) * h - v;
        float nDotL = l.z, nDotH = max(h.z, 0.0), vDotH = max(dot(v, h), 0.0);
        if (nDotL <= 0.0) continue;
        // Height-correlated Smith visibility, as the lights use.
        float a2 = alpha * alpha;
        float gv = nDotL * sqrt(nDotV * nDotV * (1.0 - a2) + a2);
        float gl = nDotV * sqrt(nDotL * nDotL * (1.0 - a2) + a2);
        float vis = 0.5 / max(gv + gl, 1e-7);
        float g = vis * 4.0 * nDotL * vDotH / max(nDotH, 1e-7);
        float fc = pow(1.0 - vDotH, 5.0);
        a += (1.0 - fc) * g;
        b += fc * g;
    }
    return vec3(a, b, w) / float(N);
}

void main() {
    vec2 uv = gl_FragCoord.xy * hc_ScreenSize.zw;
    if (hc_EnvPass == 0) hc_FragColor = vec4(skyPass(uv), 1.0);
    else if (hc_EnvPass == 1) hc_FragColor = vec4(specularPass(uv), 1.0);
    else if (hc_EnvPass == 2) hc_FragColor = vec4(diffusePass(uv), 1.0);
    else hc_FragColor = vec4(brdfPass(uv), 1.0);
}
#endif
