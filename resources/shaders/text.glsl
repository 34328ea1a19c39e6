// Text: glyph quads over a glyph atlas whose alpha holds signed distance fields (the
// outline at 128/255, _FieldScale field pixels per unit of alpha, more inside). The
// distance is turned into screen pixels with the texture coordinates' derivatives, and
// a pixel's coverage is the mean of four samples: anti-aliased edges at any size, also
// in perspective. _Color is linear; its alpha scales the coverage.
uniform mat4 hc_ObjectToClip;

// The glyph quads' positions to clip space, their atlas coordinates on as vUv.
#include "quad_vertex.glsl"

#ifdef FRAGMENT
in vec2 vUv;
out vec4 hc_FragColor;
uniform vec4 _Color = vec4(1.0);
uniform sampler2D _MainTex;
uniform float _FieldScale = 12.0;

// Coverage of one of four samples of a pixel: the outline's distance in pixels over a
// ramp half a pixel wide.
float sampleCoverage(vec2 uv, float fieldPerPixel) {
    // The rasteriser truncates its distances to whole steps: the outline lies half a
    // step below the edge value on average.
    float field = (texture(_MainTex, uv).a - 127.5 / 255.0) * _FieldScale;
    return clamp(field / fieldPerPixel * 2.0 + 0.5, 0.0, 1.0);
}

void main() {
    vec2 dx = dFdx(vUv), dy = dFdy(vUv);
    vec2 size = vec2(textureSize(_MainTex, 0));
    float fieldPerPixel = max(0.5 * (length(dx * size) + length(dy * size)), 1e-4);
    // A 2 x 2 grid a quarter pixel off the centre: the area a straight edge covers,
    // exactly, and thin stems and corners closer to it than one sample gives.
    vec2 a = 0.25 * (dx + dy), b = 0.25 * (dx - dy);
    float coverage = 0.25 * (sampleCoverage(vUv + a, fieldPerPixel) + sampleCoverage(vUv - a, fieldPerPixel) +
                             sampleCoverage(vUv + b, fieldPerPixel) + sampleCoverage(vUv - b, fieldPerPixel));
    hc_FragColor = vec4(_Color.rgb, _Color.a * coverage);
}
#endif
