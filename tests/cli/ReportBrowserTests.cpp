// The report page of a corpus batch in a real browser: headless Chromium
// (Debian's chromium, installed by scripts/install-deps.sh for the tests)
// loads DIR/index.html from file:// and the test reads what it shows.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include "tests/cli/CliRun.h"
#include "tests/cli/HeadlessBrowser.h"
#include "tests/common/CorpusFiles.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr int kWidth = 1400, kHeight = 1000;

// Each row as the browser has it: the file, the outcome, the thumbnail
// ("loaded": complete with a width, "broken", "none") and the triangles' key.
const char kRows[] = R"(Array.prototype.map.call(document.querySelectorAll('#files tbody tr'), function (row) {
  var img = row.querySelector('img');
  return {path: row.cells[2].dataset.key, outcome: row.dataset.outcome, hidden: row.hidden,
          triangles: Number(row.cells[5].dataset.key),
          picture: img ? (img.complete && img.naturalWidth > 0 ? 'loaded' : 'broken') : 'none'};
}))";

Json Rows(HeadlessBrowser& browser) { return browser.Evaluate(kRows); }

// Clicks the header of a column as a user does.
void ClickHeader(HeadlessBrowser& browser, const std::string& title) {
    browser.Evaluate("Array.prototype.find.call(document.querySelectorAll('#files th'), function (th) { return "
                     "th.textContent === '" + title + "'; }).click()");
}

struct Screen {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    // Pixels of the rectangle that are not the page's white, and the
    // distinct colours among them.
    std::pair<size_t, size_t> Drawn(int left, int top, int width_, int height_) const {
        size_t drawn = 0;
        std::vector<uint32_t> colours;
        for (int y = std::max(0, top); y < std::min(height, top + height_); ++y)
            for (int x = std::max(0, left); x < std::min(width, left + width_); ++x) {
                const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
                if (p[0] == 255 && p[1] == 255 && p[2] == 255) continue;
                ++drawn;
                colours.push_back(static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2]);
            }
        std::sort(colours.begin(), colours.end());
        return {drawn, static_cast<size_t>(std::unique(colours.begin(), colours.end()) - colours.begin())};
    }
};

// Uses ../shared (the corpus) and Debian's assimp test models; skipped when
// either is absent, and where no chromium is installed, except in CI
// (CI set), which must have it.
TEST(ReportBrowser, ACorpusReportShowsARowAndAThumbnailPerFileWithoutErrors) {
    const fs::path corpus = fs::path(ORVEL_SHARED_DIR) / "corpus";
    const fs::path models = "/usr/share/assimp/models";
    if (!fs::is_directory(corpus) || !fs::is_directory(models)) GTEST_SKIP() << "no " << corpus << " or " << models;
    const std::string chromium = FindChromium();
    if (chromium.empty()) {
        if (std::getenv("CI") != nullptr) FAIL() << "no chromium on the PATH: scripts/install-deps.sh installs it";
        GTEST_SKIP() << "no chromium on the PATH (scripts/install-deps.sh installs it)";
    }

    const fs::path folder = TestScratchFolder().Path(), report = folder / "report";
    const std::string jsonl = (folder / "corpus.jsonl").string();
    const auto start = std::chrono::steady_clock::now();
    CliRun run = RunImport({"--jsonl", jsonl, "--report", report.string(), corpus.string(), models.string()});
    std::cout << "the corpus batch with its report took "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() << " s\n";
    ASSERT_TRUE(run.exitCode == 1 || run.exitCode == 5) << run.exitCode << "\n" << run.err;
    std::vector<Json> records;
    std::ifstream in(jsonl);
    for (std::string line; std::getline(in, line);) records.push_back(Json::parse(line));
    ASSERT_EQ(records.size(), GltfFilesIn(corpus).size() + GltfFilesIn(models).size());

    HeadlessBrowser browser;
    std::string why;
    ASSERT_TRUE(browser.Start(chromium, folder, kWidth, kHeight, why)) << why << "\n" << browser.LogTail();
    ASSERT_TRUE(browser.Load("file://" + fs::absolute(report / "index.html").string(), why))
        << why << "\n" << browser.LogTail();

    // A row per file, in the batch's order; a loaded thumbnail for each file
    // read, none for the others.
    Json rows = Rows(browser);
    ASSERT_TRUE(rows.is_array());
    ASSERT_EQ(rows.size(), records.size());
    size_t read = 0, refused = 0;
    for (size_t index = 0; index < rows.size(); ++index) {
        const Json& row = rows[index];
        const std::string outcome = records[index]["outcome"];
        EXPECT_EQ(row["path"], records[index]["path"]) << index;
        EXPECT_EQ(row["outcome"], outcome) << index;
        const bool isRead = outcome == "read" || outcome == "read with errors";
        read += isRead;
        refused += outcome == "refused";
        EXPECT_EQ(row["picture"], isRead ? "loaded" : "none") << row.dump();
    }
    EXPECT_GT(read, 100u);
    EXPECT_GT(refused, 0u);

    // Sorting by a column, both ways, and filtering by outcome and text.
    ClickHeader(browser, "triangles");
    ClickHeader(browser, "triangles");
    rows = Rows(browser);
    ASSERT_EQ(rows.size(), records.size());
    for (size_t index = 1; index < rows.size(); ++index)
        EXPECT_GE(rows[index - 1]["triangles"].get<double>(), rows[index]["triangles"].get<double>()) << index;
    EXPECT_GT(rows[0]["triangles"].get<double>(), 0);
    browser.Evaluate("var o = document.getElementById('outcome'); o.value = 'refused'; "
                     "o.dispatchEvent(new Event('change')); 0");
    size_t shown = 0;
    for (const Json& row : Rows(browser)) {
        if (row["hidden"]) continue;
        ++shown;
        EXPECT_EQ(row["outcome"], "refused");
    }
    EXPECT_EQ(shown, refused);
    const std::string name = fs::path(records[0]["path"].get<std::string>()).filename().string();
    browser.Evaluate("var o = document.getElementById('outcome'); o.value = ''; o.dispatchEvent(new Event('change')); "
                     "var f = document.getElementById('filter'); f.value = " + Json(name).dump() +
                     "; f.dispatchEvent(new Event('input')); 0");
    shown = 0;
    for (const Json& row : Rows(browser)) shown += !row["hidden"].get<bool>();
    EXPECT_GE(shown, 1u);
    EXPECT_LT(shown, records.size());
    browser.Evaluate("var f = document.getElementById('filter'); f.value = ''; f.dispatchEvent(new Event('input')); "
                     "window.scrollTo(0, 0); 0");

    // The screenshot is not blank, and the first thumbnail, the file with
    // the most triangles after the sort, shows a drawing.
    const Json box = browser.Evaluate("(function () { var r = document.querySelector('#files tbody img')"
                                      ".getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })()");
    const std::string png = browser.Screenshot();
    Screen screen;
    int channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()), static_cast<int>(png.size()),
                                            &screen.width, &screen.height, &channels, 3);
    ASSERT_NE(pixels, nullptr) << "the screenshot is no PNG";
    screen.rgb.assign(pixels, pixels + static_cast<size_t>(screen.width) * screen.height * 3);
    stbi_image_free(pixels);
    EXPECT_EQ(screen.width, kWidth);
    const auto [drawn, colours] = screen.Drawn(0, 0, screen.width, screen.height);
    EXPECT_GT(drawn, static_cast<size_t>(screen.width) * screen.height / 50) << "a blank screenshot";
    EXPECT_GT(colours, 16u);
    ASSERT_TRUE(box.is_array() && box.size() == 4) << box.dump();
    const auto [thumbnailDrawn, thumbnailColours] =
        screen.Drawn(box[0].get<int>() + 2, box[1].get<int>() + 2, box[2].get<int>() - 4, box[3].get<int>() - 4);
    EXPECT_GT(thumbnailDrawn, 500u) << "the first thumbnail shows nothing at " << box.dump();
    EXPECT_GT(thumbnailColours, 4u);

    const std::vector<std::string> errors = browser.Errors();
    EXPECT_TRUE(errors.empty()) << errors.size() << " console errors, the first: " << errors.front();
}

}  // namespace
