// The benchmark's results per file, their medians, and the printed tables:
// the main table, the details, the scaling series and the targets.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/Measure.h"

namespace bench {

struct FileEntry {
    std::string path;
    std::string name;   // file name, as printed
    std::string shape;  // geometry, nodes, materials, textures, compressed, or "other"
    uint32_t size = 0;  // the shape's size parameter (0 for other files)
    bool series = false;
    bool main = true;
};

struct FileResult {
    FileEntry entry;
    uint64_t fileBytes = 0;
    int repetitions = 0;
    std::string failure;  // empty when every phase ran
    std::vector<PhaseSample> tinygltf, plugin, floor, assimp, occt;
};

// Every field the median of that field over the samples (an empty vector
// gives a zero sample).
PhaseSample Median(const std::vector<PhaseSample>& samples);

struct ReportOptions {
    bool plugin = true;
    bool assimp = true;
    bool occt = true;
};

void PrintMainTable(std::FILE* out, const std::vector<FileResult>& results, const ReportOptions& options);
void PrintDetails(std::FILE* out, const std::vector<FileResult>& results, const ReportOptions& options);
void PrintSeries(std::FILE* out, const std::vector<FileResult>& results);
void PrintTargets(std::FILE* out, const std::vector<FileResult>& results, const ReportOptions& options);
// One header line and one line per file, tab-separated medians.
void PrintTsv(std::FILE* out, const std::vector<FileResult>& results);

}  // namespace bench
