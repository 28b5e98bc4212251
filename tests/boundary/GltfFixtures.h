// Fixtures shared by the boundary and product tests: the shared builders,
// the scratch folder, and a test base that records the messages and checks
// that every host object a test made is gone when it ends.
#pragma once

#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/common/GltfBuilders.h"
#include "tests/common/GltfModels.h"
#include "tests/common/LeakCheckedTest.h"
#include "tests/common/RecordingCallbacks.h"
#include "tests/common/ScratchFolder.h"
#include "tests/common/TestPlatform.h"

// Installs the recording callbacks for a test that checks that it leaves
// no host object behind.
class HostObjectTest : public LeakCheckedTest {
protected:
    RecordingCallbacks m_recorder;
};
