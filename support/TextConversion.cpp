// UTF-8 and UTF-16 conversions, the converter between named encodings and the
// tests behind encoding detection.
#include "support/TextConversion.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/Platform.h"

namespace {

// A heap array that grows in whole steps of 256 units and is trimmed once at
// the end. The UTF conversions reserve their worst case before they start,
// so they allocate twice whatever the length: growing step by step would copy
// the text once per step, quadratic in its length (a name of a few megabytes
// from a file would take seconds). Failure to grow is reported, never thrown:
// a conversion that runs out of memory gives null.
template <typename Unit>
class GrowingBlock {
public:
    GrowingBlock() = default;
    GrowingBlock(const GrowingBlock&) = delete;
    GrowingBlock& operator=(const GrowingBlock&) = delete;
    ~GrowingBlock() { delete[] m_data; }

    // Makes room for at least `free` more units, in one allocation.
    bool Ensure(size_t free) {
        if (m_capacity - m_length < free) {
            if (free > SIZE_MAX / sizeof(Unit) - m_length - kStep)
                return false;
            size_t capacity = (m_length + free + kStep - 1) / kStep * kStep;
            Unit* grown = new (std::nothrow) Unit[capacity];
            if (grown == nullptr)
                return false;
            if (m_length > 0)
                std::memcpy(grown, m_data, m_length * sizeof(Unit));
            delete[] m_data;
            m_data = grown;
            m_capacity = capacity;
        }
        return true;
    }
    void Put(Unit unit) { m_data[m_length++] = unit; }

    // The terminated text in a block of exactly length + 1 units, or null.
    Unit* Release() {
        Unit* trimmed = new (std::nothrow) Unit[m_length + 1];
        if (trimmed == nullptr)
            return nullptr;
        if (m_length > 0)
            std::memcpy(trimmed, m_data, m_length * sizeof(Unit));
        trimmed[m_length] = 0;
        return trimmed;
    }

private:
    static constexpr size_t kStep = 256;
    Unit* m_data = nullptr;
    size_t m_length = 0;
    size_t m_capacity = 0;
};

// Working state of one ConvertText run.
struct CodePageConverter {
    int fromCodePage = -1;  // -1: fromLocale names a locale
    int toCodePage = -1;
    std::string toLocale;
    std::string fromLocale;
};

// A zero-filled block of count + 1 elements, the Win32 size-query idiom.
template <typename Unit>
Unit* ZeroedBlock(size_t count) {
    return new (std::nothrow) Unit[count + 1]();
}

// Decodes bytes of one side into UTF-16; null when they are not valid.
char16_t* DecodeSide(int codePage, const std::string& locale, const char* input, size_t count,
                     size_t& units) {
    platform::ThreadLocaleScope scope(codePage < 0 ? locale.c_str() : nullptr);
    int page = codePage < 0 ? platform::kCodePageThreadAnsi : codePage;
    units = platform::DecodeToWide(page, true, input, count, nullptr, 0);
    if (units == 0)
        return nullptr;
    char16_t* block = ZeroedBlock<char16_t>(units);
    if (block != nullptr && platform::DecodeToWide(page, true, input, count, block, units) != units) {
        delete[] block;
        block = nullptr;
    }
    return block;
}

char* EncodeSide(int codePage, const std::string& locale, const char16_t* input, size_t count,
                 size_t& bytes) {
    platform::ThreadLocaleScope scope(codePage < 0 ? locale.c_str() : nullptr);
    int page = codePage < 0 ? platform::kCodePageThreadAnsi : codePage;
    bytes = platform::EncodeFromWide(page, input, count, nullptr, 0);
    if (bytes == 0)
        return nullptr;
    char* block = ZeroedBlock<char>(bytes);
    if (block != nullptr && platform::EncodeFromWide(page, input, count, block, bytes) != bytes) {
        delete[] block;
        block = nullptr;
    }
    return block;
}

// The conversion proper, on resolved code pages.
char* Convert(const CodePageConverter& converter, const void* input, size_t count, size_t& size) {
    size = 0;
    if (converter.fromCodePage == converter.toCodePage) {
        size_t bytes = converter.fromCodePage == platform::kCodePageUtf16 ? count * 2 : count;
        char* copy = ZeroedBlock<char>(bytes + 1);  // room for a wide terminator
        if (copy != nullptr) {
            std::memcpy(copy, input, bytes);
            size = bytes;
        }
        return copy;
    }
    if (converter.toCodePage == platform::kCodePageUtf16) {
        size_t units = 0;
        char16_t* wide = DecodeSide(converter.fromCodePage, converter.fromLocale,
                                    static_cast<const char*>(input), count, units);
        size = wide != nullptr ? units * 2 : 0;
        return reinterpret_cast<char*>(wide);
    }
    if (converter.fromCodePage == platform::kCodePageUtf16)
        return EncodeSide(converter.toCodePage, converter.toLocale,
                          static_cast<const char16_t*>(input), count, size);
    size_t units = 0;
    char16_t* wide = DecodeSide(converter.fromCodePage, converter.fromLocale,
                                static_cast<const char*>(input), count, units);
    if (wide == nullptr)
        return nullptr;
    char* output = EncodeSide(converter.toCodePage, converter.toLocale, wide, units, size);
    delete[] wide;
    return output;
}

bool SameTextIgnoringCase(const char* left, const char* right) {
    for (; *left != 0 && *right != 0; ++left, ++right)
        if (AsciiLower(*left) != AsciiLower(*right))
            return false;
    return *left == *right;
}

}  // namespace

int EncodingCodePage(const char* name) {
    if (name == nullptr)
        return -1;
    struct Known {
        const char* name;
        int codePage;
    };
    static constexpr Known kKnown[] = {
        {"UNICODELITTLE", 1200}, {"UTF-16", 1200},     {"UTF16", 1200},     {"UCS-2-INTERNAL", 1200},
        {"WCHAR_T", 1200},       {"UTF-8", 65001},     {"UTF8", 65001},     {"ISO-8859-1", 28591},
        {"SHIFT-JIS", 932},      {"SHIFT_JIS", 932},   {"SJIS", 932},
    };
    for (const Known& known : kKnown)
        if (SameTextIgnoringCase(name, known.name))
            return known.codePage;
    // The literal prefixes match exactly; %i reads decimal, 0x hexadecimal
    // and 0 octal, and ignores what follows the number.
    int number = 0;
    for (const char* pattern : {"cp%i", "windows-%i", "CP%i"})
        if (std::sscanf(name, pattern, &number) == 1)
            return number;
    return -1;
}

int ConvertText(const char* target, const char* source, const void* input, size_t count,
                char** output, size_t* outputSize) {
    if (output == nullptr)
        return -1;
    *output = nullptr;
    if (outputSize != nullptr)
        *outputSize = 0;
    // Detection first: it needs no code page of its own (the conversion from
    // the detected encoding resolves both), and it runs for every text of a
    // file, where looking the two names up was a quarter of a node-heavy read.
    if (source != nullptr && std::strcmp(source, "autodetect_utf8") == 0) {
        const unsigned char* bytes = static_cast<const unsigned char*>(input);
        if (input == nullptr || IsValidUtf8(bytes, count)) {
            if (count > 0 && input != nullptr) {
                *output = new (std::nothrow) char[count + 1]();
                if (*output != nullptr) {
                    std::memcpy(*output, input, count);
                    if (outputSize != nullptr)
                        *outputSize = count;
                }
            }
            return 0;
        }
        // Every byte is valid ISO-8859-1, so it is also the fallback.
        const char* detected = !LooksLikeAccentedLatin1(bytes, count) && LooksLikeShiftJis(bytes, count)
                                   ? "SHIFT-JIS"
                                   : "ISO-8859-1";
        return ConvertText(target, detected, input, count, output, outputSize);
    }

    CodePageConverter* converter = new (std::nothrow) CodePageConverter;
    if (converter == nullptr)
        return -1;
    converter->toCodePage = EncodingCodePage(target);
    converter->fromCodePage = EncodingCodePage(source);
    if (converter->toCodePage < 0 && target != nullptr)
        converter->toLocale = target;
    if (converter->fromCodePage < 0 && source != nullptr)
        converter->fromLocale = source;

    size_t size = 0;
    char* converted = input != nullptr && count > 0 ? Convert(*converter, input, count, size) : nullptr;
    // Hebrew and Arabic output is stored in visual order: reversed, but for
    // the last byte (the terminator when the input carried one).
    if (converted != nullptr && size > 1 &&
        (converter->toCodePage == 1255 || converter->toCodePage == 1256)) {
        for (size_t low = 0, high = size - 2; low < high; ++low, --high) {
            char swap = converted[low];
            converted[low] = converted[high];
            converted[high] = swap;
        }
    }
    delete converter;
    *output = converted;
    if (outputSize != nullptr)
        *outputSize = converted != nullptr ? size : 0;
    return 0;
}

size_t EncodeUtf8(char32_t point, char* out) noexcept {
    if (point < 0x80) {
        out[0] = static_cast<char>(point);
        return 1;
    }
    if (point < 0x800) {
        out[0] = static_cast<char>(0xC0 | point >> 6);
        out[1] = static_cast<char>(0x80 | (point & 0x3F));
        return 2;
    }
    if (point < 0x10000) {
        out[0] = static_cast<char>(0xE0 | point >> 12);
        out[1] = static_cast<char>(0x80 | (point >> 6 & 0x3F));
        out[2] = static_cast<char>(0x80 | (point & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | point >> 18);
    out[1] = static_cast<char>(0x80 | (point >> 12 & 0x3F));
    out[2] = static_cast<char>(0x80 | (point >> 6 & 0x3F));
    out[3] = static_cast<char>(0x80 | (point & 0x3F));
    return 4;
}

char* Utf16ToUtf8(const char16_t* text) {
    if (text == nullptr)
        return nullptr;
    // At most 3 bytes a unit (a surrogate pair gives 4 for 2), and room
    // for the last code point's 6.
    size_t units = 0;
    while (text[units] != 0)
        ++units;
    GrowingBlock<char> out;
    if (units > SIZE_MAX / 3 - 6 || !out.Ensure(3 * units + 6))
        return nullptr;
    for (size_t index = 0; text[index] != 0; ++index) {
        if (!out.Ensure(6))
            return nullptr;
        char32_t point = text[index];
        if (point >= 0xDC00 && point <= 0xDFFF)
            return nullptr;  // a low surrogate standing alone
        if (point >= 0xD800 && point <= 0xDBFF) {
            char16_t low = text[index + 1];  // the terminator when high is last
            if (low < 0xDC00 || low > 0xDFFF)
                return nullptr;
            point = (((point & 0x3FF) << 10) | (low & 0x3FF)) + 0x10000;
            ++index;
        }
        char bytes[4];
        size_t length = EncodeUtf8(point, bytes);
        for (size_t byteIndex = 0; byteIndex < length; ++byteIndex)
            out.Put(bytes[byteIndex]);
    }
    return out.Release();
}

char16_t* Utf8ToUtf16(const char* text) {
    if (text == nullptr)
        return nullptr;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    // At most one unit a byte (a 4-byte sequence gives 2), and room for the
    // last code point's 2.
    GrowingBlock<char16_t> out;
    if (!out.Ensure(std::strlen(text) + 2))
        return nullptr;
    for (size_t index = 0; bytes[index] != 0;) {
        unsigned lead = bytes[index++];
        uint32_t value = lead;
        if (lead >= 0x80) {
            if (lead < 0xC0)
                return nullptr;  // a continuation byte as a lead
            // Continuations: the 1 bits after the top bit, at most 5.
            int continuations = 0;
            for (unsigned bit = 0x40; (lead & bit) != 0 && continuations < 5; bit >>= 1)
                ++continuations;
            // The lead's remaining bits: 11, 16, 21, 26 or 31 bits in all.
            value = lead & (0x3Fu >> continuations);
            for (int step = 0; step < continuations; ++step) {
                unsigned next = bytes[index];
                if (next < 0x80 || next > 0xBF)
                    return nullptr;  // also the terminator: input ends inside
                value = value << 6 | (next & 0x3F);
                ++index;
            }
        }
        if (value > 0x10FFFF)
            return nullptr;
        if (!out.Ensure(2))
            return nullptr;
        if (value > 0xFFFF) {
            out.Put(static_cast<char16_t>(((value - 0x10000) >> 10) | 0xD800));
            out.Put(static_cast<char16_t>((value & 0x3FF) | 0xDC00));
        } else {
            out.Put(static_cast<char16_t>(value));
        }
    }
    return out.Release();
}

bool IsValidUtf8(const unsigned char* bytes, size_t count) {
    if (bytes == nullptr)
        return count == 0;
    for (size_t index = 0; index < count;) {
        unsigned char lead = bytes[index];
        size_t continuations = 0;
        if (lead < 0x80)
            continuations = 0;
        else if (lead >= 0xC0 && lead <= 0xDF)
            continuations = 1;
        else if (lead >= 0xE0 && lead <= 0xEF)
            continuations = 2;
        else if (lead >= 0xF0 && lead <= 0xF7)
            continuations = 3;
        else
            return false;
        if (continuations > count - index - 1)
            return false;
        for (size_t step = 1; step <= continuations; ++step)
            if (bytes[index + step] < 0x80 || bytes[index + step] > 0xBF)
                return false;
        if (lead == 0xED && (bytes[index + 1] & 0xA0) == 0xA0)
            return false;  // an encoded surrogate
        index += continuations + 1;
    }
    return true;
}

bool LooksLikeAccentedLatin1(const unsigned char* bytes, size_t count) {
    static constexpr unsigned char kAccented[] = {0xE9, 0xE8, 0xE7, 0xE0, 0xEA, 0xFB, 0xF9,
                                                  0xE2, 0xEE, 0xEF, 0xF6, 0xEB, 0xF1};
    size_t run = 0;
    for (size_t index = 0; index < count; ++index) {
        unsigned char byte = bytes[index];
        if (byte < 0x80) {
            run = 0;
            continue;
        }
        if (std::memchr(kAccented, byte, sizeof kAccented) == nullptr || ++run > 2)
            return false;
    }
    return true;
}

bool LooksLikeShiftJis(const unsigned char* bytes, size_t count) {
    size_t run = 0;
    size_t longest = 0;
    for (size_t index = 0; index < count;) {
        unsigned char byte = bytes[index];
        if ((byte >= 0x81 && byte <= 0x84) || (byte >= 0x87 && byte <= 0x9F)) {
            unsigned char trail = index + 1 < count ? bytes[index + 1] : 0;
            if (trail < 0x40 || trail > 0xFC)
                return false;
            index += 2;
            ++run;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            index += 2;
            ++run;
        } else if (byte >= 0x80) {
            return false;
        } else {
            if (run > longest)
                longest = run;
            run = 0;
            ++index;
        }
    }
    return longest >= 2;
}
