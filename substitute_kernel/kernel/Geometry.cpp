// Tessellations, their face records and representation items.
#include "substitute_kernel/kernel/KernelInternal.h"

namespace kx {

void ReleaseFaceRecordContents(KxFaceRecord& face) noexcept {
    face.styleIndices = KxTArray<uint16_t>();
    face.colours = KxTArray<uint8_t>();
    face.triangleCounts = KxTArray<uint32_t>();
}

void ReleaseTessContents(Kx3DTessData& tessellation) noexcept {
    for (KxFaceRecord* face : tessellation.m_faces) {
        face->~KxFaceRecord();
        HostFree(face);
    }
    tessellation.m_faces = KxTArray<KxFaceRecord*>();
    tessellation.m_coordinates = KxTArray<float>();
    tessellation.m_normals = KxTArray<float>();
    tessellation.m_textureCoordinates = KxTArray<float>();
    tessellation.m_indices = KxTArray<uint32_t>();
    tessellation.m_normalsMissing = 0;
}

}  // namespace kx

Kx3DTessData::~Kx3DTessData() {
    kx::ReleaseTessContents(*this);
}

// The caller has already run ConstructManageableBase on the block, and the
// placement construction below runs the base constructor once more; the
// second count is taken back so that the tessellation counts once.
Kx3DTessData* ConstructTessMember(void* block) {
    KX_JOURNAL("ConstructTessMember");
    auto* tessellation = new (kx::RequireBlock(block, "tessellation needs a block")) Kx3DTessData();
    DestroyManageableBase(*tessellation);
    return tessellation;
}

void DestroyTessData(Kx3DTessData& tessellation) noexcept {
    KX_JOURNAL("DestroyTessData");
    kx::ReleaseTessContents(tessellation);
}

// Face records live in host heap blocks of their own, owned by the
// tessellation's face list.
KxFaceRecord& ConstructFaceRecord(Kx3DTessData& tessellation) {
    KX_JOURNAL("ConstructFaceRecord");
    void* block = HostAllocate(sizeof(KxFaceRecord));
    if (block == nullptr) throw std::bad_alloc();
    auto* face = new (block) KxFaceRecord{};
    try {
        tessellation.m_faces.Append(face);
    } catch (...) {
        face->~KxFaceRecord();
        HostFree(face);
        throw;
    }
    return *face;
}

void DestroyFaceRecord(KxFaceRecord& face) noexcept {
    KX_JOURNAL("DestroyFaceRecord");
    kx::ReleaseFaceRecordContents(face);
}

int32_t KxRepresentationItem::SetTessellation(Kx3DTessData* tessellation) {
    KX_JOURNAL("SetTessellation", *this);
    kx::Require(tessellation, "representation item received no tessellation");
    if (kx::Refuse(KxRefusal::kTessellation)) return kKxRefusedStatus;
    m_tessellation = tessellation;
    return KE_NO_PROBLEM;
}

KxRepresentationItem* ConstructRepresentationItem(void* block) {
    KX_JOURNAL("ConstructRepresentationItem");
    return new (kx::RequireBlock(block, "representation item needs a block")) KxRepresentationItem();
}

void SetItemKind(KxRepresentationItem& item, int32_t kind) {
    KX_JOURNAL("SetItemKind", kind);
    item.m_kind = kind;
}
