// The human-readable summary of an import: the format check's header facts,
// the results, the product tree with locations, parts and views, and the
// counts of the model's objects.
#pragma once

#include <ostream>
#include <string>

#include "cli/PluginHost.h"

void PrintSummary(std::ostream& out, const PluginHost& host, const std::string& file, const ImportResult& result);
