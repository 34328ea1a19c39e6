// Depth of shadow casters as the sun sees them. Pixels of alpha-tested materials below
// _Cutoff leave holes, as they do in the lit surface; those of alpha-blended ones below
// hc_BlendShadowCutoff (0.5 for them, 0 for others), so that their shadow follows their
// alpha.
uniform mat4 hc_ObjectToClip;
uniform float hc_BlendShadowCutoff;

#ifdef VERTEX
in vec3 hc_Position;
in vec2 hc_TexCoord;
in vec4 hc_Color;
out vec2 vUv;
out float vAlpha;
uniform vec4 _UvTransform = vec4(1.0, 1.0, 0.0, 0.0);
uniform vec4 _UvRotation = vec4(1.0, 0.0, 0.0, 1.0);
void main() {
    vUv = mat2(_UvRotation.xy, _UvRotation.zw) * (hc_TexCoord * _UvTransform.xy) + _UvTransform.zw;
    vAlpha = hc_Color.a;
    gl_Position = hc_ObjectToClip * vec4(hc_Position, 1.0);
}
#endif

#ifdef FRAGMENT
in vec2 vUv;
in float vAlpha;
uniform vec4 _Color = vec4(1.0);
uniform sampler2D _MainTex;
uniform float _Cutoff = 0.0;
out vec4 hc_FragColor;
void main() {
    float cutoff = max(_Cutoff, hc_BlendShadowCutoff);
    if (cutoff > 0.0 && _Color.a * texture(_MainTex, vUv).a * vAlpha < cutoff) discard;
    hc_FragColor = vec4(0.0);
}
#endif
