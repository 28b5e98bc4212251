// Tests that prove nothing leaked: what the substitute host kernel holds
// alive, taken before a test (or one case of a table) and compared after
// it. A leaked host object or heap block, or one released twice, shows as
// a difference.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "host/KxHost.h"
#include "substitute_kernel/KxTestControl.h"

// Live host objects, live host heap blocks and host heap bytes in use.
struct HostCounts {
    int64_t objects = 0;
    int64_t blocks = 0;
    uint64_t bytes = 0;

    static HostCounts Now() noexcept { return {KxLiveObjectCount(), KxLiveBlockCount(), KxHeapBytesInUse()}; }
    friend bool operator==(const HostCounts&, const HostCounts&) = default;
    friend std::ostream& operator<<(std::ostream& out, const HostCounts& counts) {
        return out << counts.objects << " objects, " << counts.blocks << " blocks, " << counts.bytes << " bytes";
    }
};

// Empties the host's global graphics tables, storage and all. What a
// translation puts there lives beyond it, as it would in a host session; a
// test that translates without a model file (which would empty them when
// destroyed) starts and ends with empty tables.
inline void ClearGraphicsTables() {
    if (g_kxGlobalGraphicsData == nullptr) return;
    g_kxGlobalGraphicsData->materials = {};
    g_kxGlobalGraphicsData->pictures = {};
    g_kxGlobalGraphicsData->textureDefinitions = {};
    g_kxGlobalGraphicsData->styles = {};
}

// The base of every test that makes host objects: no fault injected at the
// start or the end, and at the end the host holds what it held at the
// start. A fixture that keeps host objects of its own (a context, graphics
// table entries) releases them in its TearDown before calling this one's.
class LeakCheckedTest : public ::testing::Test {
protected:
    void SetUp() override {
        KxClearFaults();
        m_atStart = HostCounts::Now();
    }
    void TearDown() override {
        KxClearFaults();
        EXPECT_EQ(HostCounts::Now(), m_atStart) << "host objects or blocks leaked or released twice";
    }

    HostCounts m_atStart;
};
