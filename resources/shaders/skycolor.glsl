// The sky's radiance by direction: the equirectangular image when there is one
// (u: longitude -180..180 with +Z at the centre, v: latitude -90..90), else the gradient
// from the ground over the horizon to the zenith. Shared by the sky and the maps of the
// image-based light, so that models sit in the light the background shows.
uniform vec3 hc_SkyZenith;
uniform vec3 hc_SkyHorizon;
uniform vec3 hc_SkyGround;
uniform sampler2D hc_SkyTexture;
uniform int hc_SkyHasTexture;

vec3 hcSkyGradient(vec3 dir) {
    // Selects rather than branches: a branch the pixels of one block take both ways costs
    // the software rasteriser both sides and more.
    bool up = dir.y >= 0.0;
    return mix(hc_SkyHorizon, up ? hc_SkyZenith : hc_SkyGround, pow(abs(dir.y), up ? 0.6 : 0.4));
}

vec2 hcSkyUv(vec3 dir) {
    const float pi = 3.14159265358979;
    return vec2(atan(dir.x, dir.z) / (2.0 * pi) + 0.5, asin(clamp(dir.y, -1.0, 1.0)) / pi + 0.5);
}

vec3 hcSkyColor(vec3 dir) {
    if (hc_SkyHasTexture != 0) return textureLod(hc_SkyTexture, hcSkyUv(dir), 0.0).rgb;
    return hcSkyGradient(dir);
}
