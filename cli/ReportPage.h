// The page of `--report DIR` (docs/cli.md): DIR/index.html, one file that
// needs nothing beyond itself and the thumbnails beside it (no network, no
// script, style or font from elsewhere), so that it opens from file:// on
// any machine the folder is copied to. A row per finished file: its
// thumbnail, outcome, the codes that decided it with their meanings, the
// counts, the bounding box, the first messages, time and peak memory; a few
// lines of plain JavaScript sort by any column and filter by text and
// outcome. Every text that comes from a file (names, messages) is escaped.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <vector>

// The thumbnail of the file at this place of the batch (from 0), relative
// to the page: "thumbs/0001.png". Made from the index alone, so that no name
// taken from the input becomes a path.
std::string ThumbnailName(size_t index);

// The edge of a thumbnail in pixels, as drawn and as shown.
inline constexpr int kThumbnailPixels = 128;

// Text for HTML, in an element or a quoted attribute: control characters
// written visibly as in the text lines (PrintableText), then &, <, >, " and '
// as character references.
std::string HtmlText(const std::string& text);

class ReportPage {
public:
    // The row of a finished file, from its batch record (ImportRecord.h, with
    // the batch's "child", "seconds" and "peakMemoryBytes"). thumbnail: its
    // picture relative to the page, or "" for none.
    void Add(const nlohmann::ordered_json& record, const std::string& thumbnail);

    // The whole page. files: the files of the batch, also those not
    // imported; stoppedBy: the stop request that ended the batch ("SIGTERM"),
    // or "" when every file finished.
    std::string Html(size_t files, double seconds, const std::string& stoppedBy) const;

private:
    std::vector<std::string> m_rows;  // finished rows, in the order added
    size_t m_outcomes[4] = {0, 0, 0, 0};  // by FileOutcome
    uint64_t m_triangles = 0;
};
