// The format check: does the file parse, is it glTF 2.0, and its header.
#include <cctype>
#include <limits>
#include <string>

#include "boundary/DocumentCache.h"
#include "boundary/EntryPoints.h"
#include "boundary/ExceptionBarrier.h"
#include "support/PathSplit.h"

namespace {

// Loads the document through the module-wide cache, copies its name, version and header texts into
// the host's record, and judges whether it can be read as glTF 2.0. The parse result and the
// version verdict travel separately: the first is returned, while the second only replaces the
// record's status. The document stays held afterwards, so a read of the same path needs no second
// parse. The exported entry point wraps all this in the exception barrier.
constexpr int32_t kAcceptedMajor = 2;

// A signed decimal integer after optional white space, saturating at the
// 32-bit limits. False when no digit was read or the number overflowed,
// which stops the reading of the version.
bool ReadSignedInteger(const char*& cursor, int32_t& value) {
    // Work on a copy: the caller's cursor moves only on success, so a failed read leaves it where
    // it was.
    const char* p = cursor;
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    // The negative limit is 2147483648, one more than the positive one; widening to 64 bits before
    // negating keeps that value representable.
    const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                   : std::numeric_limits<int32_t>::max();
    int64_t magnitude = 0;
    bool overflow = false;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        // Accumulation stops once the limit is passed, so a digit run of any length cannot
        // overflow the 64-bit magnitude.
        if (!overflow) magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > limit) overflow = true;
    }
    if (overflow) {
        // "99999999999.5" ends here with 2147483647, and the false return leaves the minor number
        // at 0.
        value = negative ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
        return false;
    }
    value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    cursor = p;
    return true;
}

void AppendHeaderText(KxTArray<SharedWideString>& headerTexts, const std::string& text) {
    // Document texts reach the host through the detecting constructor.
    headerTexts.Append(SharedWideString::FromTString(TString(text.c_str())));
}

// Names A and B after the key "used extensions=" give "used extensions=A, B, ".
std::string ExtensionList(const char* key, const std::vector<std::string>& names) {
    std::string text = key;
    for (const std::string& name : names) {
        text += name;
        text += ", ";  // after the last name too
    }
    return text;
}

int FastCheckFormat(KxInfoFastCheck& record) {
    const TString path(record.filePath.Text());
    const int32_t result = LoadOrReuseDocument(path);
    record.status = result;
    const GltfDocumentCache* document = HeldDocument();
    if (result != kResultSuccess || document == nullptr) {
        record.errorText = document != nullptr ? SharedWideString::FromTString(document->errorText)
                                               : SharedWideString::FromAnsi("memory allocation failed");
        return result;
    }
    const tinygltf::Model& model = document->model;
    record.fileName = BareFileName(path);
    record.version = TString(model.asset.version.c_str());
    // Filled in before the verdict, so the host gets the header of a file whose version is refused
    // too.
    AppendHeaderTexts(model, record.headerTexts);
    const int32_t verdict = JudgeVersion(model.asset);
    // A version "1.0" file that parsed leaves -1014 in the status, yet the function still returns
    // 0.
    if (verdict != kResultSuccess) record.status = verdict;
    return result;
}

}  // namespace

GltfVersion ParseVersion(const std::string& text) {
    GltfVersion version;
    const char* cursor = text.c_str();
    // Text with no leading number yields 0.0, which JudgeVersion reports as too old.
    if (!ReadSignedInteger(cursor, version.major)) return version;
    if (*cursor == '\0') return version;
    ++cursor;  // the separator, normally '.', may be any one character
    ReadSignedInteger(cursor, version.minor);
    return version;
}

int32_t JudgeVersion(const tinygltf::Asset& asset) {
    const GltfVersion version = ParseVersion(asset.version);
    if (version.major < kAcceptedMajor) return kResultVersionTooOld;
    if (version.major == kAcceptedMajor && version.minor <= 0) return kResultSuccess;
    // Newer than 2.0: readable as 2.0 only when its minimum version says so.
    if (asset.minVersion.empty()) return kResultVersionTooNew;
    const GltfVersion minimum = ParseVersion(asset.minVersion);
    // Version "2.1" with minVersion "2.0" is accepted; with minVersion "2.1" it is too new.
    if (minimum.major > kAcceptedMajor || (minimum.major == kAcceptedMajor && minimum.minor > 0))
        return kResultVersionTooNew;
    return kResultSuccess;
}

void AppendHeaderTexts(const tinygltf::Model& model, KxTArray<SharedWideString>& headerTexts) {
    const tinygltf::Asset& asset = model.asset;
    if (!asset.copyright.empty()) AppendHeaderText(headerTexts, "copyright=" + asset.copyright);
    if (!asset.generator.empty()) AppendHeaderText(headerTexts, "generator=" + asset.generator);
    if (!asset.minVersion.empty()) AppendHeaderText(headerTexts, "minVersion=" + asset.minVersion);
    if (!model.extensionsUsed.empty())
        AppendHeaderText(headerTexts, ExtensionList("used extensions=", model.extensionsUsed));
    if (!model.extensionsRequired.empty())
        AppendHeaderText(headerTexts, ExtensionList("required extensions=", model.extensionsRequired));
}

int OrvelFastCheckFormat(KxInfoFastCheck& record) {
    return RunInExceptionBarrier(record.status, [&] { return FastCheckFormat(record); });
}
