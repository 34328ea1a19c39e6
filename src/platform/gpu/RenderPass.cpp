/*
 * Turns a view's description into GL work for the passes: fractional rectangles become pixels,
 * projection settings a matrix and a draw item one draw call. bindViewTarget flips its switches
 * through GlState, which lets PassContext::end() bring them back to rest. drawSubMesh and
 * setMatrix act on whichever program the caller has in use.
 */
#include "platform/gpu/RenderPass.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "platform/gpu/Display.h"
#include "platform/gpu/GlCommon.h"
#include "platform/gpu/Mesh.h"
#include "platform/gpu/RenderTexture.h"
#include "platform/gpu/RenderView.h"

namespace halocast {

RenderTexture& PassContext::targetOf(RenderTexture* target) { return target ? *target : context.display().target(); }

// With no vertex array bound, a later element buffer binding cannot alter a mesh's.
void PassContext::end() {
    glBindVertexArray(0);
    state.rest();
}

// Rounds the two edges and subtracts, instead of rounding the size, so neighbouring rectangles
// meet without a gap or overlap. On a width of 101, the left half runs from 0 to lround(50.5) = 51
// and the right half from 51 to 101, giving widths 51 and 50.
PixelViewport pixelsOf(const Rect& r, int width, int height) {
    const int x0 = std::clamp(int(std::lround(r.x * float(width))), 0, width);
    const int y0 = std::clamp(int(std::lround(r.y * float(height))), 0, height);
    const int x1 = std::clamp(int(std::lround((r.x + r.width) * float(width))), 0, width);
    const int y1 = std::clamp(int(std::lround((r.y + r.height) * float(height))), 0, height);
    return {x0, y0, x1 - x0, y1 - y0};
}

void setMatrix(int location, const glm::mat4& m) {
    if (location >= 0) glUniformMatrix4fv(location, 1, GL_FALSE, glm::value_ptr(m));
}

void bindViewTarget(GlState& state, std::uint32_t framebuffer, const PixelViewport& vp, const PixelViewport& sc) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(vp.x, vp.y, vp.w, vp.h);
    // The scissor also limits glClear, which the viewport does not.
    state.setScissorTest(true);
    glScissor(sc.x, sc.y, sc.w, sc.h);
    state.setFramebufferSrgb(true);
    state.setBlend(false);
}

void drawSubMesh(const DrawItem& item) {
    glBindVertexArray(item.mesh->vertexArray());
    const SubMesh range = item.mesh->subMesh(item.subMesh);
    // Lines and points are one pixel wide, GL's defaults.
    const GLenum mode = range.topology == Topology::Lines    ? GL_LINES
                        : range.topology == Topology::Points ? GL_POINTS
                                                             : GL_TRIANGLES;
    // For an indexed draw GL takes a byte offset into the element buffer: first = 6 becomes 24.
    if (item.mesh->isIndexed())
        glDrawElements(mode, GLsizei(range.count), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(std::uintptr_t(range.first) * sizeof(std::uint32_t)));
    else
        glDrawArrays(mode, GLint(range.first), GLsizei(range.count));
}

glm::mat4 projectionOf(const RenderView& view, GpuContext& context) {
    const RenderTexture& target = view.target ? *view.target : context.display().target();
    // At least one pixel each way, so an empty viewport cannot make the aspect divide by zero.
    const float w = std::max(1.f, view.viewport.width * float(target.width()));
    const float h = std::max(1.f, view.viewport.height * float(target.height()));
    const Projection& p = view.projection;
    const float aspect = p.aspect > 0 ? p.aspect : w / h;
    const bool zo = context.hasClipControl();
    if (p.orthographic) {
        // Size 5 with aspect 2 spans -10..10 across and -5..5 up.
        const float s = p.orthographicSize;
        return zo ? glm::orthoLH_ZO(-s * aspect, s * aspect, -s, s, p.nearPlane, p.farPlane)
                  : glm::orthoLH_NO(-s * aspect, s * aspect, -s, s, p.nearPlane, p.farPlane);
    }
    const float fov = glm::radians(p.fieldOfView);
    return zo ? glm::perspectiveLH_ZO(fov, aspect, p.nearPlane, p.farPlane)
              : glm::perspectiveLH_NO(fov, aspect, p.nearPlane, p.farPlane);
}

}  // namespace halocast
