// Module loading, the system's error texts, the message box and registered
// window messages on POSIX.
#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Internal.h"
#include "platform/Platform.h"

namespace platform {
using internal::Utf8ToWide;
using internal::WideToUtf8;

namespace {

// dlerror() forgets its text once read, so the text of the last failure of
// this layer is kept here for LastErrorText. A plain array: the unload hook
// may run after the library's static objects are gone.
char g_lastLoaderError[512];

void KeepLoaderError(const char* text) {
    std::snprintf(g_lastLoaderError, sizeof g_lastLoaderError, "%s",
                  text != nullptr ? text : "unknown dynamic loader error");
}

// Registered messages: the name of message 0xC000 + index is at index. Plain
// arrays for the same reason, and so that nothing is left on the heap when
// the library is unloaded; a name is cut to fit its slot.
constexpr size_t kMaxRegisteredNames = 64;
constexpr size_t kMaxRegisteredNameLength = 127;
char16_t g_registeredNames[kMaxRegisteredNames][kMaxRegisteredNameLength + 1];
size_t g_registeredCount = 0;
constexpr unsigned kFirstRegisteredMessage = 0xC000;

int g_broadcastCount = 0;
unsigned g_lastBroadcast = 0;

}  // namespace

void* OpenModule(const char16_t* path) {
    std::string name = WideToUtf8(path);
    if (name.empty()) {
        // dlopen of "" would hand back the main program.
        KeepLoaderError("empty module path");
        return nullptr;
    }
    void* module = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        KeepLoaderError(dlerror());
    else
        g_lastLoaderError[0] = 0;
    return module;
}

void* FindSymbol(void* module, const char* name) {
    dlerror();
    void* symbol = module != nullptr ? dlsym(module, name) : nullptr;
    if (symbol == nullptr)
        KeepLoaderError(dlerror());
    return symbol;
}

void* FindOrdinal(void* module, const char* table, unsigned ordinal) {
    auto* entries = static_cast<void* const*>(FindSymbol(module, table));
    return entries != nullptr && ordinal > 0 ? entries[ordinal - 1] : nullptr;
}

void CloseModule(void* module) {
    if (module != nullptr)
        dlclose(module);
}

std::u16string LastErrorText() {
    if (g_lastLoaderError[0] != 0)
        return Utf8ToWide(g_lastLoaderError);
    return Utf8ToWide(std::strerror(errno));
}

void ShowMessageBox(const char16_t* caption, const char16_t* text) {
    std::string line = WideToUtf8(caption) + ": " + WideToUtf8(text) + "\n";
    WriteStandardError(line.c_str());
}

unsigned RegisterNamedMessage(const char16_t* name) {
    std::u16string wanted = name != nullptr ? name : u"";
    wanted.resize(std::min(wanted.size(), kMaxRegisteredNameLength));
    for (size_t index = 0; index < g_registeredCount; ++index)
        if (wanted == g_registeredNames[index])
            return kFirstRegisteredMessage + static_cast<unsigned>(index);
    if (g_registeredCount == kMaxRegisteredNames)
        return 0;  // as the system answers when it cannot register a message
    std::copy(wanted.begin(), wanted.end(), g_registeredNames[g_registeredCount]);
    g_registeredNames[g_registeredCount][wanted.size()] = 0;
    return kFirstRegisteredMessage + static_cast<unsigned>(g_registeredCount++);
}

void BroadcastWindowMessage(unsigned message) {
    ++g_broadcastCount;
    g_lastBroadcast = message;
    const char* logPath = std::getenv("ORVEL_BROADCAST_LOG");
    if (logPath == nullptr || *logPath == 0)
        return;
    size_t index = message - kFirstRegisteredMessage;
    std::string name = message >= kFirstRegisteredMessage && index < g_registeredCount
                           ? WideToUtf8(g_registeredNames[index])
                           : std::string("unregistered");
    if (FILE* log = std::fopen(logPath, "a")) {
        std::fprintf(log, "%s %u\n", name.c_str(), message);
        std::fclose(log);
    }
}

int BroadcastCount() noexcept { return g_broadcastCount; }
unsigned LastBroadcastMessage() noexcept { return g_lastBroadcast; }

}  // namespace platform
