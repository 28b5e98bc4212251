/*
 * Turns import records in JSON into one HTML page. Add formats a record into a finished table row
 * and updates the totals; Html then wraps the stored rows in a summary, the style sheet, the
 * filter controls and the script. Each cell carries a data-key beside its visible content, and the
 * script sorts by that key, so the cells in Add and the headers in Html must keep the same order.
 * Texts from a record pass through HtmlText before they join the markup. Missing counts, times and
 * memory show as a dash with key -1.
 */
#include "cli/ReportPage.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "cli/HostText.h"
#include "cli/ImportRecord.h"
#include "cli/ResultCodes.h"

namespace {

using Json = nlohmann::ordered_json;

// Longer messages are cut: a row is for seeing what went wrong, the JSON
// lines keep the texts.
constexpr size_t kMessageChars = 300;

std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A cell with its sort key: numbers sort as numbers, the rest as text.
std::string Cell(const std::string& key, const std::string& html, const char* kind = nullptr) {
    // The key is escaped here, but html goes in as markup, so callers must have escaped any text
    // inside it.
    std::string cell = "<td data-key=\"" + HtmlText(key) + "\"";
    if (kind != nullptr) cell += std::string(" class=\"") + kind + "\"";
    return cell + ">" + html + "</td>";
}

std::string Number(uint64_t value) { return std::to_string(value); }

// A missing member, or a parent that is not an object, gives a shared null value, so callers can
// test the result with is_object or is_number. The contains test is needed because operator[] on a
// const object must not be asked for an absent key.
const Json& Member(const Json& object, const char* name) {
    static const Json none;
    return object.is_object() && object.contains(name) ? object[name] : none;
}

// The codes that are not success, each with its meaning; how the child
// ended when it gave no record.
std::string CodesHtml(const Json& record, std::string& key) {
    std::string html;
    const Json& results = Member(record, "results");
    for (const char* step : {"fastCheck", "fastCheckStatus", "loadFile", "read", "readStatus"}) {
        const Json& code = Member(results, step);
        // A step with no code object is passed over like a success. The first code in step order
        // becomes the sort key: with fastCheckStatus 3 and readStatus 7, both are listed and the
        // key is "3".
        if (!code.is_object() || code["code"] == 0) continue;
        const int value = code["code"].get<int>();
        if (key.empty()) key = std::to_string(value);
        html += "<div><b>" + std::string(step) + " " + std::to_string(value) + "</b>: " + HtmlText(ResultMeaning(value)) +
                "</div>";
    }
    if (std::string problem = ImportProblem(record); !problem.empty()) {
        html += "<div>" + HtmlText(problem) + "</div>";
        if (key.empty()) key = problem;
    }
    return html;
}

std::string BoxHtml(const Json& box, double& extent) {
    // -1 is the key for no usable box, so those rows sort below a box of extent 0. A box from (0,
    // 0, 0) to (2, 5, 1) gives 5.
    extent = -1;
    if (!box.is_object()) return "none";
    auto corner = [](const Json& values) {
        std::string text = "(";
        for (size_t axis = 0; axis < 3; ++axis) {
            if (axis > 0) text += ", ";
            text += values[axis].is_number() ? Format("%g", values[axis].get<double>()) : "&ndash;";
        }
        return text + ")";
    };
    // The key is the box's largest finite edge, so that a sort puts the
    // models of a wrong scale at either end.
    for (size_t axis = 0; axis < 3; ++axis)
        if (box["min"][axis].is_number() && box["max"][axis].is_number())
            extent = std::max(extent, box["max"][axis].get<double>() - box["min"][axis].get<double>());
    // Subtracting can overflow, as 1e308 - -1e308 does. An infinite key would print as "inf",
    // which the script's Number reads as NaN, and comparisons with NaN give no order.
    if (!std::isfinite(extent)) extent = -1;
    return corner(box["min"]) + "<br>to " + corner(box["max"]);
}

// The kinds' counts, then their first texts, one line each.
std::string MessagesHtml(const Json& messages, uint64_t& errors) {
    std::string counts, texts;
    errors = 0;
    for (const char* kind : {"error", "warning", "info"}) {
        const Json& entry = Member(messages, kind);
        const uint64_t count = entry.is_object() ? entry["count"].get<uint64_t>() : 0;
        if (std::string(kind) == "error") errors = count;
        if (count == 0) continue;
        if (!counts.empty()) counts += ", ";
        counts += CountedNoun(count, kind, (std::string(kind) + "s").c_str());
        if (std::string(kind) == "info") continue;  // info is detail: counted, not listed
        for (const Json& text : entry["first"]) {
            std::string line = text.get<std::string>();
            line = line.substr(0, line.find('\n'));
            if (line.size() > kMessageChars) {
                // Bytes of the form 10xxxxxx continue a UTF-8 character. If a two-byte character
                // starts at 299, line[300] is its second byte and the cut moves back to 299.
                // Cutting comes before HtmlText, so no character reference is split either.
                size_t cut = kMessageChars;
                while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;  // a whole character
                line = line.substr(0, cut) + "...";
            }
            texts += std::string("<div class=\"") + kind + "\">" + kind + ": " + HtmlText(line) + "</div>";
        }
    }
    return counts.empty() ? texts : "<div>" + counts + "</div>" + texts;
}

// The selectors rely on class names written elsewhere: the kinds passed to Cell, the message
// kinds, and the row's outcome with hyphens for spaces. Html appends the size of td.picture, which
// comes from kThumbnailPixels.
const char kStyle[] = R"(body{font:13px/1.35 system-ui,sans-serif;margin:1em;color:#222}
h1{font-size:18px;margin:0 0 .3em}
.controls{margin:.6em 0}
.controls input{width:24em}
table{border-collapse:collapse}
th{position:sticky;top:0;background:#eee;cursor:pointer;text-align:left;white-space:nowrap}
th[aria-sort=ascending]::after{content:" \25B2"}
th[aria-sort=descending]::after{content:" \25BC"}
th,td{border:1px solid #ccc;padding:3px 5px;vertical-align:top}
td.number{text-align:right;white-space:nowrap}
td.file{min-width:16em;max-width:30em}
td.codes{max-width:18em}
td.box{min-width:10em;max-width:16em;text-align:right}
td.counts{font-size:11px;white-space:nowrap}
td.messages{min-width:16em;max-width:36em}
td.picture{padding:0;background:#fff}
td.picture img{display:block;outline:1px solid #ddd;outline-offset:-1px}
tr.read td.outcome{color:#060}
tr.read-with-errors td.outcome{color:#960}
tr.refused td.outcome,tr.failed td.outcome{color:#b00}
.error{color:#b00}
.warning{color:#960}
.stopped{color:#b00;font-weight:bold}
)";

// Sorting by a column's keys (numbers where the header says so) and
// filtering by text and outcome; nothing else runs.
const char kScript[] = R"((function () {
  var table = document.getElementById('files'), body = table.tBodies[0];
  var text = document.getElementById('filter'), outcome = document.getElementById('outcome');
  var rows = Array.prototype.slice.call(body.rows);
  table.tHead.addEventListener('click', function (event) {
    var th = event.target.closest('th');
    if (!th || !th.dataset.sort) return;
    var column = th.cellIndex, numeric = th.dataset.sort === 'number';
    var down = th.getAttribute('aria-sort') === 'ascending';
    Array.prototype.forEach.call(th.parentNode.cells, function (cell) { cell.removeAttribute('aria-sort'); });
    th.setAttribute('aria-sort', down ? 'descending' : 'ascending');
    rows.sort(function (a, b) {
      var x = a.cells[column].dataset.key, y = b.cells[column].dataset.key;
      var order = numeric ? Number(x) - Number(y) : x.localeCompare(y);
      return down ? -order : order;
    });
    rows.forEach(function (row) { body.appendChild(row); });
  });
  function filter() {
    var wanted = text.value.toLowerCase(), kind = outcome.value, shown = 0;
    rows.forEach(function (row) {
      var show = (!kind || row.dataset.outcome === kind) && row.textContent.toLowerCase().indexOf(wanted) >= 0;
      row.hidden = !show;
      if (show) ++shown;
    });
    document.getElementById('shown').textContent = shown + ' of ' + rows.length + ' rows shown';
  }
  text.addEventListener('input', filter);
  outcome.addEventListener('change', filter);
  filter();
})();
)";

}  // namespace

std::string ThumbnailName(size_t index) {
    char name[48];
    // Four digits are a minimum: index 0 gives 0001 and index 12344 gives 12345. Even a number of
    // 20 digits fits in the 48 bytes.
    std::snprintf(name, sizeof name, "thumbs/%04zu.png", index + 1);
    return name;
}

std::string HtmlText(const std::string& text) {
    std::string out;
    // Each character is replaced once on its way into out, so the ampersand that begins a
    // reference is not escaped again.
    for (char c : PrintableText(text)) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// The record must hold the strings outcome and path. If counts is an object, it must hold
// triangles, vertices, parts and occurrences, since these are read without a check. The sections
// fetched through Member may be absent.
void ReportPage::Add(const Json& record, const std::string& thumbnail) {
    const std::string outcome = record["outcome"].get<std::string>();
    int rank = 0;
    for (FileOutcome kind : {FileOutcome::kRead, FileOutcome::kReadWithErrors, FileOutcome::kRefused,
                             FileOutcome::kFailed})
        if (outcome == OutcomeName(kind)) {
            // The enum value indexes m_outcomes and is the sort key of the outcome column, so it
            // has to stay within 0 to 3 and follow the order of names in Html. An outcome that
            // matches none is not counted and keeps rank 0.
            rank = static_cast<int>(kind);
            ++m_outcomes[rank];
        }
    std::string outcomeClass = outcome;
    // A space would split the class: "read with errors" would then also match the tr.read rule.
    std::replace(outcomeClass.begin(), outcomeClass.end(), ' ', '-');

    const Json& counts = Member(record, "counts");
    auto count = [&](const char* name) -> uint64_t {
        return counts.is_object() ? counts[name].get<uint64_t>() : 0;
    };
    auto countCell = [&](const char* name) {
        return counts.is_object() ? Cell(Number(count(name)), WithThousands(count(name)), "number")
                                  : Cell("-1", "&ndash;", "number");
    };
    m_triangles += count("triangles");
    // The counts without a column of their own, whatever the record holds:
    // "textureDefinitions" reads "2 texture definitions", one "1 view".
    std::string others;
    if (counts.is_object())
        for (const auto& [name, value] : counts.items()) {
            if (name == "triangles" || name == "vertices" || name == "parts" || !value.is_number_integer()) continue;
            std::string words;
            for (char c : name) {
                if (std::isupper(static_cast<unsigned char>(c))) words += ' ';
                words += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            const uint64_t number = value.get<uint64_t>();
            if (number == 1 && !words.empty() && words.back() == 's') words.pop_back();
            others += "<div>" + WithThousands(number) + " " + HtmlText(words) + "</div>";
        }

    // Has to start empty, because CodesHtml sets the key only while it is empty.
    std::string codesKey;
    const std::string codes = CodesHtml(record, codesKey);
    double extent = -1;
    const std::string box = BoxHtml(Member(record, "boundingBox"), extent);
    uint64_t errors = 0;
    const std::string messages = MessagesHtml(Member(record, "messages"), errors);
    const Json& seconds = Member(record, "seconds");
    const Json& peak = Member(record, "peakMemoryBytes");
    const std::string path = record["path"].get<std::string>();

    std::string row = "<tr class=\"" + outcomeClass + "\" data-outcome=\"" + HtmlText(outcome) + "\">";
    row += Cell(Number(m_rows.size() + 1), Number(m_rows.size() + 1), "number");
    row += thumbnail.empty() ? Cell("0", "", "picture")
                             : Cell("1", "<img src=\"" + HtmlText(thumbnail) + "\" width=\"" +
                                             std::to_string(kThumbnailPixels) + "\" height=\"" +
                                             std::to_string(kThumbnailPixels) + "\" alt=\"\">",
                                    "picture");
    // A long path may break after each of its slashes.
    std::string pathHtml = HtmlText(path);
    // The step of 6 passes the slash and the five characters inserted: in a/b/c the slash is at 1,
    // and after the insertion the search resumes at 7, the b. The references HtmlText writes
    // contain no slash, so none is broken apart.
    for (size_t slash = pathHtml.find('/'); slash != std::string::npos; slash = pathHtml.find('/', slash + 6))
        pathHtml.insert(slash + 1, "<wbr>");
    row += Cell(path, pathHtml, "file");
    row += Cell(Number(rank), HtmlText(outcome), "outcome");
    row += Cell(codesKey, codes, "codes");
    row += countCell("triangles") + countCell("vertices") + countCell("parts");
    row += Cell(Number(count("occurrences")), others, "counts");
    // Seventeen significant digits keep distinct doubles distinct in the key, while the cell shows
    // the short %g form.
    row += Cell(Format("%.17g", extent), box, "box");
    row += Cell(Number(errors), messages, "messages");
    // The key keeps more digits than the cell: 0.001 and 0.004 both show 0.00 s but still sort
    // apart.
    row += seconds.is_number() ? Cell(Format("%.6f", seconds.get<double>()), Format("%.2f s", seconds.get<double>()), "number")
                               : Cell("-1", "&ndash;", "number");
    // 0 is unknown (wine keeps no peak for a job object).
    const uint64_t bytes = peak.is_number() ? peak.get<uint64_t>() : 0;
    row += bytes > 0 ? Cell(Number(bytes), Format("%.1f MB", static_cast<double>(bytes) / 1e6), "number")
                     : Cell("-1", "&ndash;", "number");
    m_rows.push_back(row + "</tr>\n");
}

std::string ReportPage::Html(size_t files, double seconds, const std::string& stoppedBy) const {
    std::string summary = CountedNoun(files, "file", "files") + ": ";
    // These follow the order in which m_outcomes is indexed. The same strings become the filter's
    // options, which the script compares with each row's data-outcome, so they must equal what
    // OutcomeName returns.
    const char* names[4] = {"read", "read with errors", "refused", "failed"};
    for (int kind = 0; kind < 4; ++kind)
        summary += WithThousands(m_outcomes[kind]) + " " + names[kind] + (kind < 3 ? ", " : "");
    summary += "; " + CountedNoun(m_triangles, "triangle", "triangles") + " in the files read; " + Format("%.2f s", seconds);

    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>orvel-import report: " + CountedNoun(files, "file", "files") + "</title>\n"
        // No icon: the browser would otherwise ask for favicon.ico beside the page.
        "<link rel=\"icon\" href=\"data:,\">\n<style>\n" + kStyle + "td.picture{width:" +
        std::to_string(kThumbnailPixels) + "px;height:" + std::to_string(kThumbnailPixels) + "px}\n</style>\n</head>\n<body>\n"
        "<h1>orvel-import report</h1>\n<p>" + summary + "</p>\n";
    // files must not be below the number of rows added, or the unsigned difference would wrap.
    // With 10 files and 7 rows the page says 3 of 10.
    if (!stoppedBy.empty())
        page += "<p class=\"stopped\">stopped by " + HtmlText(stoppedBy) + ": " +
                WithThousands(files - m_rows.size()) + " of " + WithThousands(files) + " files not imported</p>\n";
    page +=
        "<div class=\"controls\"><input id=\"filter\" type=\"search\" placeholder=\"filter: any text of a row\" "
        "aria-label=\"filter\"> <select id=\"outcome\" aria-label=\"outcome\"><option value=\"\">every outcome</option>";
    for (const char* name : names) page += std::string("<option>") + name + "</option>";
    page += "</select> <span id=\"shown\"></span></div>\n<table id=\"files\">\n<thead><tr>";
    // One header for each cell of Add, in the same order, because the script finds a row's key by
    // the header's cell index. "number" compares keys as numbers, which suits outcome because its
    // key is the rank; "text" uses localeCompare.
    const std::pair<const char*, const char*> headers[] = {
        {"#", "number"},         {"picture", "number"},  {"file", "text"},      {"outcome", "number"},
        {"codes", "text"},       {"triangles", "number"}, {"vertices", "number"}, {"parts", "number"},
        {"counts", "number"},    {"bounding box", "number"}, {"messages", "number"}, {"time", "number"},
        {"peak memory", "number"}};
    for (const auto& [title, sort] : headers)
        page += std::string("<th data-sort=\"") + sort + "\">" + title + "</th>";
    page += "</tr></thead>\n<tbody>\n";
    for (const std::string& row : m_rows) page += row;
    // The script comes after the table because it looks up its elements at once, without waiting
    // for the page to load.
    page += std::string("</tbody>\n</table>\n<script>\n") + kScript + "</script>\n</body>\n</html>\n";
    return page;
}
