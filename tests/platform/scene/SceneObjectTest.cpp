/*
 * Exercises the scene tree: lookup by path and by name, the layer range, handle lifetime,
 * re-parenting and deep copies. Each test builds its own TestEngine, so objects do not carry over
 * from one test to the next. Destruction is deferred to the end of a frame, so the handle test has
 * to step the engine before its handles read empty.
 */
#include "platform/scene/SceneObject.h"

#include "platform/scene/Camera.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

using namespace halocast;

namespace {

// Holds one field of each kind a copy has to treat: an object handle, a component handle and a
// plain value. The default 7 differs from the 42 set in the copy test, so a field that was not
// copied would show.
struct Linker : Component {
    Handle<SceneObject> target;
    Handle<Camera> camera;
    int value = 7;
    static void registerType(TypeBuilder<Linker>& t) {
        t.field("target", &Linker::target).field("camera", &Linker::camera, "Camera").field("value", &Linker::value);
    }
};

TEST(SceneObject, FindByPathAndByName) {
    test::TestEngine e;
    SceneObject& rig = e->createObject("Rig");
    SceneObject& left = e->createObject("Left", &rig);
    SceneObject& cam = e->createObject("Main Camera/Eye", &left);  // a name holding a slash
    e->createObject("Left");                                       // a second root of that name
    EXPECT_EQ(rig.find("Left"), &left);
    // Splitting at every slash would look for a child "Main Camera" under Left, and there is none;
    // the lookup has to match "Main Camera/Eye" as one name.
    EXPECT_EQ(rig.find("Left/Main Camera/Eye"), &cam);
    EXPECT_EQ(e->scene().find("Rig/Left/Main Camera/Eye"), &cam);
    EXPECT_EQ(rig.find("Right"), nullptr);
    EXPECT_EQ(rig.find(""), nullptr);
    EXPECT_EQ(e->scene().findByName("Main Camera/Eye"), &cam);
    EXPECT_EQ(e->scene().findByName("Left"), &left);  // depth first from the first root
    EXPECT_EQ(cam.path(), "Rig/Left/Main Camera/Eye");
}

TEST(SceneObject, LayerIsZeroToThirtyOne) {
    test::TestEngine e;
    SceneObject& o = e->createObject("O");
    o.setLayer(31);
    EXPECT_EQ(o.layer(), 31);
    EXPECT_THROW(o.setLayer(32), std::out_of_range);
    EXPECT_THROW(o.setLayer(-1), std::out_of_range);
}

TEST(SceneObject, HandlesReadEmptyOnceTheTargetIsRemovedAtEndOfFrame) {
    test::TestEngine e;
    SceneObject& o = e->createObject("Doomed");
    e->createObject("Child", &o);
    Handle<SceneObject> h = o.handle();
    // Taken before the destroy, which names only the parent: this handle shows that the children
    // go with it.
    Handle<SceneObject> child = o.find("Child")->handle();
    e->destroy(&o);
    EXPECT_TRUE(h);  // still there until the end of the frame
    e.frames(1);
    EXPECT_FALSE(h);
    EXPECT_FALSE(child);
    EXPECT_EQ(h.get(), nullptr);
    EXPECT_THROW(h->name(), NullReference);
    e->destroy(h);  // destroying an empty handle does nothing
    e.frames(1);
    EXPECT_TRUE(e.errors().empty());
}

TEST(SceneObject, ReparentingUnderOwnDescendantIsRefused) {
    test::TestEngine e;
    SceneObject& a = e->createObject("A");
    SceneObject& b = e->createObject("B", &a);
    // B is already A's child, so accepting this would close a loop, A under B under A. The throw
    // must also leave the old link in place.
    EXPECT_THROW(a.setParent(&b), std::invalid_argument);
    EXPECT_EQ(b.parent(), &a);
}

TEST(SceneObject, InstantiateDeepCopiesAndRemapsInnerReferences) {
    test::TestEngine e;
    e->types().add<Linker>("Linker");
    auto tmpl = e->createDetached("Template");
    auto inner = e->createDetached("Inner");
    auto& cam = inner->addComponent<Camera>();
    cam.fieldOfView = 100;
    tmpl->addChild(inner);
    tmpl->setLayer(11);
    tmpl->transform().setLocalPosition({1, 2, 3});
    SceneObject& outside = e->createObject("Outside");
    auto& link = tmpl->addComponent<Linker>();
    link.target = outside.handle();  // outside the template: kept
    link.camera = inner->componentHandle<Camera>();
    link.value = 42;

    SceneObject& copy = e->instantiate(*tmpl);
    // A second copy of the same template must get an Inner of its own, not share the first copy's.
    SceneObject& copy2 = e->instantiate(*tmpl);
    auto* l = copy.getComponent<Linker>();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->value, 42);
    EXPECT_EQ(l->target.get(), &outside);
    ASSERT_TRUE(l->camera);
    EXPECT_EQ(&l->camera->object(), copy.find("Inner"));  // remapped into the copy
    EXPECT_NE(&l->camera->object(), inner.get());
    EXPECT_FLOAT_EQ(l->camera->fieldOfView, 100);
    EXPECT_EQ(copy.layer(), 11);
    EXPECT_EQ(copy.transform().localPosition(), Vec3(1, 2, 3));
    EXPECT_NE(copy2.find("Inner"), copy.find("Inner"));
    // The template itself is untouched and outside the scene.
    EXPECT_EQ(tmpl->scene(), nullptr);
    // Remapping writes to the copy's handle only; the template's still names its own camera.
    EXPECT_EQ(link.camera.get(), inner->getComponent<Camera>());
}

}  // namespace
