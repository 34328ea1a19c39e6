/*
 * Checks a registry's per-type extension slots: findExtension only looks, giving null until the
 * object exists, while extension makes it on the first call and returns that same object
 * afterwards.
 */
#include "platform/scene/TypeRegistry.h"

#include <gtest/gtest.h>

#include <string>

using namespace halocast;

namespace {

struct Service {
    int calls = 0;
};
struct OtherService {
    std::string name;
};

TEST(TypeRegistryExtension, MadeOnceFoundByEveryLookupAndOwnedPerRegistry) {
    TypeRegistry types, others;
    EXPECT_EQ(types.findExtension<Service>(), nullptr);

    Service& made = types.extension<Service>();
    EXPECT_EQ(made.calls, 0);  // value-initialised
    made.calls = 3;
    EXPECT_EQ(&types.extension<Service>(), &made);  // not made again
    EXPECT_EQ(types.findExtension<Service>(), &made);
    EXPECT_EQ(types.findExtension<Service>()->calls, 3);

    // A slot per type, and per registry.
    EXPECT_EQ(types.findExtension<OtherService>(), nullptr);
    types.extension<OtherService>().name = "other";
    EXPECT_EQ(types.findExtension<Service>()->calls, 3);
    EXPECT_EQ(others.findExtension<Service>(), nullptr);
    // Both registries now hold a live Service, so different addresses prove that they are separate
    // objects.
    EXPECT_NE(&others.extension<Service>(), &made);
    EXPECT_EQ(types.findExtension<OtherService>()->name, "other");
}

}  // namespace
