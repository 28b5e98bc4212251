// Loading the glTF document with tinygltf and holding it between calls.
#include "boundary/DocumentCache.h"

#include <string>

#include "boundary/EntryPoints.h"
#include "boundary/GuardedLoading.h"
#include "boundary/TranslationContext.h"
#include "support/IoAndProgress.h"

namespace {

// The module-wide owner. A plain pointer, not a smart one: the module's
// unload hook releases it explicitly, and no destructor of a static may race
// with that hook during dlclose.
GltfDocumentCache* g_heldDocument = nullptr;

const char16_t* WideOrEmpty(const TStr& text) {
    const char16_t* wide = text.WideText();
    return wide != nullptr ? wide : u"";
}

// The parser's texts name elements and uris of the file: they are always an
// argument of a fixed format, never a format themselves.
void ReportParserText(bool isError, const char* prefix, const std::string& text) {
    const TString line = TString::Format("%s%s\n", prefix, text.c_str());
    if (isError)
        IoAndProgress().error(nullptr, u"%s", WideOrEmpty(line));
    else
        IoAndProgress().warning(nullptr, u"%s", WideOrEmpty(line));
}

}  // namespace

tinygltf::TinyGLTF NewDocumentLoader() {
    // The library's defaults, except that its file access and image decoding
    // go through the guards against hostile files (GuardedLoading.h), and
    // that every element keeps its extensions' JSON text: the compression
    // decoders read their integers from it, which tinygltf's own values hold
    // in an int.
    tinygltf::TinyGLTF loader;
    ConfigureGuardedLoader(loader, DocumentGuard());
    loader.SetStoreOriginalJSONForExtrasAndExtensions(true);
    return loader;
}

bool ParseAttempt(GltfDocumentCache& record, DocumentForm form) {
    record.status = kResultSuccess;
    record.errorText.Clear();
    // tinygltf clears only some arrays of the model it loads into, so a
    // failed first attempt could leave materials, images or scenes behind
    // for the second one: every attempt starts from an empty model.
    record.model = tinygltf::Model();
    record.fileBuffers = FileBuffers();

    tinygltf::TinyGLTF loader = NewDocumentLoader();
    std::string error;
    std::string warning;
    // The loader opens files through UTF-8 paths.
    const std::string path = record.path.Data() != nullptr ? record.path.Data() : "";
    const bool loaded = GuardedLoadFromFile(loader, DocumentGuard(),
                                            form == DocumentForm::kText ? GltfForm::kText : GltfForm::kBinary,
                                            record.model, error, warning, path);

    // Held only for a failure of the whole parse: a successful one may also
    // have missed a file (an image, which only costs its pictures).
    record.openFailed = !loaded && (record.openFailed || DocumentGuard().FileAccessFailed());

    if (!warning.empty()) ReportParserText(false, "warning: ", warning);
    if (!error.empty()) {
        ReportParserText(true, "error: ", error);
        record.errorText = TString(error.c_str());
    }
    if (!loaded) {
        record.status = kResultParseFailed;
        return false;
    }
    record.fileBuffers = DocumentGuard().TakeFileBuffers();
    return true;
}

bool ParseDocument(GltfDocumentCache& record) {
    const bool textNamed = record.path.ToLowerCopy().EndsWith(TString(".gltf"));
    const DocumentForm first = textNamed ? DocumentForm::kText : DocumentForm::kBinary;
    const DocumentForm second = textNamed ? DocumentForm::kBinary : DocumentForm::kText;

    if (ParseAttempt(record, first)) return true;
    const std::string firstError = record.errorText.Data() != nullptr ? record.errorText.Data() : "";
    if (ParseAttempt(record, second)) {
        // A file whose form contradicts its name: repaired, with a note.
        IoAndProgress().warning(nullptr, textNamed ? u"%s is actually a binary file" : u"%s is actually a text file",
                                WideOrEmpty(record.path));
        return true;
    }
    // Both failed: the host gets the parser's errors of both attempts, in
    // the order they were made.
    std::string errors = firstError;
    const std::string secondError = record.errorText.Data() != nullptr ? record.errorText.Data() : "";
    if (!errors.empty() && !secondError.empty() && errors.back() != '\n') errors += '\n';
    errors += secondError;
    record.errorText = TString(errors.c_str());
    return false;
}

void ReportStatistics(const GltfDocumentCache& record) {
    const tinygltf::Model& model = record.model;
    const S_io_and_progress& io = IoAndProgress();
    io.info(u"\n\nglTF file statistics:");
    io.info(u"\n- version:             %d", ParseVersion(model.asset.version).major);
    io.info(u"\n- accessors:           %zu", model.accessors.size());
    io.info(u"\n- animations:          %zu", model.animations.size());
    io.info(u"\n- buffers:             %zu", model.buffers.size());
    io.info(u"\n- buffer views:        %zu", model.bufferViews.size());
    io.info(u"\n- materials:           %zu", model.materials.size());
    io.info(u"\n- meshes:              %zu", model.meshes.size());
    io.info(u"\n- nodes:               %zu", model.nodes.size());
    io.info(u"\n- textures:            %zu", model.textures.size());
    io.info(u"\n- images:              %zu", model.images.size());
    io.info(u"\n- skins:               %zu", model.skins.size());
    io.info(u"\n- samplers:            %zu", model.samplers.size());
    io.info(u"\n- cameras:             %zu", model.cameras.size());
    io.info(u"\n- scenes:              %zu", model.scenes.size());
    io.info(u"\n- lights:              %zu", model.lights.size());
    io.info(u"\n- default scene:       %d", model.defaultScene);
    io.info(u"\n- extensions used:     %zu", model.extensionsUsed.size());
    io.info(u"\n- extensions required: %zu\n\n", model.extensionsRequired.size());
}

int32_t LoadOrReuseDocument(const TString& path) {
    if (g_heldDocument != nullptr && !g_heldDocument->openFailed &&
        path.ToLowerCopy().IsEqual(g_heldDocument->path.ToLowerCopy()))
        return g_heldDocument->status;
    ReleaseDocument();

    g_heldDocument = new GltfDocumentCache;
    g_heldDocument->path = path;
    try {
        if (!ParseDocument(*g_heldDocument)) return g_heldDocument->status;
    } catch (...) {
        // A parse cut short (memory exhaustion, a throwing parser) must not
        // stay held as a parsed document for the next call of this path.
        ReleaseDocument();
        throw;
    }
    ReportStatistics(*g_heldDocument);
    return kResultSuccess;
}

GltfDocumentCache* HeldDocument() noexcept { return g_heldDocument; }

void ReleaseDocument() noexcept {
    delete g_heldDocument;
    g_heldDocument = nullptr;
}
