// Path splitting and the support library's error codes.
#pragma once

#include <cstdint>

#include "TString.h"

class TError {
public:
    explicit TError(int32_t code = 0) noexcept : m_code(code) {}
    TError(const TError&) = default;
    TError& operator=(const TError&) = default;
    virtual const char* Text() const noexcept;  // constant text, not freed
    virtual ~TError();

    bool IsSuccess() const noexcept { return (m_code & 0xFFFFFF) == 0; }
    int32_t Code() const noexcept { return m_code; }

private:
    int32_t m_code;
};

enum : int32_t { kErrorSuccess = 0, kErrorSplitPath = 5, kErrorAllocation = 8 };

// Splits a UTF-8 path into drive, directory, name and extension (dot
// included). Both separators count. Returns 5 for an empty path (outputs
// untouched), 8 when a piece is too long (outputs cleared).
TError SplitPath(const TStr& path, TStr& drive, TStr& directory, TStr& name, TStr& extension);

enum : int { kWideFolderCapacity = 259, kWideNameCapacity = 256, kWideExtensionCapacity = 256 };

// Splits a UTF-16 path into folder (drive and directory, without a final
// separator), name and extension (without its dot). The buffers hold at least
// the capacities above; nothing longer is ever written. Null gives "".
void SplitWidePath(const char16_t* path, char16_t* folder, char16_t* name, char16_t* extension);

// The bare file name of a path: the name piece of a successful split, else "".
TString BareFileName(const TStr& path);
