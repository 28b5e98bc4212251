// Code-page conversion over glibc iconv, with the results of the Win32
// MultiByteToWideChar and WideCharToMultiByte calls it stands in for.
#include "platform/Platform.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace platform {
namespace {

// The iconv name of a Windows code page; "" when there is none.
std::string IconvName(int codePage) {
    switch (codePage) {
    case kCodePageAnsi:
        return "CP" + std::to_string(kAnsiCodePageStandIn);
    case kCodePageThreadAnsi: {
        // nl_langinfo answers for the thread's locale when uselocale set one.
        const char* codeset = nl_langinfo(CODESET);
        return codeset != nullptr ? codeset : "";
    }
    case kCodePageUtf16: return "UTF-16LE";
    case 1201: return "UTF-16BE";
    case 12000: return "UTF-32LE";
    case 12001: return "UTF-32BE";
    case 20127: return "ASCII";
    case 20932: return "EUC-JP";
    case 50220: return "ISO-2022-JP";
    case 65000: return "UTF-7";
    case kCodePageUtf8: return "UTF-8";
    default: break;
    }
    if (codePage >= 28591 && codePage <= 28606)
        return "ISO-8859-" + std::to_string(codePage - 28590);
    if (codePage <= 0)
        return "";
    return "CP" + std::to_string(codePage);
}

// Opening an iconv descriptor costs far more than converting a short text,
// and the translators convert one short text per name and attribute title:
// a descriptor per call was three quarters of a material-heavy read. The
// descriptors are therefore kept, one per pair of iconv names, and reset to
// their initial state (the state of a fresh descriptor) before each use.
// The table is plain data, closed by a destructor function when the library
// unloads; a conversion after that (an unload hook that runs later) opens
// its own descriptor as before, and so does one whose pair finds no room.
// There are no threads of our own, and a conversion never starts another of
// the same pair while it runs.
struct CachedDescriptor {
    char to[32];
    char from[32];
    iconv_t handle;
};
constexpr size_t kCachedDescriptors = 16;
CachedDescriptor g_descriptors[kCachedDescriptors];
size_t g_descriptorCount = 0;
bool g_descriptorsClosed = false;

__attribute__((destructor)) void CloseCachedDescriptors() {
    for (size_t index = 0; index < g_descriptorCount; ++index)
        if (g_descriptors[index].handle != reinterpret_cast<iconv_t>(-1))
            iconv_close(g_descriptors[index].handle);
    g_descriptorCount = 0;
    g_descriptorsClosed = true;
}

// The cached descriptor of the pair, reset; null when the pair is not cached
// and cannot be (the caller then opens its own).
const iconv_t* CachedDescriptorFor(const std::string& to, const std::string& from) {
    if (g_descriptorsClosed || to.size() >= sizeof CachedDescriptor::to || from.size() >= sizeof CachedDescriptor::from)
        return nullptr;
    for (size_t index = 0; index < g_descriptorCount; ++index) {
        CachedDescriptor& entry = g_descriptors[index];
        if (to == entry.to && from == entry.from) {
            if (entry.handle != reinterpret_cast<iconv_t>(-1))
                iconv(entry.handle, nullptr, nullptr, nullptr, nullptr);
            return &entry.handle;
        }
    }
    if (g_descriptorCount == kCachedDescriptors)
        return nullptr;
    CachedDescriptor& entry = g_descriptors[g_descriptorCount++];
    std::memcpy(entry.to, to.c_str(), to.size() + 1);
    std::memcpy(entry.from, from.c_str(), from.size() + 1);
    entry.handle = iconv_open(to.c_str(), from.c_str());
    return &entry.handle;
}

class Converter {
public:
    Converter(const std::string& to, const std::string& from) {
        if (to.empty() || from.empty())
            return;
        if (const iconv_t* cached = CachedDescriptorFor(to, from)) {
            m_handle = *cached;
        } else {
            m_handle = iconv_open(to.c_str(), from.c_str());
            m_owned = true;
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    ~Converter() {
        if (m_owned && Valid())
            iconv_close(m_handle);
    }
    bool Valid() const { return m_handle != reinterpret_cast<iconv_t>(-1); }

    // Converts as much as possible; returns false only on an invalid or
    // incomplete sequence, leaving the input at it. Output goes to out.
    bool Run(const char*& input, size_t& left, std::string& out) {
        char chunk[1024];
        while (left > 0) {
            char* in = const_cast<char*>(input);
            char* dest = chunk;
            size_t room = sizeof chunk;
            size_t result = iconv(m_handle, &in, &left, &dest, &room);
            out.append(chunk, static_cast<size_t>(dest - chunk));
            input = in;
            if (result == static_cast<size_t>(-1) && errno != E2BIG)
                return false;
        }
        // Stateful encodings (UTF-7, ISO-2022-JP) may owe a closing sequence.
        char* dest = chunk;
        size_t room = sizeof chunk;
        if (iconv(m_handle, nullptr, nullptr, &dest, &room) != static_cast<size_t>(-1))
            out.append(chunk, static_cast<size_t>(dest - chunk));
        return true;
    }

private:
    iconv_t m_handle = reinterpret_cast<iconv_t>(-1);
    bool m_owned = false;
};

// Windows' table of code page 1252 maps the five bytes that the standard
// leaves undefined to the C1 controls of the same value, both ways; iconv's
// CP1252 refuses them. The stand-in follows Windows.
bool IsCodePage1252(int codePage) { return codePage == 1252 || codePage == kCodePageAnsi; }
bool Is1252Hole(unsigned value) {
    return value == 0x81 || value == 0x8D || value == 0x8F || value == 0x90 || value == 0x9D;
}

// Copies the result out under the Win32 size protocol.
template <typename Unit>
size_t Deliver(const Unit* units, size_t count, Unit* output, size_t capacity) {
    if (output == nullptr || capacity == 0)
        return count;
    if (count > capacity)
        return 0;  // ERROR_INSUFFICIENT_BUFFER
    std::memcpy(output, units, count * sizeof(Unit));
    return count;
}

}  // namespace

size_t DecodeToWide(int codePage, bool failOnInvalid, const char* input, size_t count,
                    char16_t* output, size_t capacity) {
    if (input == nullptr || count == 0)
        return 0;
    Converter converter("UTF-16LE", IconvName(codePage));
    if (!converter.Valid())
        return 0;
    std::string bytes;
    size_t left = count;
    while (!converter.Run(input, left, bytes)) {
        if (IsCodePage1252(codePage) && Is1252Hole(static_cast<unsigned char>(*input))) {
            bytes.push_back(*input);
            bytes.push_back('\0');
            ++input;
            --left;
            continue;
        }
        if (failOnInvalid)
            return 0;
        // Lenient mode: one undecodable byte becomes the replacement character.
        bytes.append("\xFD\xFF", 2);
        ++input;
        --left;
    }
    std::u16string units(bytes.size() / 2, u'\0');
    for (size_t index = 0; index < units.size(); ++index)
        units[index] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * index]) |
                                             static_cast<unsigned char>(bytes[2 * index + 1]) << 8);
    return Deliver(units.data(), units.size(), output, capacity);
}

size_t EncodeFromWide(int codePage, const char16_t* input, size_t count, char* output,
                      size_t capacity) {
    if (input == nullptr || count == 0)
        return 0;
    std::string name = IconvName(codePage);
    Converter converter(name, "UTF-16LE");
    if (!converter.Valid())
        return 0;
    std::string source(count * 2, '\0');
    for (size_t index = 0; index < count; ++index) {
        source[2 * index] = static_cast<char>(input[index] & 0xFF);
        source[2 * index + 1] = static_cast<char>(input[index] >> 8);
    }
    const char* cursor = source.data();
    size_t left = source.size();
    std::string bytes;
    const char* substitute = codePage == kCodePageUtf8 ? "\xEF\xBF\xBD" : "?";
    while (!converter.Run(cursor, left, bytes)) {
        if (IsCodePage1252(codePage) && left >= 2 && cursor[1] == 0 &&
            Is1252Hole(static_cast<unsigned char>(cursor[0]))) {
            bytes.push_back(cursor[0]);
            cursor += 2;
            left -= 2;
            continue;
        }
        // Skip the unit (or the surrogate pair) that the code page cannot hold.
        size_t skip = 2;
        if (left >= 4) {
            unsigned high = static_cast<unsigned char>(cursor[0]) | static_cast<unsigned char>(cursor[1]) << 8;
            unsigned low = static_cast<unsigned char>(cursor[2]) | static_cast<unsigned char>(cursor[3]) << 8;
            if (high >= 0xD800 && high <= 0xDBFF && low >= 0xDC00 && low <= 0xDFFF)
                skip = 4;
        }
        skip = skip < left ? skip : left;
        bytes.append(substitute);
        cursor += skip;
        left -= skip;
    }
    return Deliver(bytes.data(), bytes.size(), output, capacity);
}

namespace {

struct SavedLocale {
    locale_t made;      // the locale of the scope
    locale_t previous;  // the thread's locale before
};

}  // namespace

ThreadLocaleScope::ThreadLocaleScope(const char* name) {
    if (name == nullptr)
        return;
    locale_t made = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
    if (made == static_cast<locale_t>(0))
        return;
    m_saved = new SavedLocale{made, uselocale(made)};
}

ThreadLocaleScope::~ThreadLocaleScope() {
    auto* saved = static_cast<SavedLocale*>(m_saved);
    if (saved == nullptr)
        return;
    uselocale(saved->previous);
    freelocale(saved->made);
    delete saved;
}

}  // namespace platform
