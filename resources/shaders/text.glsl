// Text: glyph quads over a glyph atlas whose alpha holds signed distance fields (the
// outline at 128/255, _FieldScale field pixels per unit of alpha, more inside). The
// distance is turned into screen pixels with the texture coordinates' derivatives and
// the coverage ramps over one pixel across the outline: anti-aliased edges at any size,
// also in perspective. _Color is linear; its alpha scales the coverage.
uniform mat4 hc_ObjectToClip;

#ifdef VERTEX
in vec3 hc_Position;
in vec2 hc_TexCoord;
out vec2 vUv;
void main() {
    vUv = hc_TexCoord;
    gl_Position = hc_ObjectToClip * vec4(hc_Position, 1.0);
}
#endif

#ifdef FRAGMENT
in vec2 vUv;
out vec4 hc_FragColor;
uniform vec4 _Color = vec4(1.0);
uniform sampler2D _MainTex;
uniform float _FieldScale = 12.0;

void main() {
    // Field pixels from the outline, positive inside.
    float field = (texture(_MainTex, vUv).a - 128.0 / 255.0) * _FieldScale;
    vec2 texel = vUv * vec2(textureSize(_MainTex, 0));
    float fieldPerPixel = 0.5 * (length(dFdx(texel)) + length(dFdy(texel)));
    float coverage = clamp(field / max(fieldPerPixel, 1e-4) + 0.5, 0.0, 1.0);
    hc_FragColor = vec4(_Color.rgb, _Color.a * coverage);
}
#endif
