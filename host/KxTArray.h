// The host's array: items, a 32-bit count and a 32-bit capacity, on the host
// heap. Appending grows the capacity to 5 while the array held at most 4
// items, by 5 below 50 items and by a tenth beyond. At most 2^30 - 1 items;
// asking for more, or indexing outside the items, raises the host assertion.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "host/KxObject.h"
#include "support/Memory.h"

inline constexpr uint32_t kKxArrayMaxItems = (1u << 30) - 1;

template <class T>
class KxTArray {
public:
    KxTArray() noexcept = default;
    KxTArray(const KxTArray& other) : KxTArray() {
        Reserve(other.m_count);
        // Items of trivially copyable types (a picture's megabytes of PNG)
        // copy as one block, not one checked append at a time.
        if constexpr (std::is_trivially_copyable_v<T>) {
            if (other.m_count > 0) std::memcpy(static_cast<void*>(m_items), other.m_items, sizeof(T) * other.m_count);
            m_count = other.m_count;
        } else {
            for (uint32_t i = 0; i < other.m_count; ++i) Append(other.m_items[i]);
        }
    }
    KxTArray(KxTArray&& other) noexcept { Swap(other); }
    KxTArray& operator=(KxTArray other) noexcept {
        Swap(other);
        return *this;
    }
    ~KxTArray() { Release(); }

    uint32_t Size() const noexcept { return m_count; }
    uint32_t Capacity() const noexcept { return m_capacity; }
    bool IsEmpty() const noexcept { return m_count == 0; }
    T* Data() noexcept { return m_items; }
    const T* Data() const noexcept { return m_items; }
    T* begin() noexcept { return m_items; }
    T* end() noexcept { return m_items + m_count; }
    const T* begin() const noexcept { return m_items; }
    const T* end() const noexcept { return m_items + m_count; }

    T& operator[](size_t index) {
        if (index >= m_count) KxRaiseStrongAssert("array index out of bounds");
        return m_items[index];
    }
    const T& operator[](size_t index) const {
        if (index >= m_count) KxRaiseStrongAssert("array index out of bounds");
        return m_items[index];
    }

    // Sets the capacity to at least n items; never shrinks.
    void Reserve(size_t n) {
        if (n > kKxArrayMaxItems) KxRaiseStrongAssert("array size beyond 2^30 - 1 items");
        if (n <= m_capacity) return;
        Reallocate(static_cast<uint32_t>(n));
    }

    void Append(const T& item) {
        if (m_count == m_capacity) Grow();
        new (m_items + m_count) T(item);
        ++m_count;
    }
    void Append(T&& item) {
        if (m_count == m_capacity) Grow();
        new (m_items + m_count) T(std::move(item));
        ++m_count;
    }

    // Sets the count to n; new items are value-initialised (zero for numbers).
    void Resize(size_t n) {
        Reserve(n);
        while (m_count > n) m_items[--m_count].~T();
        while (m_count < n) new (m_items + m_count++) T();
    }

    // Sets the count to n for a caller that writes every new item before
    // anything reads it: new items of trivial types keep the bytes the
    // allocation gave them instead of being zeroed first (one pass less over
    // a large array). Other types are value-initialised as by Resize.
    void ResizeForOverwrite(size_t n) {
        if constexpr (std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>) {
            Reserve(n);
            m_count = static_cast<uint32_t>(n);
        } else {
            Resize(n);
        }
    }

    // Count 0; the storage stays allocated.
    void Clear() noexcept {
        while (m_count > 0) m_items[--m_count].~T();
    }

    void Swap(KxTArray& other) noexcept {
        std::swap(m_items, other.m_items);
        std::swap(m_count, other.m_count);
        std::swap(m_capacity, other.m_capacity);
    }

private:
    void Grow() {
        uint32_t capacity;
        if (m_count <= 4) capacity = 5;
        else if (m_count < 50) capacity = m_count + 5;
        else capacity = m_count + m_count / 10;
        if (capacity > kKxArrayMaxItems) capacity = kKxArrayMaxItems;
        if (capacity <= m_count) KxRaiseStrongAssert("array size beyond 2^30 - 1 items");
        Reallocate(capacity);
    }

    void Reallocate(uint32_t capacity) {
        T* items = static_cast<T*>(HostAllocateArray(capacity, sizeof(T)));
        if (items == nullptr) throw KxuMallocException{static_cast<size_t>(capacity) * sizeof(T)};
        if constexpr (std::is_trivially_copyable_v<T>) {
            if (m_count > 0) std::memcpy(static_cast<void*>(items), m_items, sizeof(T) * m_count);
        } else {
            for (uint32_t i = 0; i < m_count; ++i) {
                new (items + i) T(std::move(m_items[i]));
                m_items[i].~T();
            }
        }
        HostFreeArray(m_items);
        m_items = items;
        m_capacity = capacity;
    }

    void Release() noexcept {
        Clear();
        HostFreeArray(m_items);
        m_items = nullptr;
        m_capacity = 0;
    }

    T* m_items = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
};
