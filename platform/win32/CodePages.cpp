// Code-page conversion through MultiByteToWideChar and WideCharToMultiByte,
// with the system's own tables: the code page numbers of Platform.h are the
// Win32 ones (CP_ACP 0, CP_THREAD_ACP 3, 932, 1252, 65001, ...).
#include <windows.h>

#include <clocale>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Platform.h"

namespace platform {
namespace {

// The ANSI code page of the locale a ThreadLocaleScope put in force on this
// thread, 0 outside a scope. The runtime library's per-thread locale does
// not change the system's thread locale, which CP_THREAD_ACP follows, so the
// scope's code page is used in its place.
thread_local unsigned t_scopeCodePage = 0;

unsigned SystemCodePage(int codePage) {
    if (codePage == kCodePageThreadAnsi && t_scopeCodePage != 0)
        return t_scopeCodePage;
    return static_cast<unsigned>(codePage);
}

// The code page of a locale name as the runtime library returns it:
// "Language_Country.CodePage", ".utf8" for UTF-8; 0 when none is named.
unsigned LocaleCodePage(const char* name) {
    const char* dot = name != nullptr ? std::strrchr(name, '.') : nullptr;
    if (dot == nullptr)
        return 0;
    if (_stricmp(dot + 1, "utf8") == 0 || _stricmp(dot + 1, "utf-8") == 0)
        return CP_UTF8;
    return static_cast<unsigned>(std::strtoul(dot + 1, nullptr, 10));
}

struct SavedLocale {
    int perThread;          // the runtime library's per-thread setting before
    std::string previous;   // the locale in force before
    unsigned codePage;      // t_scopeCodePage before
};

}  // namespace

size_t DecodeToWide(int codePage, bool failOnInvalid, const char* input, size_t count,
                    char16_t* output, size_t capacity) {
    if (input == nullptr || count == 0 || count > INT_MAX)
        return 0;
    int units = MultiByteToWideChar(SystemCodePage(codePage), failOnInvalid ? MB_ERR_INVALID_CHARS : 0, input,
                                    static_cast<int>(count), reinterpret_cast<wchar_t*>(output),
                                    output != nullptr ? static_cast<int>(capacity > INT_MAX ? INT_MAX : capacity) : 0);
    return units > 0 ? static_cast<size_t>(units) : 0;
}

size_t EncodeFromWide(int codePage, const char16_t* input, size_t count, char* output, size_t capacity) {
    if (input == nullptr || count == 0 || count > INT_MAX)
        return 0;
    int bytes = WideCharToMultiByte(SystemCodePage(codePage), 0, reinterpret_cast<const wchar_t*>(input),
                                    static_cast<int>(count), output,
                                    output != nullptr ? static_cast<int>(capacity > INT_MAX ? INT_MAX : capacity) : 0,
                                    nullptr, nullptr);
    return bytes > 0 ? static_cast<size_t>(bytes) : 0;
}

ThreadLocaleScope::ThreadLocaleScope(const char* name) {
    if (name == nullptr)
        return;
    int perThread = _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
    const char* current = std::setlocale(LC_ALL, nullptr);
    std::string previous = current != nullptr ? current : "C";
    const char* set = std::setlocale(LC_ALL, name);
    if (set == nullptr) {
        _configthreadlocale(perThread);
        return;
    }
    m_saved = new SavedLocale{perThread, previous, t_scopeCodePage};
    unsigned codePage = LocaleCodePage(set);
    // The "C" locale names no code page: conversions then keep the thread's.
    t_scopeCodePage = codePage != 0 ? codePage : t_scopeCodePage;
}

ThreadLocaleScope::~ThreadLocaleScope() {
    auto* saved = static_cast<SavedLocale*>(m_saved);
    if (saved == nullptr)
        return;
    std::setlocale(LC_ALL, saved->previous.c_str());
    _configthreadlocale(saved->perThread);
    t_scopeCodePage = saved->codePage;
    delete saved;
}

}  // namespace platform
