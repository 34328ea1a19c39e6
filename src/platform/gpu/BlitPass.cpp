/*
 * Draws a quad over a whole render target with a shader that can sample the source texture. The
 * constructor prepares a quad already in clip space, which is why blit sets the matrices to
 * identity. The GL state is set between pass_.begin and pass_.end, and errors are checked after
 * that.
 */
#include "platform/gpu/BlitPass.h"

#include <glm/gtc/type_ptr.hpp>
#include <glm/mat3x3.hpp>

#include "platform/gpu/GlCommon.h"
#include "platform/gpu/Material.h"
#include "platform/gpu/Mesh.h"
#include "platform/gpu/RenderPass.h"
#include "platform/gpu/RenderTexture.h"
#include "platform/gpu/Shader.h"
#include "platform/gpu/ShaderBindings.h"

namespace halocast {

BlitPass::BlitPass(PassContext& pass) : pass_(pass), clipQuad_(Mesh::makeQuad()) {
    std::vector<glm::vec3> clip = clipQuad_->positions();
    // Doubling takes corners at -0.5 and 0.5 to -1 and 1, the full clip range.
    for (auto& p : clip) p *= 2.f;
    clipQuad_->setPositions(std::move(clip));
}

BlitPass::~BlitPass() = default;

void BlitPass::blit(Texture& source, RenderTexture* destination, Material* material) {
    pass_.begin();
    RenderTexture& target = pass_.targetOf(destination);
    // A material without a shader gets the built-in one, yet its blend mode and values still apply
    // below.
    std::shared_ptr<Shader> shader = material && material->shader() ? material->shader() : pass_.shaders.get("blit");
    ShaderState& state = pass_.bindings.stateOf(shader);
    // The source must be ready before the target is bound: a lazily created render
    // texture binds its own framebuffer while it is made.
    source.bindableTexture();
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
    glViewport(0, 0, target.width(), target.height());
    GlState& gl = pass_.state;
    gl.setScissorTest(false);
    gl.setFramebufferSrgb(true);
    gl.setDepth(false, false);
    gl.setCull(FaceCull::Off);
    gl.setBlend(material && material->blendMode() == BlendMode::AlphaBlend);
    glUseProgram(shader->program());
    const glm::mat4 identity(1.f);
    for (int loc : {state.objectToWorld, state.worldToView, state.viewToClip, state.worldToClip, state.objectToClip})
        setMatrix(loc, identity);
    // A location below 0 means that the shader has no such uniform.
    if (state.normalMatrix >= 0) glUniformMatrix3fv(state.normalMatrix, 1, GL_FALSE, glm::value_ptr(glm::mat3(1.f)));
    // The last two components are the size of one texel: a target 512 wide gives 1/512 in z.
    if (state.screenSize >= 0)
        glUniform4f(state.screenSize, float(target.width()), float(target.height()), 1.f / float(target.width()),
                    1.f / float(target.height()));
    // No light belongs to a blit; without this a lit shader would keep the count from its last
    // draw.
    if (state.lightCount >= 0) glUniform1i(state.lightCount, 0);
    state.viewSerial = 0;
    // A non-owning pointer to the source, for the _MainTex override.
    const ShaderValue override = std::shared_ptr<Texture>(std::shared_ptr<Texture>(), &source);
    // Binding needs a material even for a plain blit; this one carries only the shader and lives
    // until the call ends.
    Material plain(shader);
    pass_.bindings.bindMaterial(state, material ? *material : plain, &override);
    glBindVertexArray(clipQuad_->vertexArray());
    glDrawElements(GL_TRIANGLES, GLsizei(clipQuad_->indices().size()), GL_UNSIGNED_INT, nullptr);
    pass_.end();
    gl::check("Renderer::blit");
}

}  // namespace halocast
