// The vertex stage of the full-quad passes: the quad's position to clip space, its
// texture coordinates on to the fragment stage as vUv.
#ifdef VERTEX
in vec3 hc_Position;
in vec2 hc_TexCoord;
out vec2 vUv;
void main() {
    vUv = hc_TexCoord;
    gl_Position = hc_ObjectToClip * vec4(hc_Position, 1.0);
}
#endif
