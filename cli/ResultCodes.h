// What the plug-in's result and status codes mean, in words for the summary,
// the batch lines and the JSON lines.
#pragma once

#include <string>

// "success", "the file is glTF 1.0 or older and is not read", ...; "an
// unknown code" for a code the plug-in does not give (OrvelResultMeaning of
// the public header).
const char* ResultMeaning(int code);

// "-1014 (the file is glTF 1.0 or older and is not read)"; "0" for success.
std::string CodeWithMeaning(int code);
