// The direct video's anti-aliasing filter: each output pixel is the mean of the source
// texels under its footprint, each weighted by how much of it the footprint covers (a box
// filter), so a supersampled frame comes down to the output size without the aliasing a
// single sample per pixel keeps. The sizes come from the bound textures — the source's from
// _MainTex, the target's from hc_ScreenSize — so any supersampling factor filters right
// (footprints wider than 32 texels are cut); _U and _V are set by the capture and unused.
#include "builtins.glsl"

#include "quad_vertex.glsl"

#ifdef FRAGMENT
in vec2 vUv;
out vec4 hc_FragColor;
uniform sampler2D _MainTex;
uniform int _U;
uniform int _V;
void main() {
    ivec2 size = textureSize(_MainTex, 0);
    vec2 ratio = vec2(size) / hc_ScreenSize.xy;  // source texels per output pixel
    vec2 lo = (gl_FragCoord.xy - 0.5) * ratio;    // the pixel's footprint in source texels
    vec2 hi = lo + ratio;
    ivec2 first = clamp(ivec2(floor(lo)), ivec2(0), size - 1);
    ivec2 last = clamp(ivec2(ceil(hi)) - 1, first, min(size - 1, first + 31));
    // Every texel weighted by the part of it the footprint covers: an exact box filter at
    // any ratio, whatever the texture's own filter mode.
    vec4 sum = vec4(0.0);
    float total = 0.0;
    for (int y = first.y; y <= last.y; ++y) {
        float wy = min(hi.y, float(y + 1)) - max(lo.y, float(y));
        for (int x = first.x; x <= last.x; ++x) {
            float w = wy * (min(hi.x, float(x + 1)) - max(lo.x, float(x)));
            sum += texelFetch(_MainTex, ivec2(x, y), 0) * w;
            total += w;
        }
    }
    hc_FragColor = total > 0.0 ? sum / total : texelFetch(_MainTex, first, 0);
}
#endif
