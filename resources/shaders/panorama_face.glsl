// One cube face of a panorama, unwrapped onto its part of the equirectangular image.
//
// The quad's texture coordinate names a direction: u 0..1 is longitude -180..+180
// degrees with the rig's forward (+Z) at u = 0.5 and longitude growing to the right; v
// 0..1 is latitude -90..+90. (The 180-degree templates give their quads u 0.25..0.75.)
// A u beyond 0..1 is the same longitude a turn away (the templates' "Wrap" pieces).
// A fragment belongs to this face when the face's forward axis is the direction's
// dominant axis; other fragments are left to the other faces. The face texture _Main
// is the 100 x 100 degree view along _FaceForward with _FaceUp up and _FaceRight to
// the right, all in the rig's space.
//
// Top and Down faces (_Blend = 1) combine four views that differ in the eye offset
// (node x for _Main/_MainR, node y for _MainX/_MainRX), weighted by longitude so each
// column looks as if seen from an eye offset perpendicular to its heading: _Main at
// longitude 0, _MainR at 180, _MainX at _XSign * 90 and _MainRX at -_XSign * 90.
//
// While the scanline passes of the high-quality readback render (global hQPass = 1), a
// Top or Down face shows only the view nearest in heading: a pass keeps just the columns
// near its side faces' headings, and there that view alone has its eye where it belongs.
//
// _U (panorama height) and _V (width) in pixels are part of the materials' contract;
// the mapping needs only the texture coordinates.
//
// The panorama camera's target has no depth buffer, so the eye quad in front hides the
// one behind by drawing order: the face materials are in the blended queue, which draws
// back to front, and write alpha 1.
//
// With _Coverage = 1 (a capture with useAlpha) the alpha is the face's own instead:
// where its camera drew nothing over a transparent clear colour the panorama stays as its
// camera cleared it, transparent black, and elsewhere it takes the face's colour and
// alpha. The blend (source alpha, one minus source alpha) multiplies the colour by the
// alpha once more, so it is divided by it here.
#include "builtins.glsl"

#include "quad_vertex.glsl"

#ifdef FRAGMENT
in vec2 vUv;
out vec4 hc_FragColor;

uniform sampler2D _Main;
uniform sampler2D _MainR;
uniform sampler2D _MainX;
uniform sampler2D _MainRX;
uniform vec4 _FaceRight = vec4(1.0, 0.0, 0.0, 0.0);
uniform vec4 _FaceUp = vec4(0.0, 1.0, 0.0, 0.0);
uniform vec4 _FaceForward = vec4(0.0, 0.0, 1.0, 0.0);
uniform float _Blend = 0.0;
uniform float _XSign = 1.0;
uniform float _U = 2048.0;
uniform float _V = 2048.0;
uniform float hQPass = 0.0;
uniform float _Coverage = 0.0;

// tan(50 degrees): half the extent of a 100-degree view.
const float kHalfExtent = 1.19175359;

void main() {
    float lon = (vUv.x - 0.5) * 2.0 * HC_PI;
    if (abs(lon) > HC_PI) lon -= sign(lon) * 2.0 * HC_PI;
    float lat = (vUv.y - 0.5) * HC_PI;
    vec3 dir = vec3(cos(lat) * sin(lon), sin(lat), cos(lat) * cos(lon));

    vec3 local = vec3(dot(dir, _FaceRight.xyz), dot(dir, _FaceUp.xyz), dot(dir, _FaceForward.xyz));
    float dominant = max(abs(dir.x), max(abs(dir.y), abs(dir.z)));
    // A hair of overlap so that no border pixel is left to neither face.
    if (local.z < dominant - 1e-6) discard;

    vec2 st = local.xy / (local.z * kHalfExtent) * 0.5 + 0.5;
    vec4 c;
    if (_Blend < 0.5) {
        c = texture(_Main, st);
    } else {
        // Weights fall off linearly over 90 degrees of longitude from each view's heading.
        float q = lon / (0.5 * HC_PI);  // longitude in quarter turns, -2..2
        float wMain = max(0.0, 1.0 - abs(q));
        float wR = max(0.0, 1.0 - abs(abs(q) - 2.0));
        float wX = max(0.0, 1.0 - abs(q - _XSign));
        float wRX = max(0.0, 1.0 - abs(q + _XSign));
        if (hQPass > 0.5) {
            float top = max(max(wMain, wR), max(wX, wRX));
            wMain = step(top, wMain);
            wR = step(top, wR);
            wX = step(top, wX);
            wRX = step(top, wRX);
        }
        c = (texture(_Main, st) * wMain + texture(_MainR, st) * wR + texture(_MainX, st) * wX +
             texture(_MainRX, st) * wRX) / (wMain + wR + wX + wRX);
    }
    if (_Coverage > 0.5) {
        if (c.a <= 0.0) discard;
        hc_FragColor = vec4(c.rgb / c.a, c.a);
    } else {
        hc_FragColor = vec4(c.rgb, 1.0);
    }
}
#endif
