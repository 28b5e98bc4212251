// Helpers shared by the implementation files of this layer.
#pragma once

#include <string>

namespace platform::internal {

// Lenient conversions for texts crossing to and from the system.
std::string WideToUtf8(const char16_t* text);
std::u16string Utf8ToWide(const char* text);

}  // namespace platform::internal
