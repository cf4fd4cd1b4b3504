// Compiled into every test program: the folders of the build and the sources reach the tests
// as environment variables, also when a test program is started by hand.
#include <cstdlib>

namespace {
struct TestEnvironment {
    TestEnvironment() {
        setenv("VDZ_BUILD_DIR", VDZ_TEST_BUILD_DIR, 0);
        setenv("VDZ_SOURCE_DIR", VDZ_TEST_SOURCE_DIR, 0);
    }
} testEnvironment;
}  // namespace
