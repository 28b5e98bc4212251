// The graphics tables: materials and texture applications, pictures, texture
// definitions and styles.
#include "substitute_kernel/kernel/KernelInternal.h"

namespace {

// The one set of tables that the functions below append to. An entry's index is its position, so
// nothing in this file removes or reorders single entries; the tables are emptied only as a whole,
// by EmptyGraphicsTables.
GlobalGraphicsData g_graphicsData;

// Index of the entry just appended, as the 32-bit value the tables return.
template <class T>
uint32_t LastIndex(const KxTArray<T>& table) {
    // Call this only after an append: a table of three entries gives 2, but an empty one would
    // give 0xFFFFFFFF.
    return table.Size() - 1;
}

}  // namespace

// Gives other files access to the same object. The initial value is an address constant, so the
// pointer is already set before any dynamic initialiser runs.
GlobalGraphicsData* g_kxGlobalGraphicsData = &g_graphicsData;

namespace kx {

// Fresh arrays rather than Clear(), so that the tables' storage goes back
// to the heap too.
void EmptyGraphicsTables() noexcept {
    // Dropping an array drops the references it held, so an entry lives on only while somebody
    // else holds it. Indices handed out earlier lose their meaning, because the next append starts
    // again at 0. The callbacks pointer is not touched.
    g_graphicsData.materials = KxTArray<KxRef<KxMaterialEntry>>();
    g_graphicsData.pictures = KxTArray<KxRef<KxPicture>>();
    g_graphicsData.textureDefinitions = KxTArray<KxRef<KxTextureDefinition>>();
    g_graphicsData.styles = KxTArray<KxRef<KxCategory1LineStyle>>();
}

}  // namespace kx

// The colour is not used; the call only leaves its journal line.
void DestroyRgbColor(KxRgbColor&) noexcept {
    KX_JOURNAL("DestroyRgbColor");
}

// Builds the material in the caller's block, so the returned pointer is the block's address and no
// memory is allocated for the object itself. A null block throws before anything is written. The
// four alphas follow the shininess in the same order as the colours, and the journal shows these
// five numbers but not the colours.
KxGenericMaterial* ConstructGenericMaterial(void* block, const KxRgbColor& ambient, const KxRgbColor& diffuse,
                                            const KxRgbColor& emissive, const KxRgbColor& specular, float shininess,
                                            float ambientAlpha, float diffuseAlpha, float emissiveAlpha,
                                            float specularAlpha) {
    KX_JOURNAL("ConstructGenericMaterial", shininess, ambientAlpha, diffuseAlpha, emissiveAlpha, specularAlpha);
    auto* material = new (kx::RequireBlock(block, "generic material needs a block")) KxGenericMaterial();
    material->m_ambient = ambient;
    material->m_diffuse = diffuse;
    material->m_emissive = emissive;
    material->m_specular = specular;
    material->m_shininess = shininess;
    material->m_ambientAlpha = ambientAlpha;
    material->m_diffuseAlpha = diffuseAlpha;
    material->m_emissiveAlpha = emissiveAlpha;
    material->m_specularAlpha = specularAlpha;
    return material;
}

int32_t NewTextureApplication(uint32_t baseMaterial, uint32_t textureDefinition, int32_t textureSet,
                              KxTextureApplication** application) {
    KX_JOURNAL("NewTextureApplication", baseMaterial, textureDefinition, textureSet);
    // Checked before the refusal, so a null out pointer throws without using up a step of the
    // refusal countdown.
    kx::Require(application, "texture application needs an out pointer");
    if (kx::Refuse(KxRefusal::kTextureApplication)) return kKxRefusedStatus;
    // The caller receives a bare pointer, as no reference is kept here. A refused call returns
    // earlier and leaves the out pointer as it was.
    auto* made = new KxTextureApplication();
    made->m_baseMaterial = baseMaterial;
    made->m_textureDefinition = textureDefinition;
    made->m_textureSet = textureSet;
    *application = made;
    return KE_NO_PROBLEM;
}

void SetNextTextureApplication(KxTextureApplication& application, uint32_t next) {
    KX_JOURNAL("SetNextTextureApplication", next);
    // Stored as given, without a check that an application with this number exists.
    application.m_next = next;
}

int32_t CreatePictureFromData(int32_t format, const KxTArray<uint8_t>& data, int32_t* index) {
    KX_JOURNAL("CreatePictureFromData", format, data.Size());
    kx::Require(index, "picture needs an index out pointer");
    if (kx::Refuse(KxRefusal::kPicture)) return kKxRefusedStatus;
    // The local reference owns the picture while it is being filled, so an exception from the data
    // assignment or from the append does not leak it.
    KxRef<KxPicture> picture(new KxPicture());
    picture->m_format = format;
    picture->m_data = data;
    // The append must come before the index is read. With two pictures already in the table, the
    // new one gets index 2; a refused call adds nothing and leaves the out value unwritten.
    g_graphicsData.pictures.Append(picture);
    *index = static_cast<int32_t>(LastIndex(g_graphicsData.pictures));
    return KE_NO_PROBLEM;
}

// Makes a definition and hands it over through the last parameter. It does not enter the graphics
// table; that takes a separate call of AddTextureDefinition, which returns the index. When
// refused, the caller's reference keeps what it held.
int32_t NewTextureDefinition(uint32_t picture, uint8_t second, int32_t third, int32_t fourth,
                             const KxRef<KxMemoryManageableObject>& fifth, uint16_t slotMask,
                             const KxTArray<double>& seventh, const KxTArray<uint8_t>& eighth, int32_t ninth,
                             uint64_t tenth, uint64_t eleventh, uint64_t twelfth, uint64_t thirteenth,
                             uint32_t fourteenth, uint32_t fifteenth, uint32_t sixteenth, uint32_t seventeenth,
                             uint8_t eighteenth, uint32_t nineteenth, double twentieth, int32_t wrapS,
                             int32_t wrapT, const KxRef<KxMemoryManageableObject>& twentyThird,
                             KxRef<KxTextureDefinition>& definition) {
    KX_JOURNAL("NewTextureDefinition", picture, slotMask, wrapS, wrapT);
    if (kx::Refuse(KxRefusal::kTextureDefinition)) return kKxRefusedStatus;
    KxRef<KxTextureDefinition> made(new KxTextureDefinition());
    made->m_picture = picture;
    made->m_second = second;
    made->m_third = third;
    made->m_fourth = fourth;
    // Only whether the reference was empty is recorded, here and for the twenty-third argument, so
    // the definition does not keep either object alive.
    made->m_fifthWasEmpty = !fifth;
    made->m_slotMask = slotMask;
    // Of the two arrays only the sizes are kept, not the elements.
    made->m_seventhSize = seventh.Size();
    made->m_eighthSize = eighth.Size();
    made->m_ninth = ninth;
    made->m_eightByte[0] = tenth;
    made->m_eightByte[1] = eleventh;
    made->m_eightByte[2] = twelfth;
    made->m_eightByte[3] = thirteenth;
    made->m_fourByte[0] = fourteenth;
    made->m_fourByte[1] = fifteenth;
    made->m_fourByte[2] = sixteenth;
    made->m_fourByte[3] = seventeenth;
    made->m_byte18 = eighteenth;
    made->m_word19 = nineteenth;
    made->m_real20 = twentieth;
    made->m_wrapS = wrapS;
    made->m_wrapT = wrapT;
    made->m_twentyThirdWasEmpty = !twentyThird;
    // Handed over last, so the caller's reference changes only once every field is set.
    definition = std::move(made);
    return KE_NO_PROBLEM;
}

void InstallCallbacks(GlobalGraphicsData& data, const S_io_and_progress* table) {
    KX_JOURNAL("InstallCallbacks");
    // Only the pointer is stored, so the table has to outlive its use through this data. A later
    // call replaces it.
    data.callbacks = table;
}

// The two integers go to the journal only. The table takes a reference of its own, and there is no
// search for duplicates: adding the same entry twice gives two indices.
uint32_t AddMaterialEntry(KxMaterialEntry* entry, int32_t first, int32_t second) {
    KX_JOURNAL("AddMaterialEntry", entry, first, second);
    g_graphicsData.materials.Append(KxRef<KxMaterialEntry>(&kx::Require(entry, "material table received no entry")));
    return LastIndex(g_graphicsData.materials);
}

uint32_t AddTextureDefinition(KxTextureDefinition* definition, int32_t option) {
    KX_JOURNAL("AddTextureDefinition", definition, option);
    // A null definition throws while the argument is being built, before the table has changed.
    // The option is only journalled.
    g_graphicsData.textureDefinitions.Append(
        KxRef<KxTextureDefinition>(&kx::Require(definition, "texture table received no definition")));
    return LastIndex(g_graphicsData.textureDefinitions);
}

// 0xFFFF means "no style", so the table takes at most 0xFFFF styles.
uint16_t AddGraphicsStyle(const KxCategory1LineStyle& style, int32_t option) {
    KX_JOURNAL("AddGraphicsStyle", style.m_materialIndex, option);
    if (kx::Refuse(KxRefusal::kGraphicsStyle)) return 0xFFFF;
    // With 0xFFFE styles in the table the append still goes ahead and returns 0xFFFE, the highest
    // usable index. With 0xFFFF styles the next index would equal the "no style" value, so nothing
    // is added.
    if (g_graphicsData.styles.Size() >= 0xFFFF) return 0xFFFF;
    // The table stores a heap copy, so the caller may change or destroy its own style afterwards
    // without affecting the entry.
    g_graphicsData.styles.Append(KxRef<KxCategory1LineStyle>(new KxCategory1LineStyle(style)));
    return static_cast<uint16_t>(LastIndex(g_graphicsData.styles));
}

void SetStyleMaterial(KxCategory1LineStyle& style, uint32_t materialIndex) {
    KX_JOURNAL("SetStyleMaterial", materialIndex);
    style.m_materialIndex = materialIndex;
}

void SetStyleMaterialFlag(KxCategory1LineStyle& style, bool flag) {
    KX_JOURNAL("SetStyleMaterialFlag", flag);
    style.m_materialFlag = flag;
}

void SetStyleTransparency(KxCategory1LineStyle& style, uint8_t transparency) {
    KX_JOURNAL("SetStyleTransparency", transparency);
    // The flag is set together with the value, so a transparency of 0 can be told from one that
    // was never set.
    style.m_hasTransparency = true;
    style.m_transparency = transparency;
}

// The plug-in's style lives on its stack: this gives back what it holds and
// leaves it valid for its own destructor.
void DestroyGraphicsStyle(KxCategory1LineStyle& style) noexcept {
    KX_JOURNAL("DestroyGraphicsStyle");
    // The name is reset, the attribute list emptied and the graphics pointer nulled, so the
    // destructor, which runs the same release again, finds nothing left to free.
    kx::ReleaseNamedContents(style);
}
