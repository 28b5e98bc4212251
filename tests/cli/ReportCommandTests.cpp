// orvel-import --report DIR on a batch: the page and the thumbnails as files
// (here and under wine). What the page does in a browser is shown by
// ReportBrowserTests.cpp.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include "tests/cli/CliRun.h"

namespace {

namespace fs = std::filesystem;

const char kValid[] = R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"name":"only"}]})";
const char kInvalidNode[] = R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0,99]}],"nodes":[{"name":"only"}]})";
const char kOld[] = R"({"asset":{"version":"1.0"}})";

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The rows of the page's table, each from "<tr" to "</tr>".
std::vector<std::string> Rows(const std::string& page) {
    std::vector<std::string> rows;
    const size_t body = page.find("<tbody>"), end = page.find("</tbody>");
    if (body == std::string::npos || end == std::string::npos) return rows;
    for (size_t at = page.find("<tr", body); at != std::string::npos && at < end; at = page.find("<tr", at + 1))
        rows.push_back(page.substr(at, page.find("</tr>", at) + 5 - at));
    return rows;
}

struct Thumbnail {
    int width = 0, height = 0;
    size_t drawn = 0;  // pixels that are not the white background
};

Thumbnail ReadThumbnail(const fs::path& path) {
    Thumbnail thumbnail;
    int channels = 0;
    stbi_uc* pixels = stbi_load(path.string().c_str(), &thumbnail.width, &thumbnail.height, &channels, 3);
    if (pixels == nullptr) return thumbnail;
    for (size_t i = 0; i < static_cast<size_t>(thumbnail.width) * thumbnail.height; ++i)
        if (pixels[3 * i] != 255 || pixels[3 * i + 1] != 255 || pixels[3 * i + 2] != 255) ++thumbnail.drawn;
    stbi_image_free(pixels);
    return thumbnail;
}

struct Expected {
    std::string path;
    const char* outcome;
    std::string shown;     // how the name appears in the page
    std::string fragment;  // a text the row must carry: a meaning, a message
    bool drawn;            // the thumbnail shows geometry
};

// A batch of one file per outcome, a name that HTML would misread, an
// entry that is no file and the sample with geometry, run with several
// jobs: a row per file in order, a thumbnail (named by place, never by the
// file) for each file read and none for the others, every name escaped.
TEST(ReportCommand, ABatchWritesAPageWithARowPerFileAndAThumbnailPerFileRead) {
    const fs::path root = TestScratchFolder().Path();
    const fs::path models = root / "models", report = root / "report";
    fs::create_directories(models);
    auto write = [&](const std::string& name, const char* text) {
        std::ofstream((models / name).string(), std::ios::binary) << text;
        return fs::exists(models / name);
    };
    std::vector<Expected> expected;
    auto expect = [&](const std::string& name, const char* outcome, const std::string& shown,
                      const std::string& fragment, bool drawn) {
        expected.push_back({(models / name).string(), outcome, (models / shown).string(), fragment, drawn});
    };
    write("a-good.gltf", kValid);
    expect("a-good.gltf", "read", "a-good.gltf", "2 occurrences", false);
    write("b-errors.gltf", kInvalidNode);
    expect("b-errors.gltf", "read with errors", "b-errors.gltf", "error: invalid m_oModel.nodes index 99", false);
    write("c-broken.gltf", "this is not a glTF file\n");
    expect("c-broken.gltf", "refused", "c-broken.gltf",
           "<b>fastCheck -1006</b>: the file does not parse as glTF, as text or as binary", false);
    write("d-old.gltf", kOld);
    expect("d-old.gltf", "refused", "d-old.gltf", "<b>fastCheckStatus -1014</b>: the file is glTF 1.0 or older", false);
    write("e-a&b'c.gltf", kValid);
    expect("e-a&b'c.gltf", "read", "e-a&amp;b&#39;c.gltf", "2 occurrences", false);
    if (write("f-<img src=x onerror=alert(1)>\".gltf", kValid))  // not a name on Windows
        expect("f-<img src=x onerror=alert(1)>\".gltf", "read", "f-&lt;img src=x onerror=alert(1)&gt;&quot;.gltf",
               "2 occurrences", false);
    std::error_code linkFailure;
    fs::create_symlink(models / "missing.gltf", models / "g-dangling.gltf", linkFailure);
    if (!linkFailure) expect("g-dangling.gltf", "failed", "g-dangling.gltf", "a symbolic link to nothing", false);
    expected.push_back({SamplePath("robot-arm.glb"), "read", SamplePath("robot-arm.glb"), "24", true});

    CliRun run = RunImport({"--jobs", "3", "--report", report.string(), models.string(), SamplePath("robot-arm.glb")});
    EXPECT_TRUE(run.exitCode == 1 || run.exitCode == 5) << run.exitCode << "\n" << run.out << run.err;
    const std::string page = ReadFile(report / "index.html");
    const std::vector<std::string> rows = Rows(page);
    ASSERT_EQ(rows.size(), expected.size()) << page.substr(0, 2000);
    for (size_t index = 0; index < rows.size(); ++index) {
        const Expected& file = expected[index];
        const std::string& row = rows[index];
        SCOPED_TRACE(file.path);
        EXPECT_NE(row.find("data-outcome=\"" + std::string(file.outcome) + "\""), std::string::npos) << row;
        EXPECT_NE(row.find(">" + file.shown.substr(file.shown.rfind('/') + 1) + "</td>"), std::string::npos) << row;
        EXPECT_NE(row.find(file.fragment), std::string::npos) << row;
        char name[32];
        std::snprintf(name, sizeof name, "thumbs/%04zu.png", index + 1);
        const bool read = std::string(file.outcome).rfind("read", 0) == 0;
        EXPECT_EQ(row.find("<img"), read ? row.find(std::string("<img src=\"") + name + "\"") : std::string::npos) << row;
        if (!read) continue;
        const Thumbnail thumbnail = ReadThumbnail(report / name);
        EXPECT_EQ(thumbnail.width, 128);
        EXPECT_EQ(thumbnail.height, 128);
        // The sample seen through its own camera covers some 900 pixels.
        EXPECT_EQ(thumbnail.drawn > 100, file.drawn) << thumbnail.drawn << " pixels drawn";
    }
    // Only the thumbnails: no name of a file became a path in the folder.
    size_t pictures = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(report))
        if (entry.is_regular_file() && entry.path().filename() != "index.html") {
            EXPECT_EQ(entry.path().parent_path(), report / "thumbs") << entry.path();
            ++pictures;
        }
    EXPECT_EQ(pictures, static_cast<size_t>(std::count_if(expected.begin(), expected.end(), [](const Expected& file) {
                  return std::string(file.outcome).rfind("read", 0) == 0;
              })));
    EXPECT_EQ(page.find("<img src=x"), std::string::npos);
}

// One FILE with --report is a batch of one: its line and table, and a page.
TEST(ReportCommand, OneFileIsABatchOfOne) {
    const fs::path report = TestScratchFolder().Path() / "report";
    CliRun run = RunImport({"--report", report.string(), SamplePath("robot-arm.glb")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.rfind("read             " + SamplePath("robot-arm.glb") + "  (24 triangles", 0), 0u) << run.out;
    const std::vector<std::string> rows = Rows(ReadFile(report / "index.html"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0].find("<img src=\"thumbs/0001.png\""), std::string::npos) << rows[0];
    EXPECT_GT(ReadThumbnail(report / "thumbs" / "0001.png").drawn, 100u);  // the sample through its own camera
}

// A share reports its own files: the rows are those of its JSON lines, and
// its thumbnails are numbered by place in the share.
TEST(ReportCommand, AShareReportsItsOwnFiles) {
    const fs::path root = TestScratchFolder().Path();
    const fs::path models = root / "models", report = root / "report";
    fs::create_directories(models);
    for (const char* name : {"a.gltf", "b.gltf", "c.gltf", "d.gltf", "e.gltf"})
        std::ofstream((models / name).string(), std::ios::binary) << kValid;
    const std::string jsonl = (root / "share.jsonl").string();
    CliRun run = RunImport({"--shard", "2/2", "--jsonl", jsonl, "--report", report.string(), models.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> paths;
    std::ifstream in(jsonl);
    for (std::string line; std::getline(in, line);) paths.push_back(nlohmann::json::parse(line)["path"]);
    ASSERT_EQ(paths, (std::vector<std::string>{(models / "c.gltf").string(), (models / "d.gltf").string(),
                                              (models / "e.gltf").string()}));
    const std::vector<std::string> rows = Rows(ReadFile(report / "index.html"));
    ASSERT_EQ(rows.size(), paths.size());
    for (size_t index = 0; index < rows.size(); ++index) {
        EXPECT_NE(rows[index].find("data-key=\"" + paths[index] + "\""), std::string::npos) << rows[index];
        EXPECT_NE(rows[index].find("<img src=\"thumbs/000" + std::to_string(index + 1) + ".png\""), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(report / "thumbs" / "0004.png"));
}

}  // namespace
