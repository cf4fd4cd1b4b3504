// Only the front end links Qt: the plug-in and the platform libraries must load in a host that
// has no Qt at all.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/TestSupport.h"

namespace {

TEST(QtLinkage, PluginAndPlatformLibrariesNeedNoQt) {
    namespace fs = std::filesystem;
    std::vector<fs::path> objects = {vdz::test::buildDir() / "VuruzoDoz.plugin/Contents/Linux/VuruzoDoz"};
    for (const auto &entry : fs::directory_iterator(vdz::test::buildDir() / "lib"))
        if (entry.path().extension() == ".so") objects.push_back(entry.path());
    ASSERT_GT(objects.size(), 1u);
    for (const auto &object : objects) {
        SCOPED_TRACE(object.string());
        ASSERT_TRUE(fs::exists(object));
        auto result = vdz::test::run({"readelf", "-d", object.string()});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.out.find("(NEEDED)"), std::string::npos);
        EXPECT_EQ(result.out.find("libQt6"), std::string::npos) << result.out;
    }
}

}  // namespace
