// The message catalogue: the ring of translation buffers, the message
// resource library and the scrambled message files.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Platform.h"
#include "support/Reporting.h"
#include "support/TemporaryFile.h"
#include "support/TextConversion.h"
#include "support/WideFormat.h"

namespace {

// ---- Ring of translations ------------------------------------------------

constexpr int kRingBuffers = 20;
constexpr int kRingUnits = 512;
char16_t g_ring[kRingBuffers][kRingUnits];
int g_ringPosition = 0;

// The next buffer; the first translation lands in buffer 1.
char16_t* AdvanceRing() {
    g_ringPosition = (g_ringPosition + 1) % kRingBuffers;
    return g_ring[g_ringPosition];
}

// ---- Catalogue -------------------------------------------------------------

// Plain arrays rather than containers: the unload hook empties the catalogue
// and may run after the library's static objects have been destroyed.
struct CatalogueEntry {
    char* section;  // new[] copy
    FILE* file;     // descrambled messages, or null: the section has no file
};
constexpr int kMaxSections = 256;
CatalogueEntry g_catalogue[kMaxSections];
int g_sectionCount = 0;

int AddSection(const char* section, FILE* file) {
    size_t length = std::strlen(section);
    char* copy = new char[length + 1];
    std::memcpy(copy, section, length + 1);
    g_catalogue[g_sectionCount] = {copy, file};
    return g_sectionCount++;
}

int FindSection(const char* section) {
    for (int index = 0; index < g_sectionCount; ++index)
        if (std::strcmp(g_catalogue[index].section, section) == 0)
            return index;
    return -1;
}

// ---- Message resource library ------------------------------------------

void* g_library = nullptr;
MessageTextFunction g_textFunction = nullptr;

// ---- Scrambling ------------------------------------------------------------

// The key K: the identity permutation of the 256 byte values shuffled by
// Fisher-Yates (i from 255 down to 1, swap with j = (x >> 8) % (i + 1)),
// drawing x from the 32-bit LCG x = x * 1664525 + 1013904223 seeded with
// 0x4F52564C. Message files written with another key read as damaged.
struct ScrambleTables {
    unsigned char key[256];
    unsigned char descramble[256][256];  // [K[(i + j) % 256]][i] holds j

    ScrambleTables() {
        for (int value = 0; value < 256; ++value)
            key[value] = static_cast<unsigned char>(value);
        uint32_t state = 0x4F52564Cu;
        for (int index = 255; index >= 1; --index) {
            state = state * 1664525u + 1013904223u;
            int other = static_cast<int>((state >> 8) % static_cast<uint32_t>(index + 1));
            unsigned char swap = key[index];
            key[index] = key[other];
            key[other] = swap;
        }
        for (int column = 0; column < 256; ++column)
            for (int plain = 0; plain < 256; ++plain)
                descramble[key[(column + plain) % 256]][column] = static_cast<unsigned char>(plain);
    }
};

// Built once on first use and kept: 64 KB, the same for every file.
const ScrambleTables& Tables() {
    static const ScrambleTables* tables = new ScrambleTables;
    return *tables;
}

std::u16string Wide(const char* text) {
    char16_t* converted = Utf8ToUtf16(text != nullptr ? text : "(null)");
    std::u16string result = converted != nullptr ? converted : u"";
    delete[] converted;
    return result;
}

// Diagnostics that the catalogue would otherwise drop go to standard error:
// someone chasing a missing translation has no other way to learn that a
// file was damaged or a key malformed.
void Diagnose(const std::string& text) {
    platform::WriteStandardError(text.c_str());
}
void Diagnose(const std::u16string& text) {
    platform::WriteStandardError(text.c_str());
}

// Descrambles a message file into the temporary file: false when the header
// block is short or does not name this section and language.
bool DescrambleFile(FILE* in, FILE* out, const char* section, const char* language) {
    unsigned char block[kMessageBlockSize];
    std::u16string wideSection = Wide(section);
    std::u16string wideLanguage = Wide(language);
    if (std::fread(block, 1, sizeof block, in) < sizeof block) {
        Diagnose(FormatNarrowString("  Error 1 reading msg file %S.%S\n", wideSection.c_str(), wideLanguage.c_str()));
        return false;
    }
    DescrambleBlock(block, sizeof block);
    std::string header = MessageFileHeader(section, language);
    // The comparison includes the header's terminating zero.
    if (header.size() + 1 > sizeof block || std::memcmp(block, header.c_str(), header.size() + 1) != 0) {
        Diagnose(FormatNarrowString("  Error 2 reading msg file %S.%S\n", wideSection.c_str(), wideLanguage.c_str()));
        return false;
    }
    for (;;) {
        size_t got = std::fread(block, 1, sizeof block, in);
        DescrambleBlock(block, got);
        if (std::fwrite(block, 1, got, out) != got)
            return false;
        if (got < sizeof block)
            return true;
    }
}

// Reads one line of UTF-16LE text: at most 2047 units, the line feed
// included when it comes within them. False at the end of the file.
bool ReadWideLine(FILE* file, std::u16string& line) {
    line.clear();
    unsigned char pair[2];
    while (line.size() < 2047 && std::fread(pair, 1, 2, file) == 2) {
        char16_t unit = static_cast<char16_t>(pair[0] | pair[1] << 8);
        line.push_back(unit);
        if (unit == u'\n')
            break;
    }
    return !line.empty();
}

char16_t Unescaped(char16_t letter) {
    switch (letter) {
    case u'b': return 8;
    case u'f': return 12;
    case u'n': return 10;
    case u'r': return 13;
    case u't': return 9;
    case u'v': return 11;
    default: return letter;  // "\\" gives one backslash, "\:" a colon
    }
}

// Unescapes a message text into a ring buffer. A text longer than the buffer
// is cut at 511 units; a final lone backslash escapes nothing and is dropped.
void UnescapeInto(std::u16string_view text, char16_t* buffer) {
    size_t written = 0;
    for (size_t index = 0; index < text.size() && written < kRingUnits - 1; ++index) {
        char16_t unit = text[index];
        if (unit == u'\\') {
            if (index + 1 == text.size())
                break;
            unit = Unescaped(text[++index]);
        }
        buffer[written++] = unit;
    }
    buffer[written] = 0;
}

// The text of the line for number in the section's file, or null.
const char16_t* FindInFile(FILE* file, std::u16string_view number) {
    std::rewind(file);
    std::u16string line;
    while (ReadWideLine(file, line)) {
        if (line[0] == u'#' || line.size() <= number.size() ||
            std::u16string_view(line).substr(0, number.size()) != number || line[number.size()] != u':')
            continue;
        std::u16string_view text = std::u16string_view(line).substr(number.size() + 1);
        if (!text.empty() && text.back() == u'\n') {
            text.remove_suffix(1);
            if (!text.empty() && text.back() == u'\r')
                text.remove_suffix(1);
        }
        char16_t* buffer = AdvanceRing();
        UnescapeInto(text, buffer);
        return buffer;
    }
    return nullptr;
}

// The catalogue entry of a section, entering the section at its first use.
int SectionEntry(const char* section) {
    int index = FindSection(section);
    if (index >= 0)
        return index;
    const char* folder = platform::GetEnvironment("PELOMSGS");
    const char* language = platform::GetEnvironment("PELOLNG");
    if (folder == nullptr || language == nullptr)
        return ReadMessageFile(section, nullptr, nullptr);  // known to have no file
    // On failure the section stays out, so the next lookup tries the file again.
    std::string path = std::string(folder) + "/" + section + "." + language;
    return ReadMessageFile(section, path.c_str(), language);
}

}  // namespace

void ScrambleBlock(unsigned char* block, size_t count) {
    const unsigned char* key = Tables().key;
    for (size_t index = 1; index < count; ++index)
        block[index] = key[(block[index - 1] + block[index]) % 256];
}

void DescrambleBlock(unsigned char* block, size_t count) {
    const ScrambleTables& tables = Tables();
    unsigned char previous = count > 0 ? block[0] : 0;
    for (size_t index = 1; index < count; ++index) {
        unsigned char scrambled = block[index];
        block[index] = tables.descramble[scrambled][previous];
        previous = scrambled;
    }
}

std::string MessageFileHeader(const char* section, const char* language) {
    return FormatNarrowString("FICHIER de MESSAGES:%S:%S\n", Wide(section).c_str(), Wide(language).c_str());
}

const char16_t* LookUpMessage(const char16_t* key, const char16_t* defaultText) {
    if (g_textFunction != nullptr) {
        char16_t* buffer = AdvanceRing();
        int result = 0;
        try {
            result = g_textFunction(key, defaultText, buffer, kRingUnits);
        } catch (...) {
            platform::ShowMessageBox(u"Error", u"Abnormal call to message function !");
            throw;
        }
        buffer[kRingUnits - 1] = 0;  // an unterminated answer cannot run past the buffer
        return result > 0 ? buffer : defaultText;
    }
    if (key == nullptr)
        return defaultText;

    // Split as wcstok with ':' would: the first token is the section, the
    // second the number.
    std::u16string_view rest(key);
    auto nextToken = [&rest]() {
        size_t start = rest.find_first_not_of(u':');
        if (start == std::u16string_view::npos)
            return std::u16string_view();
        rest.remove_prefix(start);
        std::u16string_view token = rest.substr(0, rest.find(u':'));
        rest.remove_prefix(token.size());
        return token;
    };
    std::u16string section(nextToken());
    std::u16string number(nextToken());
    if (number.empty()) {
        Diagnose(FormatWideString(u"Translation of message with no number (%s)\nDefault message is %s\n", key,
                                  defaultText != nullptr ? defaultText : u"(null)"));
        return defaultText;
    }
    char* narrowSection = Utf16ToUtf8(section.c_str());
    if (narrowSection == nullptr)
        return defaultText;
    int index = SectionEntry(narrowSection);
    delete[] narrowSection;
    if (index < 0 || g_catalogue[index].file == nullptr)
        return defaultText;
    const char16_t* found = FindInFile(g_catalogue[index].file, number);
    return found != nullptr ? found : defaultText;
}

bool LoadMessageResourceLibrary(const char16_t* path) {
    if (g_library != nullptr) {
        platform::CloseModule(g_library);
        g_library = nullptr;
        g_textFunction = nullptr;
    }
    const char16_t* shownPath = path != nullptr ? path : u"(null)";
    char16_t caption[1024];
    void* module = platform::OpenModule(path);
    if (module == nullptr) {
        FormatWide(caption, sizeof caption / sizeof caption[0], u"Error in loading resource DLL %s", shownPath);
    } else {
        g_library = module;
        g_textFunction = reinterpret_cast<MessageTextFunction>(platform::FindSymbol(module, "PeloOrGetTxt"));
        if (g_textFunction != nullptr)
            return true;
        // The library stays loaded; lookups use the message files meanwhile.
        FormatWide(caption, sizeof caption / sizeof caption[0], u"No message function in DLL %s", shownPath);
    }
    platform::ShowMessageBox(caption, platform::LastErrorText().c_str());
    return g_library != nullptr;
}

int ReadMessageFile(const char* section, const char* path, const char* language) {
    if (g_sectionCount >= kMaxSections || section == nullptr)
        return -1;
    if (path == nullptr)
        return AddSection(section, nullptr);
    FILE* in = platform::OpenFile(path, "rb");
    if (in == nullptr) {
        std::string report = std::string("Unable to read message file ") + path + ".\n";
        platform::WriteStandardError(report.c_str());
        platform::WriteStandardError("\n");
        return -1;
    }
    FILE* temporary = CreateTemporaryFile();
    if (temporary == nullptr) {
        std::fclose(in);
        return -1;
    }
    bool descrambled = DescrambleFile(in, temporary, section, language != nullptr ? language : "");
    std::fclose(in);
    std::fflush(temporary);
    if (!descrambled) {
        std::fclose(temporary);  // which deletes it
        return -1;
    }
    return AddSection(section, temporary);
}

void ReleaseMessageCatalogue() {
    // The temporary files are closed with their entries, which deletes them:
    // an emptied catalogue holds nothing, and a host that loads the plug-in
    // again starts from clean files.
    for (int index = 0; index < g_sectionCount; ++index) {
        delete[] g_catalogue[index].section;
        if (g_catalogue[index].file != nullptr)
            std::fclose(g_catalogue[index].file);
        g_catalogue[index] = {nullptr, nullptr};
    }
    g_sectionCount = 0;
}

size_t MessageCatalogueSize() noexcept {
    return static_cast<size_t>(g_sectionCount);
}
