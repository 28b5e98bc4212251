// Readers of the attributes a host object received, for the tests of every
// translator that writes them.
#pragma once

#include <string>
#include <vector>

#include "host/KxAttributes.h"

// One line per attribute, in order: "title: kind value, kind value", kinds
// int, real and text ("AlphaCutOff: real 0.5").
std::vector<std::string> AttributeLines(const KxPRCAllBase& object);
