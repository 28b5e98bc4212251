/*
 * Builds the JSON record of one import and turns records back into words. ImportRecord takes the
 * outcome from Classify, the codes from CodeRecord and the counts and box from a walk over the
 * host's model, so the host must still hold the model and messages of that import. FailedRecord
 * makes the short form for a file without results. ImportProblem reads a finished record,
 * including the "child" member that is added to it elsewhere.
 */
#include "cli/ImportRecord.h"

#include <cstdio>

#include "cli/HostText.h"
#include "cli/ModelWalk.h"
#include "cli/ResultCodes.h"

namespace {

using Json = nlohmann::ordered_json;

// Enough of each kind to see what went wrong without a file of a hundred
// thousand warnings making a line of megabytes.
constexpr size_t kMessageTexts = 5;

// Goes through the list once per kind, so a kind without messages still gets its entry, with count
// 0 and an empty list.
Json Messages(const std::vector<HostMessage>& messages) {
    Json out = Json::object();
    for (HostMessage::Kind kind : {HostMessage::kError, HostMessage::kWarning, HostMessage::kInfo}) {
        Json texts = Json::array();
        uint64_t count = 0;
        for (const HostMessage& message : messages) {
            if (message.kind != kind) continue;
            // The count goes on after the texts stop: eight warnings give count 8 and the first
            // five texts.
            if (++count <= kMessageTexts) texts.push_back(message.Utf8());
        }
        out[KindName(kind)] = {{"count", count}, {"first", texts}};
    }
    return out;
}

}  // namespace

const char* OutcomeName(FileOutcome outcome) {
    switch (outcome) {
        case FileOutcome::kRead: return "read";
        case FileOutcome::kReadWithErrors: return "read with errors";
        case FileOutcome::kRefused: return "refused";
        case FileOutcome::kFailed: return "failed";
    }
    return "?";
}

// The order of the tests matters: a read that did not run is refused, and must be caught before
// the test for a non-zero read code. fastCheckStatus is not consulted, so a file that was read in
// spite of a non-zero status is judged by its read.
FileOutcome Classify(const ImportResult& result) {
    if (result.fastCheck != 0 || result.read == ImportResult::kNotRun) return FileOutcome::kRefused;
    if (result.read != 0) return FileOutcome::kFailed;
    return result.readErrors ? FileOutcome::kReadWithErrors : FileOutcome::kRead;
}

Json FailedRecord(const std::string& file, const std::string& error) {
    Json record;
    SetPath(record, file);
    record["outcome"] = OutcomeName(FileOutcome::kFailed);
    record["error"] = error;
    return record;
}

std::string ImportProblem(const Json& record) {
    if (record.contains("error")) return record["error"].get<std::string>();
    // The empty object stands in for a missing "child", so that the lookups below find nothing and
    // the result is "".
    const Json child = record.contains("child") ? record["child"] : Json::object();
    const std::string ending = child.value("kind", "");
    // Operator[] on a const object does not check for a missing key. Whoever fills "child" must
    // therefore give "signal" with "crashed", "limitSeconds" with "timed out", "error" with "not
    // started" and "exitCode" with "note".
    if (ending == "crashed") return "the import crashed (" + child["signal"].get<std::string>() + ")";
    if (ending == "timed out") {
        char limit[32];
        std::snprintf(limit, sizeof limit, "%.2f s", child["limitSeconds"].get<double>());
        return std::string("the import hung: stopped after ") + limit;
    }
    if (ending == "not started") return "the import did not start: " + child["error"].get<std::string>();
    // Only the presence of "note" counts here; its text is not used.
    if (child.contains("note"))
        return "the import ended with exit code " + std::to_string(child["exitCode"].get<int>()) + " and wrote no record";
    return {};
}

Json CodeRecord(int code) {
    if (code == ImportResult::kNotRun) return nullptr;
    return {{"code", code}, {"meaning", ResultMeaning(code)}};
}

void SetPath(Json& record, const std::string& file) {
    record["path"] = EscapedPath(file);
    if (!IsUtf8(file)) record["pathBytes"] = HexBytes(file);
}

Json ImportRecord(const PluginHost& host, const std::string& file, const ImportResult& result) {
    Json record;
    SetPath(record, file);
    record["outcome"] = OutcomeName(Classify(result));
    record["results"] = {{"fastCheck", CodeRecord(result.fastCheck)},
                         {"fastCheckStatus", CodeRecord(result.fastCheckStatus)},
                         {"loadFile", CodeRecord(result.loadFile)},
                         {"read", CodeRecord(result.read)},
                         {"readStatus", CodeRecord(result.readStatus)}};
    record["readErrors"] = result.readErrors;
    const TString& version = host.FastCheckRecord().version;
    // The version is taken only when the format check returned 0 and left a text; otherwise the
    // member is null.
    record["version"] = result.fastCheck == 0 && version.HasText() ? Json(version.Data()) : Json(nullptr);
    // Set to null first, so that both members exist even without a model. The ordered object keeps
    // a key where it was first inserted, so filling it in later does not move it.
    record["counts"] = nullptr;
    record["boundingBox"] = nullptr;
    if (const KxModelFile* model = host.Model()) {
        ModelCounts counts = CountModel(ModelWalk(*model));
        record["counts"] = {{"occurrences", counts.occurrences}, {"parts", counts.parts},
                            {"tessellations", counts.tessellations}, {"triangles", counts.triangles},
                            {"vertices", counts.vertices}, {"materials", counts.materials},
                            {"styles", counts.styles}, {"pictures", counts.pictures},
                            {"textureDefinitions", counts.textureDefinitions}, {"views", counts.views}};
        // Only files with instances get the member, so other files' records
        // stay as they were.
        if (counts.instances != 0) record["counts"]["instances"] = counts.instances;
        Box box = WorldBoundingBox(*model);
        // An empty box has no meaningful corners, so the member stays null.
        if (!box.empty)
            record["boundingBox"] = {{"min", {box.min[0], box.min[1], box.min[2]}},
                                     {"max", {box.max[0], box.max[1], box.max[2]}}};
    }
    record["messages"] = Messages(host.Messages());
    return record;
}

std::string JsonLine(const Json& record) {
    // An indent of -1 puts everything on one line, and line feeds inside strings are escaped, so a
    // record cannot break into two lines. The replace handler matters because the default one
    // throws on invalid UTF-8.
    return record.dump(-1, ' ', false, Json::error_handler_t::replace);
}
