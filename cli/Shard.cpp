#include "cli/Shard.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>

namespace {

// A whole decimal number of at most a million, with nothing after it but end.
bool ReadNumber(const char*& text, unsigned& value) {
    if (*text < '0' || *text > '9') return false;
    char* end = nullptr;
    errno = 0;
    unsigned long number = std::strtoul(text, &end, 10);
    if (errno != 0 || number > 1000000) return false;
    value = static_cast<unsigned>(number);
    text = end;
    return true;
}

}  // namespace

bool ParseShard(const std::string& text, Shard& shard) {
    const char* cursor = text.c_str();
    Shard parsed;
    if (!ReadNumber(cursor, parsed.index) || *cursor++ != '/' || !ReadNumber(cursor, parsed.count) || *cursor != 0)
        return false;
    if (parsed.index < 1 || parsed.index > parsed.count) return false;
    shard = parsed;
    return true;
}

std::vector<std::string> FilesOfShard(const std::vector<std::string>& files, const Shard& shard) {
    std::vector<std::string> sorted = files;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // Share K takes [M (K-1) / N, M K / N): balanced to within one file.
    const size_t total = sorted.size();
    const size_t first = total * (shard.index - 1) / shard.count;
    const size_t last = total * shard.index / shard.count;
    const std::set<std::string> mine(sorted.begin() + first, sorted.begin() + last);
    std::vector<std::string> taken;
    for (const std::string& file : files)
        if (mine.count(file) != 0) taken.push_back(file);
    return taken;
}
