// Plain copy of _MainTex over the whole target (sRGB textures are decoded on sampling
// and encoded again on writing to an sRGB target).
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
uniform sampler2D _MainTex;
void main() {
    hc_FragColor = texture(_MainTex, vUv);
}
#endif
