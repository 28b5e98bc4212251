/*
 * Looks up the meaning of result codes and formats nonzero ones as "5 (meaning)".
 */
#include "cli/ResultCodes.h"

#include "boundary/OrvelPlugin.h"

const char* ResultMeaning(int code) { return OrvelResultMeaning(code); }

std::string CodeWithMeaning(int code) {
    if (code == 0) return "0";
    return std::to_string(code) + " (" + ResultMeaning(code) + ")";
}
