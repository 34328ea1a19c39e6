// Screen-space images and text: _Color x _MainTex over a rectangle, partly filled.
// hc_UvRect maps the rectangle to the texture (offset xy, scale zw). hc_Fill is
// (amount 0..1, method 0 horizontal / 1 radial, origin, clockwise 0/1); for radial
// fills the origin is 0 bottom, 1 right, 2 top, 3 left.
uniform mat4 hc_ObjectToClip;
uniform vec4 hc_UvRect = vec4(0.0, 0.0, 1.0, 1.0);
uniform vec4 hc_Fill = vec4(1.0, 0.0, 0.0, 1.0);
const float PI = 3.14159265358979;

#ifdef VERTEX
in vec3 hc_Position;
in vec2 hc_TexCoord;
out vec2 vLocal;
out vec2 vUv;
void main() {
    vLocal = hc_TexCoord;
    vUv = hc_UvRect.xy + hc_TexCoord * hc_UvRect.zw;
    gl_Position = hc_ObjectToClip * vec4(hc_Position, 1.0);
}
#endif

#ifdef FRAGMENT
in vec2 vLocal;
in vec2 vUv;
out vec4 hc_FragColor;
uniform vec4 _Color = vec4(1.0);
uniform sampler2D _MainTex;

void main() {
    float amount = hc_Fill.x;
    if (amount < 1.0) {
        if (hc_Fill.y < 0.5) {
            float t = hc_Fill.z < 0.5 ? vLocal.x : 1.0 - vLocal.x;
            if (t > amount) discard;
        } else {
            vec2 p = vLocal - 0.5;
            float a = atan(p.y, p.x);
            int origin = int(hc_Fill.z + 0.5);
            float start = origin == 0 ? -0.5 * PI : origin == 1 ? 0.0 : origin == 2 ? 0.5 * PI : PI;
            float swept = hc_Fill.w > 0.5 ? start - a : a - start;
            swept = mod(swept, 2.0 * PI);
            if (swept > amount * 2.0 * PI) discard;
        }
    }
    hc_FragColor = _Color * texture(_MainTex, vUv);
}
#endif
