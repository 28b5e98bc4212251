// Compiler attributes that differ between GCC/Clang on ELF, mingw-w64 GCC on
// PE and MSVC, behind one name each, so that the sources stay portable.
#pragma once

// Lets the compiler check a printf-style format against its arguments.
// mingw's default printf archetype is the Microsoft runtime's, which knows
// neither %zu nor %llu; the project builds with __USE_MINGW_ANSI_STDIO=1 and
// checks against the GNU archetype that this stdio then implements. MSVC has
// no such attribute.
#if defined(_MSC_VER) && !defined(__clang__)
#define ORVEL_PRINTF_FORMAT(formatIndex, firstArgument)
#elif defined(__MINGW32__)
#define ORVEL_PRINTF_FORMAT(formatIndex, firstArgument) \
    __attribute__((format(gnu_printf, formatIndex, firstArgument)))
#else
#define ORVEL_PRINTF_FORMAT(formatIndex, firstArgument) \
    __attribute__((format(printf, formatIndex, firstArgument)))
#endif

// Exports a function from a module built without a module-definition file
// (the message resource libraries): a dllexport on Windows, default
// visibility under -fvisibility=hidden elsewhere.
#if defined(_WIN32)
#define ORVEL_MODULE_EXPORT __declspec(dllexport)
#else
#define ORVEL_MODULE_EXPORT __attribute__((visibility("default")))
#endif
