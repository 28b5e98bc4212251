// The graphics tables of the host: materials (generic materials and texture
// applications share one table), pictures, texture definitions and styles.
#pragma once

#include <cstdint>

#include "host/KxNamed.h"
#include "support/IoAndProgress.h"

KX_HOST_BEGIN

class KX_KERNEL_API KxRgbColor : public KxMemoryManageableObject {
public:
    KxRgbColor() noexcept = default;
    KxRgbColor(float r, float g, float b) noexcept : red(r), green(g), blue(b) {}
    KxRgbColor(const KxRgbColor&) = default;
    KxRgbColor& operator=(const KxRgbColor&) = default;
    float red = 0, green = 0, blue = 0;
};
KX_KERNEL_API void DestroyRgbColor(KxRgbColor& colour) noexcept;

// An entry of the material table.
class KX_KERNEL_API KxMaterialEntry : public KxPRCBase {
public:
    enum Kind : int32_t { kGenericMaterial = 1, kTextureApplication = 2 };
    explicit KxMaterialEntry(Kind kind) noexcept : m_kind(kind) {}
    Kind m_kind;
};

class KX_KERNEL_API KxGenericMaterial : public KxMaterialEntry {
public:
    KxGenericMaterial() noexcept : KxMaterialEntry(kGenericMaterial) {}
    KxRgbColor m_ambient, m_diffuse, m_emissive, m_specular;
    float m_shininess = 0;
    float m_ambientAlpha = 1, m_diffuseAlpha = 1, m_emissiveAlpha = 1, m_specularAlpha = 1;
};
KX_KERNEL_API KxGenericMaterial* ConstructGenericMaterial(void* block, const KxRgbColor& ambient, const KxRgbColor& diffuse,
                                                          const KxRgbColor& emissive, const KxRgbColor& specular,
                                                          float shininess, float ambientAlpha, float diffuseAlpha,
                                                          float emissiveAlpha, float specularAlpha);

inline constexpr uint32_t kNoTextureApplication = 0xFFFFFFFFu;

class KX_KERNEL_API KxTextureApplication : public KxMaterialEntry {
public:
    KxTextureApplication() noexcept : KxMaterialEntry(kTextureApplication) {}
    uint32_t m_baseMaterial = 0;
    uint32_t m_textureDefinition = 0;
    int32_t m_textureSet = 0;
    uint32_t m_next = kNoTextureApplication;
};
// KE_NO_PROBLEM and the application in *application (not yet held), or a
// refusal.
KX_KERNEL_API int32_t NewTextureApplication(uint32_t baseMaterial, uint32_t textureDefinition, int32_t textureSet,
                                            KxTextureApplication** application);
KX_KERNEL_API void SetNextTextureApplication(KxTextureApplication& application, uint32_t next);

class KX_KERNEL_API KxPicture : public KxPRCBase {
public:
    int32_t m_format = 0;
    KxTArray<uint8_t> m_data;  // one complete PNG file
};
// Enters a picture made from the data; KE_NO_PROBLEM with its index, or a
// refusal (the index stays as preset).
KX_KERNEL_API int32_t CreatePictureFromData(int32_t format, const KxTArray<uint8_t>& data, int32_t* index);

class KX_KERNEL_API KxTextureDefinition : public KxPRCBase {
public:
    // The arguments of NewTextureDefinition, in order.
    uint32_t m_picture;
    uint8_t m_second;
    int32_t m_third;
    int32_t m_fourth;
    bool m_fifthWasEmpty;
    uint16_t m_slotMask;
    uint32_t m_seventhSize;
    uint32_t m_eighthSize;
    int32_t m_ninth;
    uint64_t m_eightByte[4];
    uint32_t m_fourByte[4];
    uint8_t m_byte18;
    uint32_t m_word19;
    double m_real20;
    int32_t m_wrapS;
    int32_t m_wrapT;
    bool m_twentyThirdWasEmpty;
};
KX_KERNEL_API int32_t NewTextureDefinition(uint32_t picture, uint8_t second, int32_t third, int32_t fourth,
                                           const KxRef<KxMemoryManageableObject>& fifth, uint16_t slotMask,
                                           const KxTArray<double>& seventh, const KxTArray<uint8_t>& eighth,
                                           int32_t ninth, uint64_t tenth, uint64_t eleventh, uint64_t twelfth,
                                           uint64_t thirteenth, uint32_t fourteenth, uint32_t fifteenth,
                                           uint32_t sixteenth, uint32_t seventeenth, uint8_t eighteenth,
                                           uint32_t nineteenth, double twentieth, int32_t wrapS, int32_t wrapT,
                                           const KxRef<KxMemoryManageableObject>& twentyThird,
                                           KxRef<KxTextureDefinition>& definition);

// A graphics style; the plug-in fills one on its stack and the style table
// keeps a copy.
class KX_KERNEL_API KxCategory1LineStyle : public KxPRCBase {
public:
    KxCategory1LineStyle() noexcept = default;
    KxCategory1LineStyle(const KxCategory1LineStyle& other) = default;
    uint32_t TypeId() const noexcept override { return kTypeCategory1LineStyle; }
    bool IsA(uint32_t type) const noexcept override {
        return type == kTypeCategory1LineStyle || KxPRCBase::IsA(type);
    }
    uint32_t m_materialIndex = 0;
    float m_lineWidth = 0.1f;
    uint8_t m_flags = 0;
    bool m_materialFlag = false;
    bool m_hasTransparency = false;
    uint8_t m_transparency = 255;
};
KX_KERNEL_API void SetStyleMaterial(KxCategory1LineStyle& style, uint32_t materialIndex);
KX_KERNEL_API void SetStyleMaterialFlag(KxCategory1LineStyle& style, bool flag);
KX_KERNEL_API void SetStyleTransparency(KxCategory1LineStyle& style, uint8_t transparency);
KX_KERNEL_API void DestroyGraphicsStyle(KxCategory1LineStyle& style) noexcept;

struct GlobalGraphicsData {
    KxTArray<KxRef<KxMaterialEntry>> materials;
    KxTArray<KxRef<KxPicture>> pictures;
    KxTArray<KxRef<KxTextureDefinition>> textureDefinitions;
    KxTArray<KxRef<KxCategory1LineStyle>> styles;
    const S_io_and_progress* callbacks = nullptr;
};
// The host's global object.
extern KX_KERNEL_API GlobalGraphicsData* g_kxGlobalGraphicsData;

KX_KERNEL_API void InstallCallbacks(GlobalGraphicsData& data, const S_io_and_progress* table);
// Table index of the entry (the table holds its own reference), or -1.
KX_KERNEL_API uint32_t AddMaterialEntry(KxMaterialEntry* entry, int32_t first, int32_t second);
KX_KERNEL_API uint32_t AddTextureDefinition(KxTextureDefinition* definition, int32_t option);
// Index of a copy of the style in the style table, or 0xFFFF.
KX_KERNEL_API uint16_t AddGraphicsStyle(const KxCategory1LineStyle& style, int32_t option);

KX_HOST_END
