// The display transform of the lit surfaces and the sky: applied to the linear radiance
// a shader writes, before the target encodes it, the same in every view of a frame (so the
// faces of a panorama meet without a seam). The Renderer compiles a variant of the shader
// with HC_DISPLAY_TRANSFORM for a view that has one, with HC_TONE_NEUTRAL or
// HC_TONE_FILMIC for its curve; without it, hcDisplay returns the radiance as it is.
#ifdef HC_DISPLAY_TRANSFORM
uniform float hc_Exposure;  // the radiance's factor before the curve: 2^(the exposure in stops)

// Khronos PBR Neutral, as Khronos publishes it (F90 = 0.04, Ks = 0.8 - F90,
// Kd = 0.15). Selects rather than branches on the compression: neighbouring pixels may
// fall on either side.
vec3 hcToneNeutral(vec3 c) {
    float x = min(c.r, min(c.g, c.b));
    float f = x <= 0.08 ? x - x * x / 0.16 : 0.04;
    c -= f;
    float p = max(c.r, max(c.g, c.b));
    float pn = 1.0 - 0.0576 / (p - 0.52);  // 1 - (1 - Ks)^2 / (p + 1 - 2 Ks)
    float g = 1.0 / (0.15 * (p - pn) + 1.0);
    vec3 compressed = c * (pn / max(p, 1e-6)) * g + vec3(pn) * (1.0 - g);
    return p <= 0.76 ? c : compressed;
}

// A filmic curve: the common rational fit of the ACES reference rendering and output
// transforms, per channel, to 0..1.
vec3 hcToneFilmic(vec3 x) {
    return clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}
#endif

vec3 hcDisplay(vec3 radiance) {
#ifdef HC_DISPLAY_TRANSFORM
    vec3 c = max(radiance, vec3(0.0)) * hc_Exposure;
#if defined(HC_TONE_NEUTRAL)
    return hcToneNeutral(c);
#elif defined(HC_TONE_FILMIC)
    return hcToneFilmic(c);
#else
    return c;
#endif
#else
    return radiance;
#endif
}
