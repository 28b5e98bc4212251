// Tessellated geometry: the 3D tessellation with its face record, and the
// representation item that carries it in a part definition.
#pragma once

#include <cstdint>

#include "host/KxNamed.h"

KX_HOST_BEGIN

// The one face record of a tessellation.
struct KxFaceRecord {
    KxTArray<uint16_t> styleIndices;
    KxTArray<uint8_t> colours;  // has-alpha byte, then 3 or 4 bytes per corner
    uint16_t faceFlags;
    KxTArray<uint32_t> triangleCounts;
    uint16_t textureSetCount;
    uint16_t further;
};

class KX_KERNEL_API KxBaseTessData : public KxMemoryManageableObject {
public:
    KxTArray<float> m_coordinates;
};

class KX_KERNEL_API Kx3DTessData : public KxBaseTessData {
public:
    ~Kx3DTessData() override;

    KxTArray<float> m_normals;
    uint8_t m_normalsMissing = 0;
    KxTArray<float> m_textureCoordinates;
    KxTArray<uint32_t> m_indices;  // corner tuples
    KxTArray<KxFaceRecord*> m_faces;  // owned
};

// Builds the members of an empty tessellation on a zeroed block whose base
// part is constructed.
KX_KERNEL_API Kx3DTessData* ConstructTessMember(void* block);
KX_KERNEL_API void DestroyTessData(Kx3DTessData& tessellation) noexcept;
// Appends a new, empty face record and returns it.
KX_KERNEL_API KxFaceRecord& ConstructFaceRecord(Kx3DTessData& tessellation);
KX_KERNEL_API void DestroyFaceRecord(KxFaceRecord& face) noexcept;

enum : int32_t { KE_NO_PROBLEM = 0 };

class KX_KERNEL_API KxRepresentationItem : public KxPRCBase {
public:
    // KE_NO_PROBLEM when the item took the tessellation (and its own
    // reference to it).
    virtual int32_t SetTessellation(Kx3DTessData* tessellation);

    int32_t m_kind = 0;
    KxRef<Kx3DTessData> m_tessellation;
};
KX_KERNEL_API KxRepresentationItem* ConstructRepresentationItem(void* block);
KX_KERNEL_API void SetItemKind(KxRepresentationItem& item, int32_t kind);

KX_HOST_END
