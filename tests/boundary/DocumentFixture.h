// A test base for everything that goes through the document cache: the
// cache starts and ends empty, and files go to a scratch folder of its own.
#pragma once

#include "boundary/DocumentCache.h"
#include "tests/boundary/GltfFixtures.h"

class HeldDocumentTest : public HostObjectTest {
protected:
    void SetUp() override {
        HostObjectTest::SetUp();
        ReleaseDocument();
    }
    void TearDown() override {
        ReleaseDocument();
        HostObjectTest::TearDown();
    }
    ScratchFolder m_folder;
};
