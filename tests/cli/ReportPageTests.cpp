// The report page's writer on records made here: every text from a file is
// escaped, a row per record with its sort keys, failures without a picture
// and with their reason, nothing the page would fetch from elsewhere.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/ImportRecord.h"
#include "cli/ReportPage.h"

namespace {

using Json = nlohmann::ordered_json;

TEST(ReportPage, TextIsEscapedForElementsAndQuotedAttributes) {
    struct Case {
        const char* text;
        const char* html;
    };
    const Case cases[] = {
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"a & b &amp; c", "a &amp; b &amp;amp; c"},
        {"say \"hi\" it's", "say &quot;hi&quot; it&#39;s"},
        {"x\" onmouseover=\"alert(1)", "x&quot; onmouseover=&quot;alert(1)"},
        {"red\x1b[31m.gltf", "red\\x1b[31m.gltf"},  // no terminal or parser control gets through
        {"two\nlines\t\r", "two\\nlines\\t\\r"},
        {"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x99\x82", "caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x99\x82"},
        {"", ""},
    };
    for (const Case& test : cases) EXPECT_EQ(HtmlText(test.text), test.html) << test.text;
}

TEST(ReportPage, ThumbnailsAreNamedByPlaceAlone) {
    EXPECT_EQ(ThumbnailName(0), "thumbs/0001.png");
    EXPECT_EQ(ThumbnailName(41), "thumbs/0042.png");
    EXPECT_EQ(ThumbnailName(12344), "thumbs/12345.png");
}

Json Messages(std::vector<std::string> errors, std::vector<std::string> warnings, uint64_t infos) {
    auto kind = [](const std::vector<std::string>& texts, uint64_t count) {
        return Json{{"count", count}, {"first", texts}};
    };
    return {{"error", kind(errors, errors.size())}, {"warning", kind(warnings, warnings.size())},
            {"info", kind({}, infos)}};
}

Json ReadRecord(const std::string& path) {
    Json record;
    record["path"] = path;
    record["outcome"] = "read";
    record["results"] = {{"fastCheck", CodeRecord(0)}, {"fastCheckStatus", CodeRecord(0)}, {"loadFile", CodeRecord(0)},
                         {"read", CodeRecord(0)}, {"readStatus", CodeRecord(0)}};
    record["counts"] = {{"occurrences", 3}, {"parts", 2}, {"tessellations", 4}, {"triangles", 12345},
                        {"vertices", 678}, {"materials", 1}, {"styles", 1}, {"pictures", 1},
                        {"textureDefinitions", 1}, {"views", 0}, {"instances", 1}};
    record["boundingBox"] = {{"min", {-1, 0, nullptr}}, {"max", {2, 0.5, nullptr}}};
    // The second warning is cut inside a two-byte character: the cut keeps
    // the text UTF-8.
    record["messages"] = Messages({}, {"a warning with <b>markup</b>", std::string(299, 'x') + "\xc3\xa9 tail"}, 7);
    record["child"] = {{"kind", "exited"}, {"exitCode", 0}};
    record["seconds"] = 0.25;
    record["peakMemoryBytes"] = 52400000;
    return record;
}

// The cells of each row, as (sort key, content). The writer's cells hold no
// nested table, so the next "</td>" ends a cell.
std::vector<std::vector<std::pair<std::string, std::string>>> Cells(const std::string& page) {
    std::vector<std::vector<std::pair<std::string, std::string>>> rows;
    const size_t end = page.find("</tbody>");
    for (size_t row = page.find("<tr class=", page.find("<tbody>")); row < end; row = page.find("<tr class=", row + 1)) {
        rows.emplace_back();
        const size_t rowEnd = page.find("</tr>", row);
        for (size_t cell = page.find("<td data-key=\"", row); cell < rowEnd; cell = page.find("<td data-key=\"", cell + 1)) {
            const size_t key = cell + 14, keyEnd = page.find('"', key);
            const size_t content = page.find('>', keyEnd) + 1;
            rows.back().emplace_back(page.substr(key, keyEnd - key), page.substr(content, page.find("</td>", content) - content));
        }
    }
    return rows;
}

// One row per record in the order added, each with a key for every column
// the header sorts (numbers where it sorts numbers), the read file with its
// picture, the refused, failed and crashed ones without one and with the
// reason, and every name and message escaped.
TEST(ReportPage, ARowPerRecordWithItsKeysAndEveryFailureWithItsReason) {
    const std::string hostile = "models/<img src=x onerror=alert(1)>.gltf";
    Json refused;
    refused["path"] = "models/old.gltf";
    refused["outcome"] = "refused";
    refused["results"] = {{"fastCheck", CodeRecord(0)}, {"fastCheckStatus", CodeRecord(-1014)},
                          {"loadFile", nullptr}, {"read", nullptr}, {"readStatus", nullptr}};
    refused["counts"] = nullptr;
    refused["boundingBox"] = nullptr;
    refused["messages"] = Messages({"version \"1.0\" <is> not read"}, {}, 0);
    Json unreadable = FailedRecord("models/locked.glb", "cannot open the file: Permission denied");
    Json crashed = {{"path", "models/crash.gltf"}, {"outcome", "failed"},
                    {"child", {{"kind", "crashed"}, {"signal", "SIGSEGV"}}}, {"seconds", 0.5}, {"peakMemoryBytes", 0}};

    ReportPage page;
    page.Add(ReadRecord(hostile), "thumbs/0001.png");
    page.Add(refused, "");
    page.Add(unreadable, "");
    page.Add(crashed, "");
    const std::string html = page.Html(4, 1.5, "");

    const auto rows = Cells(html);
    ASSERT_EQ(rows.size(), 4u) << html;
    std::vector<std::string> sorts;
    for (size_t th = html.find("<th data-sort=\""); th != std::string::npos; th = html.find("<th data-sort=\"", th + 1))
        sorts.push_back(html.substr(th + 15, html.find('"', th + 15) - th - 15));
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), sorts.size());
        for (size_t column = 0; column < row.size(); ++column) {
            if (sorts[column] != "number") continue;
            char* rest = nullptr;
            std::strtod(row[column].first.c_str(), &rest);
            EXPECT_TRUE(!row[column].first.empty() && *rest == 0) << "column " << column << ": " << row[column].first;
        }
    }

    // The read file: its picture, counts, box (a missing axis as a dash),
    // messages and measures, the hostile name as text.
    const auto& read = rows[0];
    EXPECT_EQ(read[1].second, "<img src=\"thumbs/0001.png\" width=\"128\" height=\"128\" alt=\"\">");
    EXPECT_EQ(read[2].first, "models/&lt;img src=x onerror=alert(1)&gt;.gltf");
    EXPECT_EQ(read[3].second, "read");
    EXPECT_EQ(read[5], std::make_pair(std::string("12345"), std::string("12,345")));
    EXPECT_EQ(read[6].first, "678");
    EXPECT_EQ(read[8].second, "<div>3 occurrences</div><div>4 tessellations</div><div>1 material</div><div>1 style</div>"
                              "<div>1 picture</div><div>1 texture definition</div><div>0 views</div><div>1 instance</div>");
    EXPECT_EQ(read[9].first, "3");  // the largest edge
    EXPECT_EQ(read[9].second, "(-1, 0, &ndash;)<br>to (2, 0.5, &ndash;)");
    EXPECT_NE(read[10].second.find("warning: a warning with &lt;b&gt;markup&lt;/b&gt;"), std::string::npos);
    EXPECT_NE(read[10].second.find("7 infos"), std::string::npos);
    EXPECT_NE(read[10].second.find("warning: " + std::string(299, 'x') + "...</div>"), std::string::npos);
    EXPECT_EQ(read[11].second, "0.25 s");
    EXPECT_EQ(read[12].second, "52.4 MB");
    EXPECT_EQ(html.find("<img src=x"), std::string::npos);
    EXPECT_EQ(html.find("<b>markup"), std::string::npos);

    struct Failure {
        size_t row;
        const char* outcome;
        const char* reason;
    };
    for (const Failure& failure : {Failure{1, "refused", "<b>fastCheckStatus -1014</b>: the file is glTF 1.0 or older and is not read"},
                                   Failure{1, "refused", "error: version &quot;1.0&quot; &lt;is&gt; not read"},
                                   Failure{2, "failed", "cannot open the file: Permission denied"},
                                   Failure{3, "failed", "the import crashed (SIGSEGV)"}}) {
        const auto& row = rows[failure.row];
        EXPECT_EQ(row[1].second, "") << "no picture for a file not read";
        EXPECT_EQ(row[3].second, failure.outcome);
        std::string text;
        for (const auto& cell : row) text += cell.second;
        EXPECT_NE(text.find(failure.reason), std::string::npos) << text;
        EXPECT_EQ(row[5].first, "-1") << "no counts sort below zero";
    }
    EXPECT_EQ(rows[3][12].second, "&ndash;") << "a peak of 0 is unknown";
    EXPECT_NE(html.find("4 files: 1 read, 0 read with errors, 1 refused, 2 failed; 12,345 triangles"), std::string::npos);
    EXPECT_EQ(html.find("stopped by"), std::string::npos);

    // Self-contained: nothing to fetch, no script or style from a file.
    for (const char* outside : {"http:", "https:", "//", "src=\"/", "url(", "@import", "<script src", "<link rel=\"stylesheet"})
        EXPECT_EQ(html.find(outside), std::string::npos) << outside;
}

TEST(ReportPage, AStoppedBatchSaysHowManyFilesWereNotImported) {
    ReportPage page;
    page.Add(ReadRecord("a.gltf"), "");
    const std::string html = page.Html(309, 2, "SIGTERM");
    EXPECT_NE(html.find("<p class=\"stopped\">stopped by SIGTERM: 308 of 309 files not imported</p>"), std::string::npos);
    EXPECT_NE(html.find("309 files: 1 read,"), std::string::npos);
}

}  // namespace
