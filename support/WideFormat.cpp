// printf over UTF-16 text.
//
// The format is read one conversion at a time. Numbers are handed to
// snprintf as a rebuilt single conversion ("%-08.3lld" and the like) with the
// argument already fetched, so their rendering is exactly the C library's;
// strings are copied here with width and precision, so that a string
// argument is never read as a format. %n is refused: it writes through an
// argument.
#include "support/WideFormat.h"

#include "support/TextConversion.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// va_list cannot be passed down by reference portably; a copy inside a
// struct can.
struct Arguments {
    va_list list;
};

enum class Length { None, Char, Short, Long, LongLong, Size, Max, Ptrdiff, LongDouble };

struct Spec {
    std::string flags;
    int width = -1;      // -1: none
    int precision = -1;  // -1: none
    Length length = Length::None;
    char conversion = 0;
    bool leftAlign() const { return flags.find('-') != std::string::npos; }
};

// Output sink writing at most capacity - 1 elements, counting everything.
template <typename Out>
class Sink {
public:
    Sink(Out* out, size_t capacity) : m_out(out), m_capacity(capacity) {}
    void Put(Out unit) {
        if (m_out != nullptr && m_length + 1 < m_capacity)
            m_out[m_length] = unit;
        ++m_length;
    }
    int Finish() {
        if (m_out != nullptr && m_capacity > 0)
            m_out[m_length < m_capacity ? m_length : m_capacity - 1] = 0;
        return m_length > static_cast<size_t>(INT32_MAX) ? -1 : static_cast<int>(m_length);
    }
    int Fail() {
        Finish();
        return -1;
    }

private:
    Out* m_out;
    size_t m_capacity;
    size_t m_length = 0;
};

// Code points of a string argument, decoded from UTF-8 or UTF-16 (bad input
// passes through unit by unit; formatting never fails on text).
std::u32string CodePoints(const char* text) {
    std::u32string points;
    size_t count = std::strlen(text);
    for (size_t index = 0; index < count;) {
        unsigned char lead = static_cast<unsigned char>(text[index]);
        size_t extra = lead >= 0xF0 && lead < 0xF8 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        if (lead >= 0xF8 || (lead >= 0x80 && lead < 0xC0))
            extra = 0;
        char32_t value = extra == 0 ? lead : lead & (0x3F >> extra);
        size_t used = 1;
        for (; used <= extra && index + used < count; ++used) {
            unsigned char next = static_cast<unsigned char>(text[index + used]);
            if ((next & 0xC0) != 0x80)
                break;
            value = value << 6 | (next & 0x3F);
        }
        if (used != extra + 1) {
            value = lead;
            used = 1;
        }
        points.push_back(value);
        index += used;
    }
    return points;
}

std::u32string CodePoints(const char16_t* text) {
    std::u32string points;
    for (size_t index = 0; text[index] != 0; ++index) {
        char16_t unit = text[index];
        char16_t next = text[index + 1];
        if (unit >= 0xD800 && unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
            points.push_back(0x10000 + ((unit & 0x3FFu) << 10 | (next & 0x3FFu)));
            ++index;
        } else {
            points.push_back(unit);
        }
    }
    return points;
}

void AppendUnits(std::u16string& out, char32_t point) {
    if (point >= 0x10000 && point <= 0x10FFFF) {
        out.push_back(static_cast<char16_t>(0xD800 | (point - 0x10000) >> 10));
        out.push_back(static_cast<char16_t>(0xDC00 | (point & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(point));
    }
}

void AppendUnits(std::string& out, char32_t point) {
    char bytes[4];
    out.append(bytes, EncodeUtf8(point, bytes));
}

// Text in the output's own units. The precision counts output units and never
// splits a character.
template <typename Out>
std::basic_string<Out> Render(const std::u32string& points, int precision) {
    std::basic_string<Out> out;
    for (char32_t point : points) {
        std::basic_string<Out> one;
        AppendUnits(one, point);
        if (precision >= 0 && out.size() + one.size() > static_cast<size_t>(precision))
            break;
        out += one;
    }
    return out;
}

template <typename Out>
void PutPadded(Sink<Out>& sink, const Spec& spec, const std::basic_string<Out>& text) {
    size_t width = spec.width > 0 ? static_cast<size_t>(spec.width) : 0;
    size_t padding = width > text.size() ? width - text.size() : 0;
    if (!spec.leftAlign())
        for (size_t index = 0; index < padding; ++index)
            sink.Put(Out(' '));
    for (Out unit : text)
        sink.Put(unit);
    if (spec.leftAlign())
        for (size_t index = 0; index < padding; ++index)
            sink.Put(Out(' '));
}

// Reads flags, width, precision and length after a '%'. False for a format
// that ends inside the conversion.
template <typename In>
bool ParseSpec(const In*& cursor, Arguments& args, Spec& spec) {
    while (*cursor == In('-') || *cursor == In('+') || *cursor == In(' ') || *cursor == In('#') ||
           *cursor == In('0')) {
        if (spec.flags.find(static_cast<char>(*cursor)) == std::string::npos)
            spec.flags += static_cast<char>(*cursor);
        ++cursor;
    }
    // A number or '*'; false when neither is there.
    auto readNumber = [&](int& value) {
        if (*cursor == In('*')) {
            value = va_arg(args.list, int);
            ++cursor;
            return true;
        }
        if (*cursor < In('0') || *cursor > In('9'))
            return false;
        long long number = 0;
        while (*cursor >= In('0') && *cursor <= In('9')) {
            number = number * 10 + (*cursor - In('0'));
            if (number > 100000)
                number = 100000;  // an absurd width is capped, never overflows
            ++cursor;
        }
        value = static_cast<int>(number);
        return true;
    };
    int width = 0;
    if (readNumber(width)) {
        if (width < 0) {
            // A negative '*' width means left alignment, as in printf.
            spec.flags += '-';
            width = width == INT32_MIN ? INT32_MAX : -width;
        }
        spec.width = width;
    }
    if (*cursor == In('.')) {
        ++cursor;
        int precision = 0;
        readNumber(precision);
        spec.precision = precision < 0 ? -1 : precision;  // negative '*': none
    }
    switch (*cursor) {
    case In('h'):
        ++cursor;
        spec.length = Length::Short;
        if (*cursor == In('h')) {
            ++cursor;
            spec.length = Length::Char;
        }
        break;
    case In('l'):
        ++cursor;
        spec.length = Length::Long;
        if (*cursor == In('l')) {
            ++cursor;
            spec.length = Length::LongLong;
        }
        break;
    case In('q'): ++cursor; spec.length = Length::LongLong; break;
    case In('z'): ++cursor; spec.length = Length::Size; break;
    case In('j'): ++cursor; spec.length = Length::Max; break;
    case In('t'): ++cursor; spec.length = Length::Ptrdiff; break;
    case In('L'): ++cursor; spec.length = Length::LongDouble; break;
    default: break;
    }
    if (*cursor == 0 || *cursor > In(0x7F))
        return false;
    spec.conversion = static_cast<char>(*cursor++);
    return true;
}

std::string NumberSpec(const Spec& spec, const char* length) {
    std::string text = "%" + spec.flags;
    if (spec.width >= 0)
        text += std::to_string(spec.width);
    if (spec.precision >= 0)
        text += "." + std::to_string(spec.precision);
    return text + length + spec.conversion;
}

// One number through snprintf; false for a conversion that is not a number.
bool FormatNumber(const Spec& spec, Arguments& args, std::string& out) {
    char buffer[512];
    int written = -1;
    auto print = [&](const char* length, auto value) {
        std::string format = NumberSpec(spec, length);
        written = std::snprintf(buffer, sizeof buffer, format.c_str(), value);
        if (written >= static_cast<int>(sizeof buffer)) {
            std::string large(static_cast<size_t>(written) + 1, '\0');
            std::snprintf(large.data(), large.size(), format.c_str(), value);
            out.assign(large.c_str(), static_cast<size_t>(written));
        } else if (written >= 0) {
            out.assign(buffer, static_cast<size_t>(written));
        }
    };
    switch (spec.conversion) {
    case 'd':
    case 'i':
        switch (spec.length) {
        case Length::Long: print("l", va_arg(args.list, long)); break;
        case Length::LongLong: print("ll", va_arg(args.list, long long)); break;
        case Length::Size:
        case Length::Ptrdiff: print("t", va_arg(args.list, ptrdiff_t)); break;
        case Length::Max: print("j", va_arg(args.list, intmax_t)); break;
        case Length::Char: print("hh", va_arg(args.list, int)); break;
        case Length::Short: print("h", va_arg(args.list, int)); break;
        default: print("", va_arg(args.list, int)); break;
        }
        break;
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        switch (spec.length) {
        case Length::Long: print("l", va_arg(args.list, unsigned long)); break;
        case Length::LongLong: print("ll", va_arg(args.list, unsigned long long)); break;
        case Length::Size: print("z", va_arg(args.list, size_t)); break;
        case Length::Ptrdiff: print("t", va_arg(args.list, ptrdiff_t)); break;
        case Length::Max: print("j", va_arg(args.list, uintmax_t)); break;
        case Length::Char: print("hh", va_arg(args.list, unsigned)); break;
        case Length::Short: print("h", va_arg(args.list, unsigned)); break;
        default: print("", va_arg(args.list, unsigned)); break;
        }
        break;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        if (spec.length == Length::LongDouble)
            print("L", va_arg(args.list, long double));
        else
            print("", va_arg(args.list, double));
        break;
    case 'p': print("", va_arg(args.list, void*)); break;
    default: return false;
    }
    return written >= 0;
}

// A string argument in the output's units. Narrow text copied into narrow
// output keeps its bytes as they are (it may be any code page); across the
// two widths UTF-8 is assumed, and bytes that are not UTF-8 pass as Latin-1.
template <typename Out>
std::basic_string<Out> StringArgument(bool wideArgument, Arguments& args, int precision) {
    if (wideArgument) {
        const char16_t* value = va_arg(args.list, const char16_t*);
        return Render<Out>(CodePoints(value != nullptr ? value : u"(null)"), precision);
    }
    const char* value = va_arg(args.list, const char*);
    if (value == nullptr)
        value = "(null)";
    if constexpr (sizeof(Out) == 1) {
        size_t length = std::strlen(value);
        if (precision >= 0 && static_cast<size_t>(precision) < length)
            length = static_cast<size_t>(precision);
        return std::string(value, length);
    } else {
        return Render<Out>(CodePoints(value), precision);
    }
}

// The formatting loop, shared by the wide and the narrow form; they differ in
// which string conversions take UTF-16 arguments (see below).
template <typename Out>
int FormatCore(Out* out, size_t capacity, const Out* format, va_list list) {
    constexpr bool kWide = sizeof(Out) == 2;
    Sink<Out> sink(out, capacity);
    if (format == nullptr)
        return sink.Fail();
    Arguments args;
    va_copy(args.list, list);
    int result = 0;
    for (const Out* cursor = format; *cursor != 0;) {
        if (*cursor != Out('%')) {
            sink.Put(*cursor++);
            continue;
        }
        ++cursor;
        if (*cursor == Out('%')) {
            sink.Put(Out('%'));
            ++cursor;
            continue;
        }
        Spec spec;
        if (!ParseSpec(cursor, args, spec)) {
            result = -1;
            break;
        }
        std::basic_string<Out> text;
        switch (spec.conversion) {
        case 's':
        case 'S': {
            // Wide format: %s and %ls take UTF-16, %hs and %S narrow UTF-8.
            // Narrow format: %s and %hs take narrow text, %ls and %S UTF-16.
            bool wideArgument = spec.length == Length::Long ||
                                (spec.length != Length::Short && ((spec.conversion == 's') == kWide));
            text = StringArgument<Out>(wideArgument, args, spec.precision);
            break;
        }
        case 'c':
        case 'C': {
            unsigned value = static_cast<unsigned>(va_arg(args.list, int));
            bool wideArgument = spec.length == Length::Long || (spec.conversion == 'c') == kWide;
            if (!kWide && !wideArgument)
                text.assign(1, static_cast<Out>(value & 0xFF));  // a byte stays a byte
            else
                text = Render<Out>(std::u32string(1, wideArgument ? value & 0xFFFF : value & 0xFF), -1);
            break;
        }
        default: {
            std::string number;
            if (!FormatNumber(spec, args, number)) {
                result = -1;
                break;
            }
            for (char byte : number)
                sink.Put(static_cast<Out>(static_cast<unsigned char>(byte)));
            continue;
        }
        }
        if (result < 0)
            break;
        PutPadded(sink, spec, text);
    }
    va_end(args.list);
    return result < 0 ? sink.Fail() : sink.Finish();
}

}  // namespace

int FormatWideV(char16_t* out, size_t capacity, const char16_t* format, va_list args) {
    return FormatCore(out, capacity, format, args);
}

int FormatWide(char16_t* out, size_t capacity, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    int result = FormatWideV(out, capacity, format, args);
    va_end(args);
    return result;
}

std::u16string FormatWideStringV(const char16_t* format, va_list args) {
    va_list counting;
    va_copy(counting, args);
    int length = FormatWideV(nullptr, 0, format, counting);
    va_end(counting);
    if (length <= 0)
        return {};
    std::u16string text(static_cast<size_t>(length), u'\0');
    FormatWideV(text.data(), text.size() + 1, format, args);
    return text;
}

std::u16string FormatWideString(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::u16string text = FormatWideStringV(format, args);
    va_end(args);
    return text;
}

std::string FormatNarrowString(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list counting;
    va_copy(counting, args);
    int length = FormatNarrowV(nullptr, 0, format, counting);
    va_end(counting);
    std::string text;
    if (length > 0) {
        text.assign(static_cast<size_t>(length), '\0');
        FormatNarrowV(text.data(), text.size() + 1, format, args);
    }
    va_end(args);
    return text;
}

int FormatNarrowV(char* out, size_t capacity, const char* format, va_list args) {
    return FormatCore(out, capacity, format, args);
}

int FormatNarrow(char* out, size_t capacity, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = FormatNarrowV(out, capacity, format, args);
    va_end(args);
    return result;
}

size_t WideLength(const char16_t* text) noexcept {
    size_t length = 0;
    while (text != nullptr && text[length] != 0)
        ++length;
    return length;
}
