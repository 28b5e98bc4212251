// Host objects that more than one translator builds: objects constructed in
// place on the host heap, the occurrences of the product tree and element
// names. Below the translators, so that product, geometry and materials
// share them without including each other.
//
//   Occurrences.cpp   product information, default and named occurrences,
//                     element names
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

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

// Generic product information: the host's base part, then modeller type 0,
// the seven host default values, an empty text and 0.
KxRef<KxProductInformationGeneric> NewGenericProductInformation();
// An unnamed occurrence with source index 0 and modeller type 49.
KxRef<KxProductOccurrence> NewDefaultOccurrence();
// A named occurrence carrying the element's glTF index as its source index;
// an empty name leaves it unnamed.
KxRef<KxProductOccurrence> NewNamedOccurrence(const std::string& name, uint32_t sourceIndex);
// The element's name, or the prefix, one blank and the index ("node 2").
std::string ElementName(const std::string& name, const char* prefix, int32_t index);
