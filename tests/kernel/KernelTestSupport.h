// Shared pieces of the substitute kernel's tests: a fixture that checks that
// a test gives back every host object, heap block and byte it took, and builders
// that make host objects the way the plug-in does (a zeroed host block, then
// the host's construction).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "host/KxHost.h"
#include "substitute_kernel/KxTestControl.h"
#include "tests/common/LeakCheckedTest.h"

// The journal off and empty at both ends, besides the common base's checks.
class KernelTest : public LeakCheckedTest {
protected:
    void SetUp() override {
        KxEnableJournal(false);
        KxClearJournal();
        LeakCheckedTest::SetUp();
    }
    void TearDown() override {
        KxEnableJournal(false);
        KxClearJournal();
        LeakCheckedTest::TearDown();
    }
};

// Destroys the model file at the end of a scope, also when a test throws.
struct ModelFileGuard {
    KxModelFile* modelFile = nullptr;
    ~ModelFileGuard() { DestroyModelFile(modelFile); }
};

// A zero-filled host block of T's size; a refused allocation throws as the
// plug-in's own helpers do.
template <class T>
void* ZeroedBlock() {
    void* block = HostAllocate(sizeof(T));
    if (block == nullptr) throw std::bad_alloc();
    std::memset(block, 0, sizeof(T));
    return block;
}

// Runs a host construction on the block, giving the block back if it throws.
template <class T, class Construct>
KxRef<T> BuildOnBlock(Construct construct) {
    void* block = ZeroedBlock<T>();
    try {
        return KxRef<T>(construct(block));
    } catch (...) {
        HostFree(block);
        throw;
    }
}

inline KxRef<KxProductOccurrence> NewTestOccurrence(const char16_t* name) {
    KxRef<KxProductInformation> info =
        BuildOnBlock<KxProductInformation>([](void* block) { return ConstructProductInformation(block); });
    KxRef<KxProductOccurrence> occurrence = BuildOnBlock<KxProductOccurrence>(
        [&](void* block) { return ConstructOccurrence(block, info.Get(), 0, 0); });
    occurrence->SetName(SharedWideString::FromWide(name));
    EnsureGraphicsRecord(*occurrence);
    return occurrence;
}

// A tessellation with one face record and the given coordinates; its base
// part is constructed first, as the plug-in does before ConstructTessMember.
inline KxRef<Kx3DTessData> NewTestTessellation(std::initializer_list<float> coordinates) {
    KxRef<Kx3DTessData> tessellation = BuildOnBlock<Kx3DTessData>([](void* block) {
        ConstructManageableBase(*static_cast<KxMemoryManageableObject*>(block));
        return ConstructTessMember(block);
    });
    for (float coordinate : coordinates) tessellation->m_coordinates.Append(coordinate);
    KxFaceRecord& face = ConstructFaceRecord(*tessellation);
    face.further = 1;
    face.styleIndices.Append(uint16_t{0});
    face.triangleCounts.Append(1u);
    return tessellation;
}

inline KxRef<KxRepresentationItem> NewTestItem(Kx3DTessData* tessellation) {
    KxRef<KxRepresentationItem> item =
        BuildOnBlock<KxRepresentationItem>([](void* block) { return ConstructRepresentationItem(block); });
    SetItemKind(*item, 1000030);
    if (item->SetTessellation(tessellation) != KE_NO_PROBLEM) return {};
    EnsureGraphicsRecord(*item).styleIndex = 0;
    return item;
}

// A view whose display parameters hold the camera.
inline KxRef<KxView> NewTestView(const char16_t* name, KxCamera* camera) {
    KxRef<KxView> view = BuildOnBlock<KxView>([](void* block) { return new (block) KxView(); });
    view->SetName(SharedWideString::FromWide(name));
    auto* parameters = new KxSceneDisplayParameters();
    parameters->m_camera = camera;
    view->m_parameters.Take(parameters);
    return view;
}

inline KxRef<KxCamera> NewTestCamera() {
    return BuildOnBlock<KxCamera>([](void* block) {
        return NewCamera(block, KxPoint{1, 2, 3}, KxPoint{1, 2, 2}, KxPoint{0, 1, 0}, 1.2, 0.8, 1.5, 0.01,
                         12345.0, 0.0, false, false);
    });
}

// An attribute with a title and the given reals, built on the stack as the
// plug-in builds its local records.
struct LocalAttribute {
    KxModellerAttribute attribute;
    LocalAttribute(const char* title, std::initializer_list<double> reals) {
        SetAttributeTitle(attribute, SharedWideString::FromWide(std::u16string(title, title + std::strlen(title)).c_str()));
        for (double real : reals) AppendRealValue(attribute, real, 0);
    }
    ~LocalAttribute() { DestroyModellerAttribute(attribute); }
};

// What BuildSampleRead made, for the checks that follow it.
struct SampleRead {
    KxProductOccurrence* scene = nullptr;
    KxProductOccurrence* mesh = nullptr;
    KxCamera* camera = nullptr;
};

// A read in miniature: a scene with two nodes sharing one mesh occurrence
// (part definition, two items with tessellations), a location, views on one
// camera, a material with attributes, a texture chain over a picture and a
// texture definition, and a style. Every local reference is dropped on the
// way out, so afterwards only the model file and the graphics tables hold
// anything. Throws what the host throws (a refused allocation: bad_alloc).
SampleRead BuildSampleRead(KxModelFile& modelFile);
