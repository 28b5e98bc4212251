// The dlopen harness in-process: what it records, and that it gives back
// every host object before it unloads the module.
#include <gtest/gtest.h>

#include "cli/PluginHost.h"
#include "tests/common/LeakCheckedTest.h"
#include "tests/cli/CliRun.h"

namespace {

TEST(PluginHost, ImportRecordsMessagesProgressAndModel) {
    PluginHost host;
    ASSERT_TRUE(host.Load(PluginHost::DefaultModulePath())) << host.LoadError();
    std::vector<std::string> seen;
    host.onMessage = [&](const HostMessage& message) { seen.push_back(message.Utf8()); };
    ImportResult result = host.Import(SamplePath("robot-arm.glb"));
    EXPECT_EQ(result.fastCheck, 0);
    EXPECT_EQ(result.fastCheckStatus, 0);
    EXPECT_EQ(result.loadFile, 0);
    EXPECT_TRUE(result.Loaded());
    EXPECT_FALSE(result.readErrors);
    ASSERT_NE(host.Model(), nullptr);
    EXPECT_EQ(host.Model()->m_roots.Size(), 2u);
    ASSERT_FALSE(host.Messages().empty());
    EXPECT_EQ(host.Messages()[0].kind, HostMessage::kInfo);
    EXPECT_EQ(host.Messages()[0].Utf8(), "\n\nglTF file statistics:");
    EXPECT_EQ(seen.size(), host.Messages().size());
    ASSERT_FALSE(host.Progress().empty());
    EXPECT_EQ(host.Progress().back().kind, HostProgress::kEnd);
}

// Two imports with one host, then the host's end: every host object made for
// either model is gone.
TEST(PluginHost, GivesBackEveryHostObject) {
    const HostCounts before = HostCounts::Now();
    {
        PluginHost host;
        ASSERT_TRUE(host.Load(PluginHost::DefaultModulePath())) << host.LoadError();
        EXPECT_TRUE(host.Import(SamplePath("robot-arm.gltf")).Loaded());
        EXPECT_GT(KxLiveObjectCount(), before.objects);
        EXPECT_TRUE(host.Import(SamplePath("robot-arm.glb")).Loaded());
    }
    EXPECT_EQ(HostCounts::Now(), before);
}

TEST(PluginHost, LoadFailuresSayWhy) {
    PluginHost host;
    EXPECT_FALSE(host.Load("/nonexistent/liborvel30.so"));
    EXPECT_FALSE(host.IsLoaded());
    EXPECT_NE(host.LoadError().find("/nonexistent/liborvel30.so"), std::string::npos) << host.LoadError();

    EXPECT_FALSE(host.Load(ORVEL_KXGEOM_LIBRARY));
    EXPECT_NE(host.LoadError().find("no entry point OrvelLoadFunctions"), std::string::npos) << host.LoadError();

    // The callback table has no user data: one loaded host at a time.
    ASSERT_TRUE(host.Load(PluginHost::DefaultModulePath())) << host.LoadError();
    PluginHost second;
    EXPECT_FALSE(second.Load(PluginHost::DefaultModulePath()));
    EXPECT_NE(second.LoadError().find("another plug-in host"), std::string::npos);
}

}  // namespace
