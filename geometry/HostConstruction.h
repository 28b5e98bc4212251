// Building host objects in place on the host heap.
#pragma once

#include <cstring>
#include <new>

#include "host/KxHost.h"

// Runs construct(block) on a zeroed host block of sizeof(T) and returns the
// counted object. A refused allocation throws std::bad_alloc; a construction
// that throws or gives no object returns the block to the heap (no object
// means a broken host: the host's assertion, naming `what`).
template <class T, class Construct>
KxRef<T> ConstructOnHostBlock(Construct construct, const char* what) {
    void* block = HostAllocate(sizeof(T));
    if (block == nullptr) throw std::bad_alloc();
    std::memset(block, 0, sizeof(T));
    T* object = nullptr;
    try {
        object = construct(block);
    } catch (...) {
        HostFree(block);
        throw;
    }
    if (object == nullptr) {
        HostFree(block);
        KxRaiseStrongAssert(what);
    }
    return KxRef<T>(object);
}
