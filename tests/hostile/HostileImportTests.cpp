// The hostile files through the plug-in's entry points, as a host imports
// them: each ends in a reported error and a live process, and every host
// object made on the way is released.
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "cli/PluginHost.h"
#include "substitute_kernel/KxTestControl.h"
#include "tests/hostile/HostileCases.h"

namespace {

std::string ErrorTexts(const PluginHost& host) {
    std::string all;
    for (const HostMessage& message : host.Messages())
        if (message.kind == HostMessage::kError) all += message.Utf8();
    return all;
}

class HostileImport : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileImport, EndsInAReportedErrorWithNothingLeftAlive) {
    const HostileCase& hostile = GetParam();
    TempFolder folder;
    std::string path = hostile.build(folder);
    const int64_t objectsBefore = KxLiveObjectCount();
    const int64_t blocksBefore = KxLiveBlockCount();
    {
        PluginHost host;
        ASSERT_TRUE(host.Load(PluginHost::DefaultModulePath())) << host.LoadError();
        alarm(60);  // a blocking open ends the test here instead of hanging it
        ImportResult result = host.Import(path);
        alarm(0);
        std::string errors = ErrorTexts(host);
        if (hostile.loads) {
            EXPECT_EQ(result.fastCheck, 0) << errors;
            EXPECT_EQ(result.read, 0) << errors;
        } else {
            EXPECT_EQ(result.fastCheck, -1006) << errors;
            EXPECT_EQ(result.read, ImportResult::kNotRun);
        }
        EXPECT_NE(errors.find(hostile.reported), std::string::npos) << errors;
        EXPECT_NE(errors.find(hostile.tinygltfError), std::string::npos) << errors;
        // The textured containers: the refused image reaches the texture
        // translator undecoded, which reports the missing picture.
        if (hostile.loads && path.ends_with(".glb")) {
            EXPECT_NE(errors.find("invalid oImage.component in texture 0: -1"), std::string::npos) << errors;
        }
    }
    EXPECT_EQ(KxLiveObjectCount(), objectsBefore);
    EXPECT_EQ(KxLiveBlockCount(), blocksBefore);
}

INSTANTIATE_TEST_SUITE_P(Guards, HostileImport, testing::ValuesIn(HostileCases()),
                         [](const testing::TestParamInfo<HostileCase>& row) { return row.param.name; });

}  // namespace
