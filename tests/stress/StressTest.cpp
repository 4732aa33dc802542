// The plug-in bundle under the strictest host: the validator's stress phases (parameters and
// programs changed from another thread while rendering, random states restored, every
// parameter fuzzed at many sample rates and block sizes, the view opened and closed while
// rendering), each reported with its own verdict. Run under ThreadSanitizer in CI.
#include "host/PluginBundle.h"
#include "host/Validator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quillfen::host::ValidationResult;

TEST(Stress, EveryStressPhasePasses) {
    std::string error;
    auto bundle = quillfen::host::PluginBundle::load(QUILLFEN_TEST_BUNDLE, error);
    ASSERT_TRUE(bundle) << error;
    std::vector<ValidationResult> results;
    const bool passed = quillfen::host::stressBundle(
        *bundle, [&](const ValidationResult& result) { results.push_back(result); });
    EXPECT_EQ(results.size(), 4u);
    for (const ValidationResult& result : results)
        EXPECT_TRUE(result.passed) << result.phase << ": " << result.detail;
    EXPECT_TRUE(passed);
}

} // namespace
