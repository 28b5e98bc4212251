// The common base of host objects, counted references and the host's
// assertion. Host objects live on the host heap (HostAllocate), are built in
// place on a zero-filled block and are deleted through their virtual
// destructor, which gives the block back with HostFree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "host/KxExport.h"

KX_HOST_BEGIN

// Raised where a host invariant is broken (a null object where one must exist,
// an index or size out of bounds). Deliberately not a std::exception.
struct KxStrongAssertFailed {
    const char* condition;
};
[[noreturn]] KX_GEOM_API void KxRaiseStrongAssert(const char* condition);

// Host heap. HostAllocate returns null when the heap refuses.
KX_GEOM_API void* HostAllocate(size_t bytes);
KX_GEOM_API void HostFree(void* block) noexcept;
KX_GEOM_API void* HostAllocateArray(size_t count, size_t elementSize);
KX_GEOM_API void HostFreeArray(void* block) noexcept;

class KxMemoryManageableObject;
// Live-object accounting of the base part, run by the base's constructors,
// destructor and assignment.
KX_GEOM_API void ConstructManageableBase(KxMemoryManageableObject& object) noexcept;
KX_GEOM_API void DestroyManageableBase(KxMemoryManageableObject& object) noexcept;
KX_GEOM_API void AssignManageableBase(KxMemoryManageableObject& target, const KxMemoryManageableObject& source) noexcept;

enum : uint32_t {
    kTypeMemoryManageableObject = 1000040,
    kTypePRCBase = 1000044,
    kTypePartDefinition = 1000902,
    kTypeCategory1LineStyle = 1001601,
    kTypeSceneDisplayParameters = 1001641,
};

class KX_GEOM_API KxMemoryManageableObject {
public:
    KxMemoryManageableObject() noexcept { ConstructManageableBase(*this); }
    KxMemoryManageableObject(const KxMemoryManageableObject& other) noexcept : m_refCount(0) {
        ConstructManageableBase(*this);
        AssignManageableBase(*this, other);
    }
    KxMemoryManageableObject& operator=(const KxMemoryManageableObject& other) noexcept {
        AssignManageableBase(*this, other);
        return *this;
    }
    virtual ~KxMemoryManageableObject() { DestroyManageableBase(*this); }

    virtual uint32_t TypeId() const noexcept { return kTypeMemoryManageableObject; }
    virtual bool IsA(uint32_t type) const noexcept { return type == kTypeMemoryManageableObject; }
    // A copy for a single-owner holder that receives a shared object; null
    // for classes that cannot be copied.
    virtual KxMemoryManageableObject* Copy() const { return nullptr; }

    // Host objects come from the host heap, zero-filled; a refusal throws.
    static void* operator new(size_t bytes) {
        void* block = HostAllocate(bytes);
        if (block == nullptr) throw std::bad_alloc();
        std::memset(block, 0, bytes);
        return block;
    }
    static void* operator new(size_t, void* block) noexcept { return block; }
    static void operator delete(void* block) noexcept { HostFree(block); }
    static void operator delete(void*, void*) noexcept {}

    int32_t m_refCount = 0;  // -1: exactly one holder
};

KX_HOST_END

// Adds a holder. A single-owner object (count -1) must not be shared.
inline void KxAddRef(KxMemoryManageableObject* object) noexcept {
    if (object != nullptr && object->m_refCount >= 0) ++object->m_refCount;
}
// Drops a holder and deletes the object with the last one.
inline void KxRelease(KxMemoryManageableObject* object) noexcept {
    if (object == nullptr) return;
    if (object->m_refCount == -1 || --object->m_refCount <= 0) delete object;
}

// A counted reference. Construction from a raw pointer adds a holder; Adopt
// takes over a holder the caller already counted.
template <class T>
class KxRef {
public:
    KxRef() noexcept = default;
    KxRef(T* object) noexcept : m_object(object) { KxAddRef(m_object); }  // NOLINT
    KxRef(const KxRef& other) noexcept : m_object(other.m_object) { KxAddRef(m_object); }
    KxRef(KxRef&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    ~KxRef() { KxRelease(m_object); }
    KxRef& operator=(KxRef other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }
    static KxRef Adopt(T* object) noexcept {
        KxRef ref;
        ref.m_object = object;
        return ref;
    }
    void Reset() noexcept { KxRelease(std::exchange(m_object, nullptr)); }
    T* Get() const noexcept { return m_object; }
    T* operator->() const noexcept { return m_object; }
    T& operator*() const noexcept { return *m_object; }
    explicit operator bool() const noexcept { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};

// A single-owner holder: it marks what it holds with the count -1, and takes
// a copy of an object that already has holders.
template <class T>
class KxOwned {
public:
    KxOwned() noexcept = default;
    KxOwned(const KxOwned&) = delete;
    KxOwned& operator=(const KxOwned&) = delete;
    ~KxOwned() { Reset(); }
    void Take(T* object) {
        if (object != nullptr && object->m_refCount != 0) object = static_cast<T*>(object->Copy());
        if (object == nullptr) KxRaiseStrongAssert("single owner received no object");
        Reset();
        object->m_refCount = -1;
        m_object = object;
    }
    void Reset() noexcept {
        if (m_object != nullptr) delete std::exchange(m_object, nullptr);
    }
    T* Get() const noexcept { return m_object; }
    T* operator->() const noexcept { return m_object; }
    explicit operator bool() const noexcept { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};
