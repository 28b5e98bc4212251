// orvel-bench-render: what drawing the host model costs against importing it.
//
//   orvel-bench-render [--size WxH] [--reps N] [--plugin PATH] FILE...
//
// For each FILE, once per repetition (default 5) in a forked child: the
// import through the module (format check, load-file entry, read), then the
// drawing of the model as `orvel-import FILE --render PNG` makes it (the
// default view, 512 x 512 unless --size says otherwise, and its PNG encode
// into memory), each timed alone. Prints the medians of both and their
// ratio, in wall time and in the process's processor time (all threads,
// user and system: steadier on a busy machine, and the drawing's workers
// count in full). The drawing is made before the import, where orvel-import
// makes it (its threads and blank picture come while the model is read);
// its time ends with the PNG's bytes, and the release of its memory and
// threads after them is shown on its own. Since the drawing's preparation
// runs beside the import and can slow it, each repetition also times the
// import alone in a child of its own, nothing of a drawing made, and
// "cost" is what the drawing adds to it in all: the import beside the
// preparation, the drawing and its release, less the import alone, over the
// import alone. Exits 1 when an import or a drawing fails.
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bench/Measure.h"
#include "cli/PluginHost.h"
#include "cli/render/ModelRender.h"

namespace {

struct Options {
    std::vector<std::string> files;
    RenderOptions drawing;
    int repetitions = 5;
    std::string modulePath = PluginHost::DefaultModulePath();
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--size" && value != nullptr) {
            if (std::sscanf(value, "%dx%d", &options.drawing.width, &options.drawing.height) != 2 ||
                options.drawing.width < 1 || options.drawing.height < 1 || options.drawing.width > 8192 ||
                options.drawing.height > 8192)
                return false;
            ++i;
        } else if (arg == "--reps" && value != nullptr) {
            options.repetitions = std::atoi(value);
            if (options.repetitions < 1) return false;
            ++i;
        } else if (arg == "--plugin" && value != nullptr) {
            options.modulePath = value;
            ++i;
        } else if (!arg.empty() && arg[0] != '-') {
            options.files.push_back(arg);
        } else {
            return false;
        }
    }
    return !options.files.empty();
}

// The processor time of the whole process so far, in nanoseconds.
uint64_t ProcessNs() {
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

// One repetition: the import's time in the sample; in extra the import's
// processor nanoseconds, the drawing's nanoseconds and processor
// nanoseconds, the PNG's bytes, and the nanoseconds of the drawing's
// release.
void Import(PluginHost& host, const std::string& path, bench::PhaseSample& sample) {
    sample.checkResult = host.FastCheck(path);
    host.LoadFile(path);
    sample.result = host.Read(path);
}

bench::PhaseSample ImportAlone(PluginHost& host, const std::string& path) {
    bench::PhaseSample sample;
    const uint64_t start = bench::NowNs();
    Import(host, path, sample);
    sample.ms = bench::MillisecondsBetween(start, bench::NowNs());
    return sample;
}

bench::PhaseSample ImportAndDraw(PluginHost& host, const Options& options, const std::string& path,
                                 std::vector<uint64_t>& extra) {
    bench::PhaseSample sample;
    const uint64_t startCpu = ProcessNs();
    const uint64_t start = bench::NowNs();
    // Where orvel-import makes it: its threads are made while the model is read.
    std::optional<Drawing> drawing(std::in_place, options.drawing.width, options.drawing.height);
    Import(host, path, sample);
    const uint64_t imported = bench::NowNs();
    const uint64_t importedCpu = ProcessNs();
    sample.ms = bench::MillisecondsBetween(start, imported);
    if (host.Model() == nullptr) {
        sample.result = -1;
        return sample;
    }
    std::vector<uint8_t> png;
    if (!drawing->ToPng(*host.Model(), options.drawing, png).empty()) {
        sample.result = -1;
        return sample;
    }
    const size_t pngBytes = png.size();
    const uint64_t drawn = bench::NowNs();
    const uint64_t drawnCpu = ProcessNs();
    drawing.reset();
    extra = {importedCpu - startCpu, drawn - imported, drawnCpu - importedCpu, pngBytes, bench::NowNs() - drawn};
    if (pngBytes == 0) sample.result = -1;
    return sample;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: orvel-bench-render [--size WxH] [--reps N] [--plugin PATH] FILE...\n");
        return 2;
    }
    PluginHost host;
    if (!host.Load(options.modulePath)) {
        std::fprintf(stderr, "orvel-bench-render: %s\n", host.LoadError().c_str());
        return 1;
    }
    std::printf("%-28s %9s %11s %10s %8s %10s %8s %11s %9s %7s\n", "file", "size", "import ms", "render ms", "ratio",
                "cpu ratio", "png", "release ms", "alone ms", "cost");
    bool failed = false;
    for (const std::string& path : options.files) {
        bench::WarmFile(path);
        std::vector<double> importMs, renderMs, importCpu, renderCpu, releaseMs, aloneMs;
        uint64_t pngBytes = 0;
        for (int repetition = 0; repetition < options.repetitions; ++repetition) {
            std::vector<uint64_t> extra;
            const auto sample = bench::RunForked(
                [&](std::vector<uint64_t>& out) { return ImportAndDraw(host, options, path, out); }, &extra);
            if (!sample || sample->result != 0 || sample->checkResult != 0 || extra.size() != 5) {
                std::fprintf(stderr, "orvel-bench-render: %s: the import or the drawing failed\n", path.c_str());
                failed = true;
                break;
            }
            importMs.push_back(sample->ms);
            importCpu.push_back(static_cast<double>(extra[0]));
            renderMs.push_back(static_cast<double>(extra[1]) / 1e6);
            renderCpu.push_back(static_cast<double>(extra[2]));
            pngBytes = extra[3];
            releaseMs.push_back(static_cast<double>(extra[4]) / 1e6);
            const auto alone = bench::RunForked([&](std::vector<uint64_t>&) { return ImportAlone(host, path); }, nullptr);
            if (!alone || alone->result != 0 || alone->checkResult != 0) {
                std::fprintf(stderr, "orvel-bench-render: %s: the import alone failed\n", path.c_str());
                failed = true;
                break;
            }
            aloneMs.push_back(alone->ms);
        }
        if (aloneMs.empty()) continue;
        const std::string name = path.substr(path.find_last_of("/\\") + 1);
        const std::string size = std::to_string(options.drawing.width) + "x" + std::to_string(options.drawing.height);
        const double cost = Median(importMs) + Median(renderMs) + Median(releaseMs) - Median(aloneMs);
        std::printf("%-28s %9s %11.1f %10.1f %7.3fx %9.3fx %8llu %11.2f %9.1f %6.3fx\n", name.c_str(), size.c_str(),
                    Median(importMs), Median(renderMs), Median(renderMs) / Median(importMs),
                    Median(renderCpu) / Median(importCpu), static_cast<unsigned long long>(pngBytes), Median(releaseMs),
                    Median(aloneMs), cost / Median(aloneMs));
    }
    return failed ? 1 : 0;
}
