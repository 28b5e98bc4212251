// The default error and warning reporters and the load/unload hook.
#include "support/Reporting.h"

#include <cstdarg>
#include <string>

#include "platform/Platform.h"
#include "support/WideFormat.h"

namespace {

// The conversion letters of a format in order ("%d: [%s]" gives "ds"), with
// length modifiers and '*' kept, so that "%d", "%lld" and "%*d" differ.
std::u16string Placeholders(const char16_t* format) {
    std::u16string letters;
    for (const char16_t* cursor = format; *cursor != 0; ++cursor) {
        if (*cursor != u'%')
            continue;
        ++cursor;
        if (*cursor == u'%')
            continue;
        for (; *cursor != 0 && std::u16string_view(u"-+ #0123456789.*").find(*cursor) != std::u16string_view::npos;
             ++cursor)
            if (*cursor == u'*')
                letters += u'*';  // a '*' consumes an argument of its own
        while (*cursor != 0 && std::u16string_view(u"hlqzjtL").find(*cursor) != std::u16string_view::npos)
            letters += *cursor++;
        if (*cursor == 0)
            break;
        letters += *cursor;
    }
    return letters;
}

// A translated header is used as a format with the default's arguments. One
// whose placeholders differ (a damaged message file, a careless translator)
// would read the arguments as other types, so the default is used instead.
const char16_t* HeaderFormat(const char16_t* key, const char16_t* defaultText) {
    const char16_t* translated = LookUpMessage(key, defaultText);
    if (translated != defaultText && Placeholders(translated) != Placeholders(defaultText))
        return defaultText;
    return translated;
}

struct HeaderKeys {
    const char16_t* withContextKey;
    const char16_t* withContext;
    const char16_t* plainKey;
    const char16_t* plain;
};

int Report(int32_t& counter, const HeaderKeys& keys, const char16_t* context, const char16_t* format,
           va_list args) {
    ++counter;
    char16_t message[1024];  // longer messages are cut at 1023 units
    FormatWideV(message, sizeof message / sizeof message[0], format, args);
    std::u16string header =
        context != nullptr
            ? FormatWideString(HeaderFormat(keys.withContextKey, keys.withContext), counter, context)
            : FormatWideString(HeaderFormat(keys.plainKey, keys.plain), counter);
    platform::WriteStandardOutput(header.c_str());
    platform::WriteStandardOutput(message);
    return 0;
}

constexpr HeaderKeys kErrorKeys = {u"GENERAL:17", u"\n  ERROR %d: [%s]\n", u"GENERAL:1",
                                   u"\n  ERROR %d: \n  "};
constexpr HeaderKeys kWarningKeys = {u"GENERAL:18", u"\n  WARNING %d : [%s]\n", u"GENERAL:2",
                                     u"\n  WARNING %d :\n  "};

unsigned g_usageMessage = 0;

}  // namespace

int DefaultError(const char16_t* context, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    int result = Report(DefaultReportState().errors, kErrorKeys, context, format, args);
    va_end(args);
    return result;
}

int DefaultWarning(const char16_t* context, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    int result = Report(DefaultReportState().warnings, kWarningKeys, context, format, args);
    va_end(args);
    return result;
}

void OnModuleLoad() {
    g_usageMessage = platform::RegisterNamedMessage(u"MsgModUsgCntChange");
    platform::BroadcastWindowMessage(g_usageMessage);
}

void OnModuleUnload() {
    if (g_usageMessage == 0)
        g_usageMessage = platform::RegisterNamedMessage(u"MsgModUsgCntChange");
    platform::BroadcastWindowMessage(g_usageMessage);
    ReleaseMessageCatalogue();
}
