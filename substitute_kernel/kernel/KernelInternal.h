// What the files of KxKernel share: the journal, the refusal switches and the
// host-internal halves of operations that the plug-in may also call (the
// internal halves add no journal line).
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "host/KxHost.h"
#include "substitute_kernel/KxTestControl.h"

namespace kx {

extern bool g_journalEnabled;

// One journal line from the operation and its arguments. Use KX_JOURNAL so
// that the arguments are not even evaluated while the journal is off.
void AppendJournalLine(std::string line) noexcept;

std::string Utf8(const char16_t* text);
inline std::string Field(const SharedWideString& text) {
    return text.HasText() ? Utf8(text.Text()) : std::string();
}
std::string Field(const KxPRCAllBase* object);
inline std::string Field(const KxPRCAllBase& object) { return Field(&object); }
inline std::string Field(const char* text) { return text; }
inline std::string Field(bool flag) { return flag ? "1" : "0"; }
inline std::string Field(double value) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}
inline std::string Field(float value) { return Field(static_cast<double>(value)); }
template <class Integer>
    requires std::is_integral_v<Integer>
std::string Field(Integer value) {
    return std::to_string(value);
}

template <class... Args>
void Journal(const char* operation, const Args&... args) noexcept {
    try {
        std::string line = operation;
        ((line += ' ', line += Field(args)), ...);
        AppendJournalLine(std::move(line));
    } catch (...) {
        // A journal that cannot grow loses the line; the operation goes on.
    }
}

#define KX_JOURNAL(...)                                \
    do {                                               \
        if (::kx::g_journalEnabled) ::kx::Journal(__VA_ARGS__); \
    } while (0)

// The separator between a receiving object and what it receives.
inline constexpr const char* kReceives = "<-";

// True when this call of the operation is the one to refuse.
bool Refuse(KxRefusal operation) noexcept;

// Throws KxStrongAssertFailed when the object is null.
template <class T>
T& Require(T* object, const char* condition) {
    if (object == nullptr) KxRaiseStrongAssert(condition);
    return *object;
}

// The block to construct on; throws KxStrongAssertFailed when it is null.
inline void* RequireBlock(void* block, const char* condition) {
    if (block == nullptr) KxRaiseStrongAssert(condition);
    return block;
}

// Releases what a named object holds (name, attributes, graphics record) and
// leaves it empty and valid.
void ReleaseNamedContents(KxPRCAllBase& object) noexcept;
void ReleaseGraphicsRecordContents(KxGraphicsRecord& record) noexcept;
void ReleaseFaceRecordContents(KxFaceRecord& face) noexcept;
void ReleaseTessContents(Kx3DTessData& tessellation) noexcept;
void ReleaseSingleValue(KxSingleModellerAttribute& value) noexcept;
void CopySingleValue(KxSingleModellerAttribute& target, const KxSingleModellerAttribute& source) noexcept;
void ReleaseAttributeValues(KxModellerAttribute& attribute) noexcept;
// A new attribute on the host heap with copies of the title, flag and values.
KxModellerAttribute* NewAttributeCopy(const KxModellerAttribute& source);
// Empties the global graphics tables and gives their storage back.
void EmptyGraphicsTables() noexcept;

}  // namespace kx
