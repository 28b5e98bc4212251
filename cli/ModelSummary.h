// The human-readable summary of an import: the format check's header facts,
// the results with their meanings, the world bounding box, the product tree
// with locations, parts and views, the parts with their triangles and
// vertices, and the counts of the model's objects.
#pragma once

#include <ostream>
#include <string>

#include "cli/PluginHost.h"

struct SummaryOptions {
    static constexpr int kDepthAutomatic = -1;
    static constexpr int kDepthAll = 1 << 30;
    // The header facts, results, bounding box and counts only: no tree, no
    // part list.
    bool countsOnly = false;
    // The tree down to this level (the roots are level 1). Automatic: the
    // whole tree when it has at most kTreeLines lines, else the levels that
    // fit in them. Below kDepthAll the part list stops after kPartLines
    // parts. Every cut ends with a note saying how to see the whole.
    int depth = kDepthAutomatic;
    static constexpr uint64_t kTreeLines = 200;
    static constexpr uint64_t kPartLines = 50;
};

void PrintSummary(std::ostream& out, const PluginHost& host, const std::string& file, const ImportResult& result,
                  const SummaryOptions& options = {});
