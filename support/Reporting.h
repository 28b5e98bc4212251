// Default reporters, the message catalogue and the load/unload hook.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Numbered error and warning reporters used until the host installs its
// table: header (translated through the catalogue) then message, on stdout.
int DefaultError(const char16_t* context, const char16_t* format, ...);
int DefaultWarning(const char16_t* context, const char16_t* format, ...);

// The default message state that reportState points at.
struct DefaultMessageState {
    int32_t errors;
    int32_t warnings;
    int32_t indentation;
};
DefaultMessageState& DefaultReportState() noexcept;

// Translated text for a key such as u"GENERAL:17" (in a ring of 20 buffers of
// 512 units), or the default text itself.
const char16_t* LookUpMessage(const char16_t* key, const char16_t* defaultText);

// Loads the message resource library (unloading any earlier one); true when a
// library is loaded afterwards. Failures are shown in a message box.
bool LoadMessageResourceLibrary(const char16_t* path);

// Enters a section in the catalogue: with a null path without a file, else
// descrambled from the message file. Index of the entry, or -1.
int ReadMessageFile(const char* section, const char* path, const char* language);
void ReleaseMessageCatalogue();

// Number of sections in the catalogue (with or without a file).
size_t MessageCatalogueSize() noexcept;

// The text function that a message resource library exports as PeloOrGetTxt:
// key, default text, buffer, capacity of the buffer in units (512). Above 0
// when it wrote the terminated translation into the buffer.
using MessageTextFunction = int (*)(const char16_t* key, const char16_t* defaultText,
                                    char16_t* buffer, int capacity);

// Message files: 256-byte blocks scrambled with the library's key.
void ScrambleBlock(unsigned char* block, size_t count);
void DescrambleBlock(unsigned char* block, size_t count);
enum : size_t { kMessageBlockSize = 256 };
// The text that starts the first block of a message file, descrambled:
// "FICHIER de MESSAGES:<section>:<language>\n"; a zero byte follows it.
std::string MessageFileHeader(const char* section, const char* language);

// Run by the plug-in's load and unload hook.
void OnModuleLoad();
void OnModuleUnload();
