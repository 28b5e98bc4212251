// Product structure: product information, occurrences with their locations,
// and part definitions.
#pragma once

#include <cstdint>

#include "host/KxMatrix.h"
#include "host/KxNamed.h"

KX_HOST_BEGIN

// Declared inside the host markers: a class takes its visibility from its
// first declaration.
class KxRepresentationItem;
class KxView;
class KxCamera;

class KX_KERNEL_API KxProductInformation : public KxMemoryManageableObject {
public:
    KxProductInformation() noexcept;  // the host's construction of the base part
};

// Host construction of the product information base on a zeroed block.
KX_KERNEL_API KxProductInformation* ConstructProductInformation(void* block);
KX_KERNEL_API double ProductDefaultValue1();
KX_KERNEL_API double ProductDefaultValue2();
KX_KERNEL_API double ProductDefaultValue3();
KX_KERNEL_API double ProductDefaultValue4();
KX_KERNEL_API double ProductDefaultValue5();
KX_KERNEL_API double ProductDefaultValue6();
KX_KERNEL_API double ProductDefaultValue7();

// An occurrence's location: a copy of a matrix.
class KX_KERNEL_API KxTransformation : public KxMemoryManageableObject {
public:
    explicit KxTransformation(const KxMatrix& matrix) noexcept : m_matrix(matrix) {}
    KxTransformation(const KxTransformation&) = default;
    KxMemoryManageableObject* Copy() const override;
    KxMatrix m_matrix;
};
KX_KERNEL_API KxTransformation* NewTransformation(const KxMatrix& matrix);

class KX_KERNEL_API KxPartDefinition : public KxStep {
public:
    uint32_t TypeId() const noexcept override { return kTypePartDefinition; }
    bool IsA(uint32_t type) const noexcept override {
        return type == kTypePartDefinition || KxMemoryManageableObject::IsA(type);
    }
    // Adds a holder to the item and appends it.
    virtual void AddRepresentationItem(KxRepresentationItem* item, int option);

    KxTArray<KxRef<KxRepresentationItem>> m_items;
};
KX_KERNEL_API KxPartDefinition* ConstructPartDefinition(void* block);

struct KxSharedOccurrence {
    KxRef<class KxProductOccurrence> occurrence;
    int32_t option;
    bool flag;
};

class KX_KERNEL_API KxProductOccurrence : public KxPRCBase {
public:
    // Releases the subtree without recursing once per level, so that a deep
    // tree cannot exhaust the stack.
    ~KxProductOccurrence() override;
    // Adds a holder to the child and appends it.
    virtual void AddChild(KxProductOccurrence* child);

    KxRef<KxProductInformation> m_information;
    int32_t m_constructArguments[2] = {0, 0};
    KxOwned<KxTransformation> m_location;
    KxTArray<KxRef<KxProductOccurrence>> m_children;
    KxTArray<KxSharedOccurrence> m_shared;
    KxRef<KxPartDefinition> m_partDefinition;
    uint32_t m_productFlags = 0;
    KxTArray<KxRef<KxView>> m_views;
    KxTArray<KxRef<KxCamera>> m_cameras;
    int32_t m_finalizeCalls = 0;
};

// Builds an occurrence on a zeroed block; it keeps its own reference to info.
KX_KERNEL_API KxProductOccurrence* ConstructOccurrence(void* block, KxProductInformation* info, int32_t first,
                                                       int32_t second);
KX_KERNEL_API void AttachSharedOccurrence(KxProductOccurrence& occurrence, KxProductOccurrence* shared,
                                          int32_t option, bool flag);
KX_KERNEL_API void FinalizeOccurrence(KxProductOccurrence& occurrence);
// The occurrence takes its own reference to the part definition.
KX_KERNEL_API void SetOccurrencePartDefinition(KxProductOccurrence& occurrence, KxPartDefinition* part);
// Adds the view's camera to the camera list and the view to the view list,
// each unless already there.
KX_KERNEL_API void AddView(KxProductOccurrence& occurrence, KxView* view);

KX_HOST_END

// The product information whose virtual table the plug-in provides.
class KxProductInformationGeneric : public KxProductInformation {
public:
    int32_t m_modellerType = 0;
    double m_defaults[7] = {};
    SharedWideString m_text;
    int64_t m_final = 0;
};
