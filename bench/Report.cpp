/*
 * Turns the repeated samples of each benchmark file into the printed report: a main table, a
 * details table, scaling series, verdicts against fixed targets and a tab-separated dump. Each
 * printer goes through MediansOf, which reduces the samples of every phase to one median
 * PhaseSample, and derives its ratios from that. The plug-in's own part is a difference of two
 * times, so it can come out tiny or negative; Fixed shows figures that are not finite as a dash
 * and AtMost refuses them. No state is kept between calls: the printers read the results and write
 * to the given stream.
 */
#include "bench/Report.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/Platform.h"
#include "support/Workers.h"

namespace bench {

namespace {

// Sorts a copy of one field over the samples and takes the middle. With an even count a
// floating-point field averages the two middle values, while an integer field takes the upper one
// and so stays a value that was measured: 1, 2, 3, 4 gives 2.5 as a double and 3 as a count. The
// samples must not be empty, since there would be no middle element to read; Median checks that
// first.
template <class T>
T MedianOf(const std::vector<PhaseSample>& samples, T PhaseSample::*field) {
    std::vector<T> values;
    values.reserve(samples.size());
    for (const PhaseSample& sample : samples) values.push_back(sample.*field);
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    if constexpr (std::is_floating_point_v<T>) return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    else return values[n / 2];
}

double Megabytes(uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// The plug-in's part of the time: its whole check and read less tinygltf's load.
double Translation(const PhaseSample& tinygltf, const PhaseSample& plugin) { return plugin.ms - tinygltf.ms; }

// Allows a tenth over tinygltf's peak and the finished host model together: 100 MB and 50 MB give
// a limit of 165 MB.
uint64_t PeakLimit(const PhaseSample& tinygltf, const PhaseSample& plugin) {
    return static_cast<uint64_t>(1.1 * static_cast<double>(tinygltf.peakBytes + plugin.modelBytes));
}

// PNG encodes seen by the codec probe, or, when the probe saw none although
// pictures were made, the distinct PNG blocks among them marked with "~".
std::string EncodeCount(const PhaseSample& plugin) {
    if (plugin.pngEncodes == 0 && plugin.pictures > 0) return "~" + std::to_string(plugin.distinctPngs);
    return std::to_string(plugin.pngEncodes);
}

// One median sample per phase of a file. A phase that never ran leaves an all-zero sample, which
// looks like a time of 0 ms, so the two optional libraries carry a flag that tells absent from
// measured.
struct Medians {
    PhaseSample tinygltf, plugin, floor, assimp, occt;
    bool hasAssimp, hasOcct;
};

// The initialisers are positional and have to follow the member order of Medians; swapping two
// samples would still compile, as they share a type.
Medians MediansOf(const FileResult& result) {
    return {Median(result.tinygltf), Median(result.plugin), Median(result.floor), Median(result.assimp),
            Median(result.occt), !result.assimp.empty(), !result.occt.empty()};
}

// Threads the plug-in's read uses for its pictures: one per distinct image,
// at most the processors it may run on (support/Workers.h).
unsigned Workers(const PhaseSample& plugin) { return static_cast<unsigned>(WorkerCount(plugin.distinctPngs)); }

// Lets callers form ratios without testing the divisor: a zero time below the line gives infinity
// or NaN, which prints as a dash. A negative figure is finite and prints as it is.
std::string Fixed(double value, int decimals) {
    if (!std::isfinite(value)) return "-";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string Verdict(bool met) { return met ? "met" : "MISSED"; }

// A figure meets an upper limit when it is a real, non-negative number no
// larger than the limit (equal is met). A negative figure is a measurement
// that went wrong (a difference of two noisy times), never a success.
bool AtMost(double value, double limit) { return std::isfinite(value) && value >= 0 && value <= limit; }
// One time is ahead of another when both are real and positive and it is
// strictly smaller.
bool Ahead(double time, double other) { return std::isfinite(time) && time > 0 && std::isfinite(other) && time < other; }

}  // namespace

// Each field is reduced on its own, so the figures of the result need not come from one
// repetition. No samples give a default sample of zeros. A field added to PhaseSample has to be
// added here too, or it keeps its default in the reports.
PhaseSample Median(const std::vector<PhaseSample>& samples) {
    PhaseSample m;
    if (samples.empty()) return m;
    m.ms = MedianOf(samples, &PhaseSample::ms);
    m.checkMs = MedianOf(samples, &PhaseSample::checkMs);
    m.readMs = MedianOf(samples, &PhaseSample::readMs);
    m.instructions = MedianOf(samples, &PhaseSample::instructions);
    m.checkInstructions = MedianOf(samples, &PhaseSample::checkInstructions);
    m.readInstructions = MedianOf(samples, &PhaseSample::readInstructions);
    m.peakBytes = MedianOf(samples, &PhaseSample::peakBytes);
    m.result = samples.front().result;
    m.checkResult = samples.front().checkResult;
    // Result codes are not reduced to a median: one failed repetition marks the whole phase, so 0,
    // -1, 0 gives -1. With several failures the last code is kept.
    for (const PhaseSample& sample : samples) {
        if (sample.result != 0) m.result = sample.result;
        if (sample.checkResult != 0) m.checkResult = sample.checkResult;
    }
    m.pngEncodes = MedianOf(samples, &PhaseSample::pngEncodes);
    m.encodedPixels = MedianOf(samples, &PhaseSample::encodedPixels);
    m.encodeMs = MedianOf(samples, &PhaseSample::encodeMs);
    m.decodes = MedianOf(samples, &PhaseSample::decodes);
    m.decodeMs = MedianOf(samples, &PhaseSample::decodeMs);
    m.modelBytes = MedianOf(samples, &PhaseSample::modelBytes);
    m.arrayBytes = MedianOf(samples, &PhaseSample::arrayBytes);
    m.arrays = MedianOf(samples, &PhaseSample::arrays);
    m.occurrences = MedianOf(samples, &PhaseSample::occurrences);
    m.parts = MedianOf(samples, &PhaseSample::parts);
    m.tessellations = MedianOf(samples, &PhaseSample::tessellations);
    m.pictures = MedianOf(samples, &PhaseSample::pictures);
    m.distinctPngs = MedianOf(samples, &PhaseSample::distinctPngs);
    m.errors = MedianOf(samples, &PhaseSample::errors);
    m.warnings = MedianOf(samples, &PhaseSample::warnings);
    return m;
}

// One row per file marked main. Plug-in columns show a dash when the plug-in was left out or has
// no samples, and a failure is appended after the last column, so a failed file still shows what
// was measured.
void PrintMainTable(std::FILE* out, const std::vector<FileResult>& results, const ReportOptions& options) {
    std::fprintf(out, "%-26s %7s %9s %9s %7s %8s %9s %8s %9s %8s %8s %7s %8s\n", "file", "MB", "tinygltf",
                 "plug-in", "ratio", "tr/floor", "assimp", "pl/asmp", "OCCT", "pl/occt", "peak MB", "PNG enc",
                 "model MB");
    for (const FileResult& result : results) {
        if (!result.entry.main) continue;
        const Medians m = MediansOf(result);
        const double translation = Translation(m.tinygltf, m.plugin);
        const bool plugin = options.plugin && !result.plugin.empty();
        // The c_str() pointers come from temporary strings, which live until the whole fprintf
        // expression ends. Storing one in a pointer before the call would leave it dangling.
        std::fprintf(out, "%-26s %7.1f %9s %9s %7s %8s %9s %8s %9s %8s %8s %7s %8s%s\n", result.entry.name.c_str(),
                     Megabytes(result.fileBytes), Fixed(m.tinygltf.ms, 1).c_str(),
                     plugin ? Fixed(m.plugin.ms, 1).c_str() : "-",
                     plugin ? Fixed(m.plugin.ms / m.tinygltf.ms, 2).c_str() : "-",
                     plugin && m.floor.ms > 0 ? Fixed(translation / m.floor.ms, 2).c_str() : "-",
                     m.hasAssimp ? Fixed(m.assimp.ms, 1).c_str() : "-",
                     plugin && m.hasAssimp ? Fixed(m.plugin.ms / m.assimp.ms, 2).c_str() : "-",
                     m.hasOcct ? Fixed(m.occt.ms, 1).c_str() : "-",
                     plugin && m.hasOcct ? Fixed(m.plugin.ms / m.occt.ms, 2).c_str() : "-",
                     plugin ? Fixed(Megabytes(m.plugin.peakBytes), 1).c_str() : "-",
                     plugin ? EncodeCount(m.plugin).c_str() : "-",
                     plugin ? Fixed(Megabytes(m.plugin.modelBytes), 1).c_str() : "-",
                     result.failure.empty() ? "" : ("  FAILED: " + result.failure).c_str());
    }
}

// Breaks the plug-in's time and memory down, one row for each file with plug-in samples, main or
// not. Header, format and arguments are matched by position alone, so a new column means changing
// all three.
void PrintDetails(std::FILE* out, const std::vector<FileResult>& results, const ReportOptions& options) {
    if (!options.plugin) return;
    std::fprintf(out, "%-26s %3s %8s %8s %8s %7s %8s %8s %8s %8s %8s %8s %8s %6s %5s %7s %5s %7s %6s %5s\n",
                 "file", "n", "check", "read", "floor", "rd/flr", "arrayMB", "tgpeak", "limitMB", "tgdecode", "tg-dec",
                 "encode", "ms/MP", "pict", "dPNG", "workers", "err", "occ", "tess", "warn");
    for (const FileResult& result : results) {
        if (result.plugin.empty()) continue;
        const Medians m = MediansOf(result);
        // Encode cost is given per million pixels, to compare pictures of different sizes: 84 ms
        // over one 2048 x 2048 image, 4.19 megapixels, is 20.0. Without counted pixels the column
        // shows a dash.
        const double megapixels = static_cast<double>(m.plugin.encodedPixels) / 1e6;
        std::fprintf(out,
                     "%-26s %3d %8.1f %8.1f %8.2f %7s %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %8s %6u %5u %7u %5u %7u %6u %5u\n",
                     result.entry.name.c_str(), result.repetitions, m.plugin.checkMs, m.plugin.readMs, m.floor.ms,
                     m.floor.ms > 0 ? Fixed(m.plugin.readMs / m.floor.ms, 2).c_str() : "-", Megabytes(m.plugin.arrayBytes), Megabytes(m.tinygltf.peakBytes),
                     Megabytes(PeakLimit(m.tinygltf, m.plugin)), m.tinygltf.decodeMs,
                     m.tinygltf.ms - m.tinygltf.decodeMs, m.plugin.encodeMs,
                     megapixels > 0 ? Fixed(m.plugin.encodeMs / megapixels, 1).c_str() : "-", m.plugin.pictures,
                     m.plugin.distinctPngs, Workers(m.plugin), m.plugin.errors, m.plugin.occurrences,
                     m.plugin.tessellations,
                     m.plugin.warnings);
    }
}

// Groups the series files by shape, sorts each group by size and compares each step with the one
// before it. Where work grows linearly, the time ratios follow the size ratio. The groups hold
// pointers into results, so that vector must not change while they are in use.
void PrintSeries(std::FILE* out, const std::vector<FileResult>& results) {
    std::map<std::string, std::vector<const FileResult*>> series;
    for (const FileResult& result : results)
        if (result.entry.series && !result.plugin.empty()) series[result.entry.shape].push_back(&result);
    if (series.empty()) return;
    std::fprintf(out, "%-10s %9s %9s %9s %10s %8s %8s %9s %8s %10s %8s\n", "series", "size", "tinygltf", "plug-in",
                 "plug part", "size x", "part x", "read", "read x", "read Minst", "inst x");
    for (auto& [shape, steps] : series) {
        std::sort(steps.begin(), steps.end(),
                  [](const FileResult* a, const FileResult* b) { return a->entry.size < b->entry.size; });
        const FileResult* previous = nullptr;
        for (const FileResult* step : steps) {
            const Medians m = MediansOf(*step);
            std::string sizeRatio = "-", partRatio = "-", readRatio = "-", instructionRatio = "-";
            if (previous != nullptr) {
                const Medians p = MediansOf(*previous);
                sizeRatio = Fixed(static_cast<double>(step->entry.size) / previous->entry.size, 2);
                // Both parts are differences of medians, so on small files this ratio can be
                // negative or far off; the read ratio below involves no subtraction.
                partRatio = Fixed(Translation(m.tinygltf, m.plugin) / Translation(p.tinygltf, p.plugin), 2);
                readRatio = Fixed(m.plugin.readMs / p.plugin.readMs, 2);
                if (p.plugin.readInstructions > 0)
                    instructionRatio = Fixed(static_cast<double>(m.plugin.readInstructions) /
                                                 static_cast<double>(p.plugin.readInstructions),
                                             2);
            }
            std::fprintf(out, "%-10s %9u %9.1f %9.1f %10.1f %8s %8s %9.1f %8s %10s %8s\n", shape.c_str(),
                         step->entry.size, m.tinygltf.ms, m.plugin.ms, Translation(m.tinygltf, m.plugin),
                         sizeRatio.c_str(), partRatio.c_str(), m.plugin.readMs, readRatio.c_str(),
                         m.plugin.readInstructions > 0
                             ? Fixed(static_cast<double>(m.plugin.readInstructions) / 1e6, 1).c_str()
                             : "-",
                         instructionRatio.c_str());
            // Moves on with every step, so a row is compared with its direct neighbour and not
            // with the start of the series. The first row has no neighbour and shows dashes.
            previous = step;
        }
    }
}

namespace {

// The uncompressed file a compressed one was made from: its name without
// the "-draco" or "-meshopt" before ".glb".
const FileResult* UncompressedOf(const std::vector<FileResult>& results, const std::string& name) {
    // The last dash is taken, so a name with dashes of its own still works: big-mesh-draco.glb is
    // cut to big-mesh and looked up as big-mesh.glb. Without a dash, a matching file or plug-in
    // samples for it the result is null, and the caller prints no comparison.
    const size_t dash = name.rfind('-');
    if (dash == std::string::npos) return nullptr;
    const std::string plain = name.substr(0, dash) + ".glb";
    for (const FileResult& result : results)
        if (result.entry.name == plain && !result.plugin.empty()) return &result;
    return nullptr;
}

}  // namespace

// Prints a verdict line for each target that fits a main file's shape and name. The checks are
// independent, not alternatives, so one file can get several lines. Verdicts are only printed:
// nothing is returned, so a missed target does not reach the caller.
void PrintTargets(std::FILE* out, const std::vector<FileResult>& results, const ReportOptions& options) {
    if (!options.plugin) return;
    const unsigned processors = static_cast<unsigned>(platform::UsableProcessors());
    for (const FileResult& result : results) {
        if (!result.entry.main || result.plugin.empty()) continue;
        const Medians m = MediansOf(result);
        const char* name = result.entry.name.c_str();
        // The continue below holds whether or not a plain counterpart was found, so compressed
        // files never reach the targets further down, the general peak limit included.
        if (result.entry.shape == "compressed") {
            // No target: what decoding costs against the same mesh stored plainly.
            if (const FileResult* plain = UncompressedOf(results, result.entry.name)) {
                const Medians p = MediansOf(*plain);
                std::fprintf(out, "%-26s check + read %.1f ms = %.2f x %s (%.1f ms)\n", name, m.plugin.ms,
                             m.plugin.ms / p.plugin.ms, plain->entry.name.c_str(), p.plugin.ms);
            }
            continue;
        }
        const bool base64 = result.entry.name.find("base64") != std::string::npos;
        const bool glb = result.entry.name.size() > 4 && result.entry.name.ends_with(".glb");
        const double translation = Translation(m.tinygltf, m.plugin);
        // Base64 files have a target of their own below. A plug-in time of 130 ms, a tinygltf time
        // of 100 ms and a floor of 25 ms give 30 / 25 = 1.20, which is met.
        if (result.entry.shape == "geometry" && !base64 && m.floor.ms > 0) {
            const double ratio = translation / m.floor.ms;
            std::fprintf(out, "%-26s translation / array floor %.2f (at most 1.5): %s\n", name, ratio,
                         Verdict(AtMost(ratio, 1.5)).c_str());
        }
        if ((result.entry.shape == "other" || result.entry.shape == "geometry" || result.entry.shape == "nodes") &&
            m.hasAssimp) {
            std::fprintf(out, "%-26s plug-in %.1f ms vs assimp %.1f ms (plug-in ahead): %s\n", name, m.plugin.ms,
                         m.assimp.ms, Verdict(Ahead(m.plugin.ms, m.assimp.ms)).c_str());
        }
        if (result.entry.shape == "geometry" && glb && m.hasOcct) {
            std::fprintf(out, "%-26s plug-in %.1f ms vs Open CASCADE %.1f ms (plug-in ahead): %s\n", name,
                         m.plugin.ms, m.occt.ms, Verdict(Ahead(m.plugin.ms, m.occt.ms)).c_str());
        }
        if (result.entry.shape == "geometry" && glb && m.plugin.modelBytes > 0) {
            // The host's arrays set the floor of a big mesh's peak: the file's
            // bytes should never be held whole beside them.
            const double ratio = static_cast<double>(m.plugin.peakBytes) / static_cast<double>(m.plugin.modelBytes);
            std::fprintf(out, "%-26s peak / model %.2f (at most 1.15): %s\n", name, ratio,
                         Verdict(AtMost(ratio, 1.15)).c_str());
        }
        // Equal peaks are met. The limit is tinygltf's peak alone, stricter than the general limit
        // at the end of the loop, which also makes room for the model.
        if (result.entry.shape == "nodes") {
            std::fprintf(out, "%-26s peak %.1f MB vs tinygltf %.1f MB (not above): %s\n", name,
                         Megabytes(m.plugin.peakBytes), Megabytes(m.tinygltf.peakBytes),
                         Verdict(m.plugin.peakBytes <= m.tinygltf.peakBytes).c_str());
        }
        if (base64) {
            const double ratio = m.plugin.ms / m.tinygltf.ms;
            std::fprintf(out, "%-26s plug-in / tinygltf %.2f (at most 0.4): %s\n", name, ratio,
                         Verdict(AtMost(ratio, 0.4)).c_str());
        }
        // The added time is a share of tinygltf's own: 125 ms against 100 ms adds 25%, which is
        // met.
        if (result.entry.shape == "nodes") {
            const double added = translation / m.tinygltf.ms;
            std::fprintf(out, "%-26s adds %.0f%% to tinygltf (at most 30%%): %s\n", name, 100 * added,
                         Verdict(AtMost(added, 0.3)).c_str());
        }
        // The entry's size serves as the expected number of images here. A size of 8 is met by 8
        // encodes, or by no encodes seen and 8 distinct PNG blocks; 9 encodes miss it just as 7
        // do.
        if (result.entry.shape == "textures") {
            const double megapixels = static_cast<double>(m.plugin.encodedPixels) / 1e6;
            std::fprintf(out, "%-26s PNG encodes %s for %u distinct images (one each): %s; %.1f ms per megapixel\n",
                         name, EncodeCount(m.plugin).c_str(), result.entry.size,
                         Verdict(m.plugin.pngEncodes == result.entry.size ||
                                 (m.plugin.pngEncodes == 0 && m.plugin.distinctPngs == result.entry.size))
                             .c_str(),
                         megapixels > 0 ? m.plugin.encodeMs / megapixels : 0.0);
            const double check = m.plugin.checkMs / m.tinygltf.ms;
            std::fprintf(out, "%-26s format check / tinygltf %.2f (at most 0.25, no pixel decoded): %s\n", name,
                         check, Verdict(AtMost(check, 0.25)).c_str());
            const double whole = m.plugin.ms / m.tinygltf.ms;
            // The pictures are worked on by several threads, so this ratio depends on how many can
            // run at once. With fewer than 8 usable processors the figure is printed without a
            // verdict.
            if (processors >= 8)
                std::fprintf(out, "%-26s check + read / tinygltf %.2f on %u processors (at most 2): %s\n", name,
                             whole, processors, Verdict(AtMost(whole, 2.0)).c_str());
            else
                std::fprintf(out, "%-26s check + read / tinygltf %.2f on %u processors: not judged (fewer than 8)\n",
                             name, whole, processors);
        }
        const uint64_t limit = PeakLimit(m.tinygltf, m.plugin);
        std::fprintf(out, "%-26s peak %.1f MB (at most %.1f = 1.1 x (tinygltf %.1f + model %.1f)): %s\n", name,
                     Megabytes(m.plugin.peakBytes), Megabytes(limit), Megabytes(m.tinygltf.peakBytes),
                     Megabytes(m.plugin.modelBytes),
                     Verdict(AtMost(static_cast<double>(m.plugin.peakBytes), static_cast<double>(limit))).c_str());
    }
    // Scaling is judged on the read entry point's own time: the plug-in's
    // part computed as a difference of two children's times is mostly noise
    // where the part is small.
    std::map<std::string, std::vector<const FileResult*>> series;
    for (const FileResult& result : results)
        if (result.entry.series && !result.plugin.empty()) series[result.entry.shape].push_back(&result);
    for (auto& [shape, steps] : series) {
        std::sort(steps.begin(), steps.end(),
                  [](const FileResult* a, const FileResult* b) { return a->entry.size < b->entry.size; });
        // Starts at the second step, so a series with one file prints nothing. The limit is the
        // size ratio itself, which asks for linear growth or better: from size 100 to 200, reads
        // of 5 and 9 ms give 1.80 against 2.00 and are met, while 5 and 11 ms give 2.20 and miss.
        for (size_t i = 1; i < steps.size(); ++i) {
            const Medians a = MediansOf(*steps[i - 1]), b = MediansOf(*steps[i]);
            const double sizeRatio = static_cast<double>(steps[i]->entry.size) / steps[i - 1]->entry.size;
            const double readRatio = b.plugin.readMs / a.plugin.readMs;
            std::fprintf(out, "%-26s %u -> %u: read x%.2f for size x%.2f (at most x%.2f): %s\n", shape.c_str(),
                         steps[i - 1]->entry.size, steps[i]->entry.size, readRatio, sizeRatio, sizeRatio,
                         Verdict(AtMost(readRatio, sizeRatio)).c_str());
        }
    }
}

// Writes one line for every file, main or not, with or without plug-in samples. Phases that did
// not run show zeros, except Assimp and Open CASCADE, which show a dash. Sizes stay in bytes, so
// nothing is lost to rounding. Header, format string and arguments hold the same 28 columns in the
// same order and have to be changed together.
void PrintTsv(std::FILE* out, const std::vector<FileResult>& results) {
    std::fprintf(out,
                 "file\tshape\tsize\tseries\tmain\tbytes\trepetitions\ttinygltf_ms\ttinygltf_peak\ttinygltf_decode_ms"
                 "\tplugin_ms\tcheck_ms\tread_ms\tread_instructions\tplugin_peak\tmodel_bytes\tarray_bytes\tfloor_ms\tassimp_ms\tocct_ms"
                 "\tpng_encodes\tencode_ms\tencoded_pixels\tpictures\tdistinct_pngs\terrors\twarnings\tfailure\n");
    for (const FileResult& result : results) {
        const Medians m = MediansOf(result);
        std::fprintf(out,
                     "%s\t%s\t%u\t%d\t%d\t%llu\t%d\t%.3f\t%llu\t%.3f\t%.3f\t%.3f\t%.3f\t%llu\t%llu\t%llu\t%llu\t%.3f\t%s\t%s"
                     "\t%u\t%.3f\t%llu\t%u\t%u\t%u\t%u\t%s\n",
                     result.entry.name.c_str(), result.entry.shape.c_str(), result.entry.size,
                     result.entry.series ? 1 : 0, result.entry.main ? 1 : 0,
                     static_cast<unsigned long long>(result.fileBytes), result.repetitions, m.tinygltf.ms,
                     static_cast<unsigned long long>(m.tinygltf.peakBytes), m.tinygltf.decodeMs, m.plugin.ms,
                     m.plugin.checkMs, m.plugin.readMs, static_cast<unsigned long long>(m.plugin.readInstructions),
                     static_cast<unsigned long long>(m.plugin.peakBytes),
                     static_cast<unsigned long long>(m.plugin.modelBytes),
                     static_cast<unsigned long long>(m.plugin.arrayBytes), m.floor.ms,
                     m.hasAssimp ? Fixed(m.assimp.ms, 3).c_str() : "-", m.hasOcct ? Fixed(m.occt.ms, 3).c_str() : "-",
                     m.plugin.pngEncodes, m.plugin.encodeMs,
                     static_cast<unsigned long long>(m.plugin.encodedPixels), m.plugin.pictures, m.plugin.distinctPngs,
                     m.plugin.errors, m.plugin.warnings, result.failure.empty() ? "-" : result.failure.c_str());
    }
}

}  // namespace bench
