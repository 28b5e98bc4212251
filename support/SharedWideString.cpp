// SharedWideString: bodies and texts from operator new / new[], the heap the
// host uses for the same bodies.
#include "support/SharedWideString.h"

#include <cstring>

#include "platform/Platform.h"
#include "support/TString.h"
#include "support/WideFormat.h"

namespace {

// Takes ownership of text, which must come from new[] or be null. The count starts at 1 for the
// returned handle, as Adopt adds no reference. A null text still gets a body.
SharedWideString NewHandle(char16_t* text) {
    return SharedWideString::Adopt(new SharedWideStringBody{text, 1});
}

char16_t* CopyOf(const char16_t* text, size_t length) {
    char16_t* copy = new char16_t[length + 1];
    std::memcpy(copy, text, length * sizeof(char16_t));
    copy[length] = 0;
    return copy;
}

}  // namespace

SharedWideString::SharedWideString(const SharedWideString& other) noexcept : m_body(other.m_body) {
    AddRef(m_body);
}

SharedWideString::SharedWideString(SharedWideString&& other) noexcept : m_body(other.m_body) {
    other.m_body = nullptr;
}

SharedWideString& SharedWideString::operator=(const SharedWideString& other) noexcept {
    AddRef(other.m_body);  // first, so that self-assignment keeps the body
    Release(m_body);
    m_body = other.m_body;
    return *this;
}

SharedWideString& SharedWideString::operator=(SharedWideString&& other) noexcept {
    // Without this test a self-move would release the body and then clear the handle's own
    // pointer.
    if (this != &other) {
        Release(m_body);
        m_body = other.m_body;
        other.m_body = nullptr;
    }
    return *this;
}

SharedWideString::~SharedWideString() {
    Release(m_body);
}

SharedWideString SharedWideString::FromAnsi(const char* text) {
    if (text == nullptr)
        return NewHandle(nullptr);
    // The whole string with its terminator, as MultiByteToWideChar(CP_ACP, 0,
    // text, -1) decodes it; an undecodable byte becomes U+FFFD.
    size_t count = std::strlen(text) + 1;
    // The first pass has no output buffer and only measures; the second must produce the same
    // number of units, or the text is dropped and the body holds null.
    size_t units = platform::DecodeToWide(platform::kCodePageAnsi, false, text, count, nullptr, 0);
    if (units == 0)
        return NewHandle(nullptr);
    // The extra zeroed unit keeps the text terminated whatever the decoder writes into the first
    // units.
    char16_t* wide = new char16_t[units + 1]();
    if (platform::DecodeToWide(platform::kCodePageAnsi, false, text, count, wide, units) != units) {
        delete[] wide;
        return NewHandle(nullptr);
    }
    return NewHandle(wide);
}

// Null gives a body with a null text, while u"" gives a body with an allocated empty text.
SharedWideString SharedWideString::FromWide(const char16_t* text) {
    return NewHandle(text != nullptr ? CopyOf(text, WideLength(text)) : nullptr);
}

SharedWideString SharedWideString::FromTString(const TStr& text) {
    const char16_t* wide = text.WideText();
    return NewHandle(wide != nullptr ? CopyOf(wide, WideLength(wide)) : nullptr);
}

// Takes over a reference the caller already holds, so the count is not raised; the caller must not
// release that reference as well.
SharedWideString SharedWideString::Adopt(SharedWideStringBody* body) noexcept {
    SharedWideString handle;
    handle.m_body = body;
    return handle;
}

void SharedWideString::Reset() noexcept {
    Release(m_body);
    // Clearing the pointer keeps the destructor or a later Reset from releasing the same reference
    // twice.
    m_body = nullptr;
}

void SharedWideString::AddRef(SharedWideStringBody* body) noexcept {
    if (body != nullptr)
        ++body->count;
}

void SharedWideString::Release(SharedWideStringBody* body) noexcept {
    if (body == nullptr || --body->count != 0)
        return;
    // The last reference frees the text before the body that points to it, with delete[] to match
    // the new[] of CopyOf and FromAnsi.
    delete[] body->text;
    delete body;
}
