// Process-private scratch files, deleted when closed.
#pragma once

#include <cstdio>

// A new temporary file "tkx..." open for binary reading and writing, or null.
FILE* CreateTemporaryFile();
