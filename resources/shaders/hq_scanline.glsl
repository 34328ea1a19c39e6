// The scanline pass of the high-quality readback: one pass of the turned rig, composited
// into the accumulation texture so that, after the last pass, every column of each eye
// comes from the pass whose side face looks along that column's heading.
//
// Drawn by "CameraHQ" on the unwrap template's HQ plane. The plane fills whatever target
// it is drawn into (its corners are placed at the target's corners), so its size and the
// camera's projection do not matter; its texture coordinates say which longitudes the
// panorama covers: u 0..1 is the full turn, 0.25..0.75 the front half. The accumulation
// texture has the layout of the finished panorama: left eye (the R face set) in the upper
// half (top/bottom) or on the left (side by side).
//
// Inputs (global shader values, set by the readback before each pass):
//   _Main         this pass's panorama: top/bottom with "QuadR" in the lower half, side by
//                 side with "QuadR" on the left; both eyes unwrapped from the turned rig
//   hQSteps       number of passes S
//   hQStep        S - i in pass i (S + 1: the pass of the unturned rig that a 180-degree
//                 panorama takes first)
//   sbs           1 top/bottom, 2 side by side
//   scanlineSoft  width of the blend between neighbouring passes, as a fraction of their
//                 spacing: 0 a hard edge halfway, 1 a smooth blend over the whole spacing
//   hQCoverage    1: write the pass's alpha (its coverage, useAlpha) as the colour, into a
//                 second accumulation texture that the readback turns into the
//                 panorama's alpha; the weights and the blending are the same
//
// Geometry of a pass, in turns (1 = 360 degrees) of longitude, D = 1 / (4 S): pass i has
// turned the rig by a = (i + 1) D and shifted the eye quads right by x = i quad units / (4 S)
// (x = 0 for the unturned pass), a quad unit being the image's width (C turns: 1 or 0.5).
// World longitude lam therefore sits at image fraction f = (lam - a) / C + 0.5 + x. The
// side faces see along the rig's headings k / 4, so the exact columns (eye offset
// perpendicular to the heading) of all passes lie at every multiple j D of D: heading j
// belongs to pass (j - 1) mod S. A column takes the passes of its two neighbouring
// headings, weighted by how close it is; a pass whose image does not hold the column (a
// 180-degree panorama's rig has no Back face, and the shift moves part of the image out)
// gives its weight to the other.
//
// Compositing: the accumulation is never cleared and blending is src * a + dst * (1 - a).
// The first pass drawn writes every pixel opaque (the unturned pass at 180 degrees, pass
// 0 at 360, whose image holds the whole panorama), so nothing of a texture's earlier use
// survives. A later pass of the column writes with alpha w / W, w its weight and W the
// weight of the passes drawn so far with it, which leaves each pass its weight.
#include "builtins.glsl"

#ifdef VERTEX
in vec3 hc_Position;
in vec2 hc_TexCoord;
flat out float vCover;

void main() {
    // The plane's u runs symmetrically about 0.5 across its width 1: a corner's offset
    // from 0.5 over its x is the panorama's coverage in turns.
    vCover = (hc_TexCoord.x - 0.5) / hc_Position.x;
    gl_Position = vec4(hc_Position.xy * 2.0, 0.0, 1.0);
}
#endif

#ifdef FRAGMENT
flat in float vCover;
out vec4 hc_FragColor;

uniform sampler2D _Main;
uniform float hQSteps = 1.0;
uniform float hQStep = 1.0;
uniform float sbs = 1.0;
uniform float scanlineSoft = 1.0;
uniform float hQCoverage = 0.0;

float S;
float D;
float C;
int eyeWidth;
int eyeColumn0;  // first column of this eye in _Main
int sourceRow;   // row of _Main that holds this fragment's row

// Pass p's rig turn and quad shift, in turns and image fractions.
float turnOf(int p) { return float(p + 1) * D; }
float shiftOf(int p) { return float(max(p, 0)) * D; }

// Image fraction of world longitude `lam` in pass p's image, and how much that image holds
// it: 1 inside, 0 outside, and at 180 degrees a ramp `edge` wide inside the image's edges,
// so that a pass fades in where it begins instead of cutting in. A full turn wraps.
float fractionIn(int p, float lam, float edge, out float held) {
    float f = (lam - turnOf(p)) / C + 0.5 + shiftOf(p);
    if (C > 0.75) {
        held = 1.0;
        return fract(f);
    }
    if (f < 0.0 || f > 1.0)
        held = 0.0;
    else if (edge <= 0.0)
        held = 1.0;
    else
        held = smoothstep(0.0, edge, f) * (1.0 - smoothstep(1.0 - edge, 1.0, f));
    return f;
}

// The pass that owns heading j (its side face looks along j D).
int ownerOf(float j) {
    // At 180 degrees the heading at the left edge would be a Back face: the unturned pass
    // sees it with its Left face.
    if (C < 0.75 && j <= -S + 0.5) return -1;
    return int(mod(j - 1.0, S) + 0.5);
}

// This fragment's row of pass p's image at fraction f, interpolated between the two
// nearest columns (wrapping around a full turn, clamped at the edges of a half one).
vec4 sampleAt(float f) {
    float x = f * float(eyeWidth) - 0.5;
    float x0 = floor(x);
    float t = x - x0;
    int a = int(x0), b = a + 1;
    if (C > 0.75) {
        a = (a % eyeWidth + eyeWidth) % eyeWidth;
        b = (b % eyeWidth + eyeWidth) % eyeWidth;
    } else {
        a = clamp(a, 0, eyeWidth - 1);
        b = clamp(b, 0, eyeWidth - 1);
    }
    vec4 ca = texelFetch(_Main, ivec2(eyeColumn0 + a, sourceRow), 0);
    vec4 cb = texelFetch(_Main, ivec2(eyeColumn0 + b, sourceRow), 0);
    return mix(ca, cb, t);
}

void main() {
    S = max(hQSteps, 1.0);
    D = 0.25 / S;
    C = vCover > 0.75 ? 1.0 : 0.5;
    int current = int(floor(S - hQStep + 0.5));
    int basePass = C > 0.75 ? 0 : -1;

    // Where this fragment lies in the finished layout, and the row it reads from _Main,
    // whose top/bottom halves are the other way round.
    ivec2 px = ivec2(gl_FragCoord.xy);
    ivec2 size = ivec2(hc_ScreenSize.xy + 0.5);
    int eyeColumn;
    if (sbs > 1.5) {
        eyeWidth = size.x / 2;
        if (px.x >= 2 * eyeWidth) {
            hc_FragColor = vec4(0.0, 0.0, 0.0, 1.0);  // the column an odd width leaves over
            return;
        }
        bool right = px.x >= eyeWidth;
        eyeColumn0 = right ? eyeWidth : 0;
        eyeColumn = px.x - eyeColumn0;
        sourceRow = px.y;
    } else {
        eyeWidth = size.x;
        int h = size.y / 2;
        if (px.y >= 2 * h) {
            hc_FragColor = vec4(0.0, 0.0, 0.0, 1.0);  // the row an odd height leaves over
            return;
        }
        eyeColumn0 = 0;
        eyeColumn = px.x;
        sourceRow = px.y >= h ? px.y - h : px.y + h;
    }

    // World longitude of the column, in turns from the capture's forward.
    float lam = ((float(eyeColumn) + 0.5) / float(eyeWidth) - 0.5) * C;

    // The two neighbouring headings and their weights.
    float t = lam / D;
    float j0 = floor(t);
    float u = t - j0;
    float soft = clamp(scanlineSoft, 0.0, 1.0);
    float w1 = soft > 1e-4 ? smoothstep(0.5 - 0.5 * soft, 0.5 + 0.5 * soft, u) : step(0.5, u);
    float w0 = 1.0 - w1;
    int p0 = ownerOf(j0), p1 = ownerOf(j0 + 1.0);
    // Where a neighbour's image does not hold the column, the other takes its weight; where
    // neither holds it enough, the first pass (which holds every column) takes the rest.
    float edge = 0.5 * soft * D / C;
    float held0, held1, held;
    fractionIn(p0, lam, edge, held0);
    fractionIn(p1, lam, edge, held1);
    w0 *= held0;
    w1 *= held1;
    float total = w0 + w1;
    float covered = max(total, 0.5);
    w0 /= covered;
    w1 /= covered;
    float wBase = 1.0 - w0 - w1;

    // Passes draw in order, each over the ones before: with weight w and the weights drawn
    // so far (its own included) W, a pass's alpha w / W leaves every pass its weight.
    float mine = (p0 == current ? w0 : 0.0) + (p1 == current ? w1 : 0.0) + (basePass == current ? wBase : 0.0);
    float f = fractionIn(current, lam, edge, held);
    if (current != basePass && (mine <= 0.0 || held <= 0.0)) discard;
    float drawn = wBase + (p0 <= current ? w0 : 0.0) + (p1 <= current ? w1 : 0.0);
    vec4 c = sampleAt(f);
    hc_FragColor = vec4(hQCoverage > 0.5 ? vec3(c.a) : c.rgb, current == basePass ? 1.0 : mine / drawn);
}
#endif
