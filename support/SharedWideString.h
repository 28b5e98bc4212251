// Reference-counted UTF-16 text handle shared with the host kernel.
//
// The body layout (text pointer first, 32-bit count behind it) is read and
// written by the host as well, so it must not change. Counts are plain
// integers: handles never cross threads. Body and text come from the heap
// that host and plug-in share (operator new / new[]).
#pragma once

#include <cstdint>

class TStr;

struct SharedWideStringBody {
    char16_t* text;  // terminated UTF-16, or null for a handle without text
    int32_t count;   // number of holders
};
static_assert(sizeof(SharedWideStringBody) == 16, "host shares this layout");

class SharedWideString {
public:
    SharedWideString() noexcept = default;  // a null handle: no body at all
    SharedWideString(const SharedWideString& other) noexcept;
    SharedWideString(SharedWideString&& other) noexcept;
    SharedWideString& operator=(const SharedWideString& other) noexcept;
    SharedWideString& operator=(SharedWideString&& other) noexcept;
    ~SharedWideString();

    // New handles with count 1. A null argument gives a handle without text.
    static SharedWideString FromAnsi(const char* text);      // the ANSI code page stand-in
    static SharedWideString FromWide(const char16_t* text);  // private copy
    static SharedWideString FromTString(const TStr& text);   // copy of its WideText

    // Takes over a body whose count already includes this holder.
    static SharedWideString Adopt(SharedWideStringBody* body) noexcept;

    const char16_t* Text() const noexcept { return m_body ? m_body->text : nullptr; }
    bool HasText() const noexcept { return Text() != nullptr; }
    int32_t Count() const noexcept { return m_body ? m_body->count : 0; }
    SharedWideStringBody* Body() const noexcept { return m_body; }

    void Reset() noexcept;  // releases this holder's reference

    static void AddRef(SharedWideStringBody* body) noexcept;
    static void Release(SharedWideStringBody* body) noexcept;

private:
    SharedWideStringBody* m_body = nullptr;
};
static_assert(sizeof(SharedWideString) == sizeof(void*), "a handle is one pointer");
