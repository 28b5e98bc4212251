#include "cli/ResultCodes.h"

const char* ResultMeaning(int code) {
    switch (code) {
        case 0: return "success";
        case -2: return "the plug-in received no function table";
        case -1001: return "a new file entry, not read yet";
        case -1004: return "memory ran out during the format check or the read";
        case -1006: return "the file does not parse as glTF, as text or as binary";
        case -1008: return "an index points outside its array, or an accessor has the wrong type";
        case -1009: return "an unsupported feature: primitive mode, sparse accessor or image components";
        case -1010: return "the host refused a tessellation, picture, texture definition or texture application";
        case -1014: return "the file is glTF 1.0 or older and is not read";
        case -1015: return "the file needs a glTF version newer than 2.0 and is not read";
        case -1099: return "an exception reached the plug-in's boundary";
    }
    return "an unknown code";
}

std::string CodeWithMeaning(int code) {
    if (code == 0) return "0";
    return std::to_string(code) + " (" + ResultMeaning(code) + ")";
}
