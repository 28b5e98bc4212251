/*
 * Writes the text summary of an import to a stream: results first, then the model's name and
 * bounding box, the product tree, the part list and the counts. PrintSummary drives it and stops
 * after the results when the host holds no model. The tree is walked twice by the same TreePrinter
 * code, first only to count lines per level and then to print, so the cut-off level and the
 * closing note rest on exact numbers. One ModelWalk serves the tree's shared ids, the part list
 * and the counts, and it points into the model, which must stay alive throughout.
 */
#include "cli/ModelSummary.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <vector>

#include "cli/HostText.h"
#include "cli/ModelWalk.h"
#include "cli/ResultCodes.h"

namespace {

std::string Number(double value) {
    char text[32];
    // Six significant digits at most, so 1234567 comes out as 1.23457e+06; even the longest such
    // text fits the buffer with room to spare.
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string Triple(double x, double y, double z) {
    return "(" + Number(x) + ", " + Number(y) + ", " + Number(z) + ")";
}

// A missing name still yields visible text, so a line never has a gap where its name belongs.
std::string Name(const KxPRCAllBase& object) {
    return object.m_name.HasText() ? Utf8FromWide(object.m_name.Text()) : std::string("(unnamed)");
}

std::string Plural(uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A location whose upper 3x3 is the identity is shown as its translation,
// any other as its four columns.
std::string Location(const KxMatrix& matrix) {
    const double* m = matrix.m;
    bool translationOnly = true;
    // Elements 0 to 11 are the first three columns, bottom row included, with the diagonal at 0, 5
    // and 10. The comparison is exact, and its negated form makes a NaN count as a difference, so
    // such a matrix is printed in full.
    for (int i = 0; i < 12; ++i)
        if (!(m[i] == ((i % 5 == 0) ? 1.0 : 0.0))) translationOnly = false;
    if (translationOnly) return "translation " + Triple(m[12], m[13], m[14]);
    // Elements are read column by column: a uniform scale by 2 gives "matrix (2 0 0 0 | 0 2 0 0 |
    // 0 0 2 0 | 0 0 0 1)".
    std::string text = "matrix (";
    for (int column = 0; column < 4; ++column) {
        if (column > 0) text += " | ";
        for (int row = 0; row < 4; ++row) text += (row > 0 ? " " : "") + Number(m[column * 4 + row]);
    }
    return text + ")";
}

std::string PartText(const KxPartDefinition& part) {
    // The item count includes null entries, which the triangle and vertex counts skip. Both counts
    // go through all the part's items again on each call.
    return "part " + Name(part) + ": " + Plural(part.m_items.Size(), "item", "items") + ", " +
           Plural(TriangleCount(part), "triangle", "triangles") + ", " + Plural(VertexCount(part), "vertex", "vertices");
}

// Two blanks per level; past kMaxIndentLevels the level is written as a
// number instead, so that a deep chain does not print quadratic white space.
constexpr int kMaxIndentLevels = 32;
std::string Indent(int depth) {
    // Level 32 gets 64 blanks; level 33 gets the same 64 followed by "[level 33] ".
    if (depth <= kMaxIndentLevels) return std::string(2 * static_cast<size_t>(depth), ' ');
    return std::string(2 * kMaxIndentLevels, ' ') + "[level " + std::to_string(depth) + "] ";
}

// Prints the tree down to a level, or (with a histogram) only counts the
// lines it would print at each level.
class TreePrinter {
public:
    TreePrinter(std::ostream& out, const ModelWalk& walk, int maxDepth, std::vector<uint64_t>* histogram = nullptr)
        : m_out(out), m_walk(walk), m_maxDepth(maxDepth), m_histogram(histogram) {}

    // Prints the tree below an occurrence with a work stack of its own, so
    // that a deep tree cannot exhaust the call stack. A graph that leads back
    // to an ancestor is shown once.
    void Occurrence(const KxProductOccurrence& root, int depth) {
        struct Step {
            const KxProductOccurrence* occurrence;
            int depth;
            bool shared;
            bool leaving;  // the occurrence's subtree is done: leave its path
        };
        // The stack is last in, first out, so whatever must be printed first is pushed last.
        std::vector<Step> pending{{&root, depth, false, false}};
        while (!pending.empty()) {
            Step step = pending.back();
            pending.pop_back();
            const KxProductOccurrence& occurrence = *step.occurrence;
            if (step.leaving) {
                // Once the subtree is done the occurrence may appear again on another branch,
                // where it is expanded in full; m_path holds only the ancestors of the current
                // step.
                m_path.erase(&occurrence);
                continue;
            }
            if (step.depth > m_maxDepth) continue;
            Line(occurrence, step.depth, step.shared);
            // An occurrence that is its own ancestor has had its line by now but is not descended
            // into. No leaving step is pushed for it either, as that would take the ancestor off
            // the path too early.
            if (!m_path.insert(&occurrence).second) continue;
            for (const KxRef<KxView>& view : occurrence.m_views)
                if (view) View(*view, step.depth + 1);
            // Pushed before the children and shared occurrences, so it is popped only after all of
            // them and their subtrees.
            pending.push_back({&occurrence, step.depth, step.shared, true});
            // Pushing in reverse makes the entries pop in their stored order. The shared
            // occurrences go on after the children and so print before them, the same order in
            // which ModelWalk numbers objects.
            for (uint32_t i = occurrence.m_children.Size(); i-- > 0;)
                if (const KxProductOccurrence* child = occurrence.m_children[i].Get())
                    pending.push_back({child, step.depth + 1, false, false});
            for (uint32_t i = occurrence.m_shared.Size(); i-- > 0;)
                if (const KxProductOccurrence* shared = occurrence.m_shared[i].occurrence.Get())
                    pending.push_back({shared, step.depth + 1, true, false});
        }
    }

private:
    // True when the line is only counted (or lies below the last level).
    bool Counted(int depth) {
        // Occurrence checks the level of occurrences itself, but views are passed in one level
        // deeper and rely on this test.
        if (depth > m_maxDepth) return true;
        if (m_histogram == nullptr) return false;
        // New levels start at zero. Roots are level 1, so entry 0 exists but stays zero.
        if (m_histogram->size() <= static_cast<size_t>(depth)) m_histogram->resize(static_cast<size_t>(depth) + 1);
        ++(*m_histogram)[static_cast<size_t>(depth)];
        return true;
    }

    void Line(const KxProductOccurrence& occurrence, int depth, bool shared) {
        // In the counting pass this returns before any text is built, which spares the triangle
        // and vertex counts of PartText.
        if (Counted(depth)) return;
        m_out << Indent(depth) << (shared ? "= " : "- ") << Name(occurrence);
        if (occurrence.m_location) m_out << "  " << Location(occurrence.m_location->m_matrix);
        if (occurrence.m_partDefinition) m_out << "  " << PartText(*occurrence.m_partDefinition);
        // The id is the one ModelWalk gave, such as "occurrence:3", so lines with the same id show
        // the same object in several places.
        if (shared) m_out << "  [shared " << m_walk.Id(&occurrence) << "]";
        m_out << "\n";
    }

    void View(const KxView& view, int depth) {
        if (Counted(depth)) return;
        m_out << Indent(depth) << "* view " << Name(view);
        // A view without display parameters or without a camera in them is printed by name alone.
        if (const KxCamera* camera = ViewCamera(view)) {
            const KxPoint& p = camera->m_position;
            const KxPoint& t = camera->m_target;
            const KxPoint& u = camera->m_up;
            m_out << ": " << (camera->m_orthographic ? "orthographic" : "perspective") << " camera at "
                  << Triple(p.x, p.y, p.z) << " looking at " << Triple(t.x, t.y, t.z) << ", up "
                  << Triple(u.x, u.y, u.z);
        }
        m_out << "\n";
    }

    std::ostream& m_out;
    const ModelWalk& m_walk;
    int m_maxDepth;
    std::vector<uint64_t>* m_histogram;
    std::set<const KxProductOccurrence*> m_path;
};

void PrintStep(std::ostream& out, const char* label, int value) {
    out << label << (value == ImportResult::kNotRun ? std::string("not run") : CodeWithMeaning(value));
}

void PrintTree(std::ostream& out, const KxModelFile& model, const ModelWalk& walk, int depth) {
    std::vector<uint64_t> histogram;
    {
        // With a histogram every line is only counted, so nothing reaches the stream here. The
        // pass covers all levels even when a depth was asked for, because the note at the end
        // needs the full total.
        TreePrinter counter(out, walk, SummaryOptions::kDepthAll, &histogram);
        for (const KxRef<KxProductOccurrence>& root : model.m_roots)
            if (root) counter.Occurrence(*root, 1);
    }
    uint64_t total = 0;
    for (uint64_t lines : histogram) total += lines;
    int shown = depth;
    if (depth == SummaryOptions::kDepthAutomatic) {
        // The deepest level whose tree fits, but always the roots.
        shown = SummaryOptions::kDepthAll;
        if (total > SummaryOptions::kTreeLines) {
            uint64_t lines = 0;
            // With 10, 50 and 300 lines on levels 1 to 3 the running sum is 10, 60, 360, so level
            // 2 is the last shown. If the roots alone exceed the limit, the loop stops at once and
            // level 1 stays.
            shown = 1;
            for (size_t level = 1; level < histogram.size(); ++level) {
                lines += histogram[level];
                if (lines > SummaryOptions::kTreeLines) break;
                shown = static_cast<int>(level);
            }
        }
    }
    // Taken from the histogram rather than counted while printing; this holds because both passes
    // share the same traversal and the same level test.
    uint64_t printed = 0;
    for (size_t level = 0; level < histogram.size() && level <= static_cast<size_t>(shown); ++level)
        printed += histogram[level];

    out << "tree:\n";
    TreePrinter printer(out, walk, shown);
    for (const KxRef<KxProductOccurrence>& root : model.m_roots)
        if (root) printer.Occurrence(*root, 1);
    if (printed < total)
        out << "  ... the tree is cut at level " << shown << ": " << WithThousands(printed) << " of "
            << WithThousands(total) << " lines; --depth N shows N levels, --depth all the whole tree\n";
}

void PrintParts(std::ostream& out, const ModelWalk& walk, int depth) {
    out << "parts:\n";
    // Each part is listed once, however often it is used. The walk also enters root wrappers, so a
    // part reached only through one is listed here though the tree, which starts from the model's
    // own roots, does not show it.
    const std::vector<const KxPartDefinition*>& parts = walk.Parts();
    size_t shown = parts.size();
    // The limit also applies at automatic depth when the whole tree was printed; only the explicit
    // "all" lifts it.
    if (depth != SummaryOptions::kDepthAll) shown = std::min<size_t>(shown, SummaryOptions::kPartLines);
    for (size_t i = 0; i < shown; ++i) out << "  " << PartText(*parts[i]) << "\n";
    if (shown < parts.size())
        out << "  ... " << WithThousands(shown) << " of " << WithThousands(parts.size())
            << " parts; --depth all lists them all\n";
}

}  // namespace

void PrintSummary(std::ostream& out, const PluginHost& host, const std::string& file, const ImportResult& result,
                  const SummaryOptions& options) {
    const KxInfoFastCheck& check = host.FastCheckRecord();
    out << "file: " << PrintableText(file) << "\n";
    PrintStep(out, "format check: result ", result.fastCheck);
    PrintStep(out, ", status ", result.fastCheckStatus);
    out << "\n";
    // Tested apart from the result code, so an error text is shown whatever the check returned;
    // one that is empty gets no line.
    if (check.errorText.HasText() && check.errorText.Text()[0] != 0)
        out << "  error text: " << Utf8FromWide(check.errorText.Text()) << "\n";
    // The header facts are printed only when the check returned 0.
    if (result.fastCheck == 0) {
        out << "  file name: " << (check.fileName.HasText() ? check.fileName.Data() : "") << "\n";
        out << "  version: " << (check.version.HasText() ? check.version.Data() : "") << "\n";
        for (const SharedWideString& text : check.headerTexts) out << "  " << Utf8FromWide(text.Text()) << "\n";
    }
    PrintStep(out, "read: result ", result.read);
    PrintStep(out, ", status ", result.readStatus);
    out << (result.readErrors ? ", errors reported" : "") << "\n";

    const KxModelFile* model = host.Model();
    if (model == nullptr) return;
    const KxInfoLoadFile& record = host.LoadRecord();
    out << "model: " << Name(*model);
    // A negative index means there is no default scene to name.
    if (record.defaultSceneIndex >= 0) {
        out << ", default scene " << record.defaultSceneIndex;
        if (record.defaultSceneName.HasText()) out << " (" << Utf8FromWide(record.defaultSceneName.Text()) << ")";
    }
    out << "\n";
    // Called without a task spread, so the vertices are walked on the calling thread.
    Box box = WorldBoundingBox(*model);
    if (box.empty)
        out << "bounding box: none (no vertices)\n";
    else
        out << "bounding box: " << Triple(box.min[0], box.min[1], box.min[2]) << " to "
            << Triple(box.max[0], box.max[1], box.max[2]) << "\n";

    // Built even for countsOnly, since the counts come from it too.
    ModelWalk walk(*model);
    if (!options.countsOnly) {
        PrintTree(out, *model, walk, options.depth);
        PrintParts(out, walk, options.depth);
    }
    // Counts distinct objects, so a shared occurrence adds one here but a tree line for each place
    // it is used; the two totals can differ.
    ModelCounts counts = CountModel(walk);
    out << "counts:\n";
    auto line = [&](const char* label, uint64_t value) {
        char text[64];
        // The label is padded to 24 characters and a 64-bit value has at most 20 digits, so a line
        // needs 49 bytes with its terminator. A label beyond 39 characters could be cut short.
        std::snprintf(text, sizeof text, "  %-24s %llu\n", label, static_cast<unsigned long long>(value));
        out << text;
    };
    line("occurrences", counts.occurrences);
    // Only files with instances get the line, so other files' summaries
    // stay as they were.
    if (counts.instances != 0) line("  instances", counts.instances);
    line("parts", counts.parts);
    line("tessellations", counts.tessellations);
    line("triangles", counts.triangles);
    line("vertices", counts.vertices);
    line("materials", counts.materials);
    line("  generic", counts.genericMaterials);
    line("  texture applications", counts.textureApplications);
    line("styles", counts.styles);
    line("pictures", counts.pictures);
    line("texture definitions", counts.textureDefinitions);
    line("views", counts.views);
}
