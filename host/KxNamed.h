// The named bases of the host's class tree and the graphics record that hangs
// on occurrences, part definitions, views and representation items.
#pragma once

#include <cstdint>

#include "host/KxObject.h"
#include "host/KxTArray.h"
#include "support/SharedWideString.h"

struct KxPhysics {
    uint32_t value;        // 0xFFFF initially
    void* pointer;         // null initially
    uint32_t sourceIndex;  // the glTF element's index
    uint32_t reserved;     // 0
};

// Graphics record: style and display data of a host object.
struct KxGraphicsRecord {
    uint16_t index;       // 0xFFFF initially
    uint16_t styleIndex;  // 0xFFFF = no style
    uint16_t flags;       // 1 initially
    KxPhysics physics;
};

KX_HOST_BEGIN

// Declared inside the host markers: a class takes its visibility from its
// first declaration, and its members must stay visible.
class KxModellerAttribute;

// Frees what a graphics record holds (not the record itself).
KX_KERNEL_API void DestroyGraphicsRecord(KxGraphicsRecord& record) noexcept;

class KX_KERNEL_API KxPRCAllBase : public KxMemoryManageableObject {
public:
    KxPRCAllBase() noexcept = default;
    KxPRCAllBase(const KxPRCAllBase& other);
    KxPRCAllBase& operator=(const KxPRCAllBase&) = delete;
    ~KxPRCAllBase() override;

    virtual void SetName(const SharedWideString& name);

    SharedWideString m_name;
    KxGraphicsRecord* m_graphics = nullptr;  // owned; host heap block
    KxTArray<KxModellerAttribute*> m_attributes;  // owned copies (AddAttribute)
};

class KX_KERNEL_API KxPRCBase : public KxPRCAllBase {
public:
    uint32_t TypeId() const noexcept override { return kTypePRCBase; }
    bool IsA(uint32_t type) const noexcept override {
        return type == kTypePRCBase || KxMemoryManageableObject::IsA(type);
    }
};

class KX_KERNEL_API KxStep : public KxPRCAllBase {
public:
    KxStep() noexcept;  // host-built base part
};

KX_HOST_END

// A fresh record (0xFFFF, 0xFFFF, 1, physics 0xFFFF/null/0/0) on the host heap.
inline KxGraphicsRecord* NewGraphicsRecord() {
    void* block = HostAllocate(sizeof(KxGraphicsRecord));
    if (block == nullptr) throw std::bad_alloc();
    return new (block) KxGraphicsRecord{0xFFFF, 0xFFFF, 1, KxPhysics{0xFFFF, nullptr, 0, 0}};
}

inline void FreeGraphicsRecord(KxGraphicsRecord* record) noexcept {
    if (record == nullptr) return;
    DestroyGraphicsRecord(*record);
    HostFree(record);
}

// The object's record, created when it has none.
inline KxGraphicsRecord& EnsureGraphicsRecord(KxPRCAllBase& object) {
    if (object.m_graphics == nullptr) object.m_graphics = NewGraphicsRecord();
    return *object.m_graphics;
}

// Replaces any record the object had with a fresh one.
inline KxGraphicsRecord& ReplaceGraphicsRecord(KxPRCAllBase& object) {
    KxGraphicsRecord* fresh = NewGraphicsRecord();
    FreeGraphicsRecord(object.m_graphics);
    object.m_graphics = fresh;
    return *fresh;
}
