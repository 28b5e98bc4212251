// Module loading, the system's error texts, the message box and registered
// window messages on Windows.
#include <windows.h>

#include <string>

#include "platform/Platform.h"
#include "platform/win32/Wide.h"

namespace platform {
using win32::Wide;

namespace {

// The error of the last failure of this layer, kept because later calls may
// change GetLastError before LastErrorText asks.
DWORD g_lastError = 0;

// Both record calls to BroadcastWindowMessage, whether or not the message could be posted.
int g_broadcastCount = 0;
unsigned g_lastBroadcast = 0;

}  // namespace

void* OpenModule(const char16_t* path) {
    HMODULE module = path != nullptr && *path != 0 ? LoadLibraryW(Wide(path)) : nullptr;
    // A null or empty path never reaches the system, so it gets an error code of its own. Success
    // clears the stored error.
    g_lastError = module == nullptr ? (path != nullptr && *path != 0 ? GetLastError() : ERROR_MOD_NOT_FOUND) : 0;
    return module;
}

// Unlike OpenModule, a successful lookup leaves the stored error as it was.
void* FindSymbol(void* module, const char* name) {
    FARPROC symbol = module != nullptr ? GetProcAddress(static_cast<HMODULE>(module), name) : nullptr;
    if (symbol == nullptr)
        g_lastError = module != nullptr ? GetLastError() : ERROR_INVALID_HANDLE;
    return reinterpret_cast<void*>(symbol);
}

void* FindOrdinal(void* module, const char*, unsigned ordinal) {
    // GetProcAddress takes an ordinal in place of the name pointer, in its low 16 bits: ordinal 17
    // travels as the pointer value 17. FindSymbol must therefore never read through name.
    return FindSymbol(module, MAKEINTRESOURCEA(ordinal));
}

void CloseModule(void* module) {
    if (module != nullptr)
        FreeLibrary(static_cast<HMODULE>(module));
}

// With no failure stored, the calling thread's current system error is described.
std::u16string LastErrorText() { return win32::SystemErrorText(g_lastError != 0 ? g_lastError : GetLastError()); }

std::u16string win32::SystemErrorText(unsigned long error) {
    wchar_t* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address in
    // text, hence the cast of &text. IGNORE_INSERTS is needed because no arguments are passed for
    // placeholders such as %1.
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                  reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::u16string result;
    if (length > 0 && text != nullptr)
        result.assign(reinterpret_cast<const char16_t*>(text), length);
    else
        result = u"unknown error " + [](unsigned long value) {
            // Decimal digits are ASCII, so each char widens to one UTF-16 unit: error 5 gives
            // "unknown error 5".
            std::string digits = std::to_string(value);
            return std::u16string(digits.begin(), digits.end());
        }(error);
    LocalFree(text);
    return result;
}

void ShowMessageBox(const char16_t* caption, const char16_t* text) {
    // The calling thread's focused window becomes the owner; without one the box has no owner. The
    // call returns once the user closes the box.
    MessageBoxW(GetFocus(), Wide(text), Wide(caption), MB_OK | MB_ICONINFORMATION);
}

unsigned RegisterNamedMessage(const char16_t* name) {
    // Every process that registers the same name in a session receives the same message number.
    return RegisterWindowMessageW(Wide(name != nullptr ? name : u""));
}

void BroadcastWindowMessage(unsigned message) {
    ++g_broadcastCount;
    g_lastBroadcast = message;
    // Posting only queues the message to the top-level windows and does not wait for them to
    // handle it.
    PostMessageW(HWND_BROADCAST, message, 0, 0);
}

int BroadcastCount() noexcept { return g_broadcastCount; }
unsigned LastBroadcastMessage() noexcept { return g_lastBroadcast; }

}  // namespace platform
