/*
 * Keeps a copy of the fixed-function state last sent to GL and issues calls only where a wanted
 * value differs from it. The setters pass through changes(), which updates the copy and tells them
 * whether to call GL; the polygon offset's two floats are compared separately. The copy only
 * mirrors these setters, so a GL call made elsewhere leaves it stale until forget().
 */
#include "platform/gpu/GlState.h"

#include "platform/gpu/GlCommon.h"

namespace halocast {

namespace {
// Sets `cached` to `value`; true when it changed (or was unknown) and GL must hear of it.
bool changes(int& cached, int value) {
    // Values passed in are bools or enum positions, 0 or more, so the unknown mark -1 equals none
    // of them.
    if (cached == value) return false;
    cached = value;
    return true;
}

void toggle(GLenum capability, bool on) {
    if (on)
        glEnable(capability);
    else
        glDisable(capability);
}
}  // namespace

void GlState::setCull(FaceCull cull) {
    if (!changes(cull_, int(cull))) return;
    toggle(GL_CULL_FACE, cull != FaceCull::Off);
    if (cull != FaceCull::Off) glCullFace(cull == FaceCull::Back ? GL_BACK : GL_FRONT);
}

void GlState::setFrontClockwise(bool clockwise) {
    if (changes(frontClockwise_, clockwise)) glFrontFace(clockwise ? GL_CW : GL_CCW);
}

void GlState::setBlend(bool on) {
    if (!changes(blend_, on)) return;
    toggle(GL_BLEND, on);
    // Alpha has its own factors so coverage adds up: source 0.5 over target 0.5 gives 0.5 + 0.5 *
    // 0.5 = 0.75.
    if (on) glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

void GlState::setDepth(bool test, bool write) {
    if (changes(depthTest_, test)) {
        toggle(GL_DEPTH_TEST, test);
        if (test) glDepthFunc(GL_LEQUAL);
    }
    setDepthWrite(write);
}

void GlState::setDepthWrite(bool write) {
    if (changes(depthWrite_, write)) glDepthMask(write ? GL_TRUE : GL_FALSE);
}

void GlState::setScissorTest(bool on) {
    if (changes(scissor_, on)) toggle(GL_SCISSOR_TEST, on);
}

void GlState::setFramebufferSrgb(bool on) {
    if (changes(srgb_, on)) toggle(GL_FRAMEBUFFER_SRGB, on);
}

void GlState::setPolygonOffset(bool on, float factor, float units) {
    if (changes(polygonOffset_, on)) toggle(GL_POLYGON_OFFSET_FILL, on);
    // While the offset is off, new numbers are ignored. offsetKnown_ makes a first 0, 0 reach GL
    // although the cached floats already hold zeros.
    if (on && (!offsetKnown_ || factor != offsetFactor_ || units != offsetUnits_)) {
        offsetKnown_ = true;
        offsetFactor_ = factor, offsetUnits_ = units;
        glPolygonOffset(factor, units);
    }
}

void GlState::rest() {
    setScissorTest(false);
    setBlend(false);
    setCull(FaceCull::Off);
    // A depth clear obeys the write mask, so writes stay on.
    setDepth(false, true);
    setPolygonOffset(false);
    setFrontClockwise(true);
}

}  // namespace halocast
