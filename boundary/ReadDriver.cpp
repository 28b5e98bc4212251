// The read: the cached document becomes the host's model file.
#include <algorithm>
#include <limits>
#include <string_view>

#include "attributes/Attributes.h"
#include "boundary/DocumentCache.h"
#include "boundary/EntryPoints.h"
#include "boundary/ExceptionBarrier.h"
#include "geometry/CompressedGeometry.h"
#include "materials/Materials.h"
#include "product/Product.h"
#include "support/PathSplit.h"

namespace {

constexpr int kProgressPhaseRead = 1;
constexpr int kProgressPhaseScenes = 3;
constexpr int32_t kModellerType = 49;
constexpr double kSettingValue = 1000.0;
constexpr int32_t kSettingCode = 4;

// The geometry extensions that the accessor readers understand and the
// texture transform of texture references, the instances of nodes; the
// material translators name their extensions (IsMaterialExtension).
constexpr std::string_view kSupportedExtensions[] = {
    "KHR_texture_transform",
    "EXT_texture_webp",
    "EXT_texture_avif",
    "KHR_materials_variants",
    "KHR_mesh_quantization",
    "KHR_draco_mesh_compression",
    "EXT_meshopt_compression",
    "EXT_mesh_gpu_instancing",
    "KHR_lights_punctual",
    "KHR_node_visibility",
    "KHR_xmp_json_ld",
};

// Counts handed to the host's int parameters; no document has 2^31 scenes,
// but a count must not wrap to a negative one.
int SaturatedInt(size_t count) noexcept {
    return static_cast<int>(std::min<size_t>(count, std::numeric_limits<int>::max()));
}

void ReportExtensions(const std::vector<std::string>& names, const char16_t* supported,
                      const char16_t* unsupported) {
    for (const std::string& name : names) {
        const TString text(name.c_str());
        const char16_t* wide = text.WideText() != nullptr ? text.WideText() : u"";
        // An unsupported extension, even a required one, only gets a warning:
        // the read goes on with what it can translate.
        if (IsSupportedExtension(name))
            IoAndProgress().info(supported, wide);
        else
            IoAndProgress().warning(nullptr, unsupported, wide);
    }
}

// Steps after progressStart(1) and before the record's status is written.
int32_t ReadDocument(KxInfoLoadFile& record, KxModelFile& modelFile) {
    const int32_t result = LoadOrReuseDocument(TString(record.filePath.Text()));
    GltfDocumentCache* document = HeldDocument();
    if (result != kResultSuccess || document == nullptr) return result;
    {
        TranslationContext context(document->model);
        context.m_xmpPackets = XmpPackets(document->model.extensions_json_string);
        context.m_fileBuffers = &document->fileBuffers;
        if (!document->geometryDecoded) {
            // Before the translation, once per document: every reference to a
            // compressed primitive then reads the same decoded data.
            document->geometryDecoded = true;
            DecodeMeshoptViews(context, document->model);
            DecodeDracoPrimitives(context, document->model);
        }
        PrepareModelFile(context, record, modelFile);
        CheckMorphWeights(document->model);
        StartReachedPictures(context);
        TranslateScenes(context, modelFile);  // its errors were reported as they arose
        FinishReachedPictures(context);
        FinishRootOccurrences(modelFile, record.readingOption);
        FinishModelFile(modelFile, record.readingOption);
        // The context still refers to the document: it goes first.
    }
    ReleaseDocument();
    return result;
}

int ReadAllProducts(KxInfoLoadFile& record, KxModelFile& modelFile) {
    // progressEnd closes every read exactly once: after the status on the
    // normal path, before the barrier's report when an exception ends it.
    int32_t result = kResultSuccess;
    try {
        IoAndProgress().progressStart(kProgressPhaseRead);
        result = ReadDocument(record, modelFile);
    } catch (...) {
        IoAndProgress().progressEnd();
        throw;
    }
    record.status = result;
    IoAndProgress().progressEnd();
    return result;
}

}  // namespace

bool IsSupportedExtension(const std::string& name) noexcept {
    return IsMaterialExtension(name) || std::find(std::begin(kSupportedExtensions), std::end(kSupportedExtensions), name) !=
           std::end(kSupportedExtensions);
}

void PrepareModelFile(TranslationContext& context, KxInfoLoadFile& record, KxModelFile& modelFile) {
    const tinygltf::Model& model = context.m_oModel;
    IoAndProgress().progressStart(kProgressPhaseScenes);
    IoAndProgress().progressTotal(SaturatedInt(model.scenes.size()));

    modelFile.SetName(SharedWideString::FromTString(BareFileName(TString(record.filePath.Text()))));

    if (model.defaultScene >= 0 && static_cast<size_t>(model.defaultScene) < model.scenes.size()) {
        record.defaultSceneIndex = model.defaultScene;
        const std::string& name = model.scenes[static_cast<size_t>(model.defaultScene)].name;
        if (!name.empty()) record.defaultSceneName = SharedWideString::FromTString(TString(name.c_str()));
    }
}

int32_t TranslateScenes(TranslationContext& context, KxModelFile& modelFile) {
    const tinygltf::Model& model = context.m_oModel;
    context.m_progressCount = 0;

    if (!modelFile.m_modellerInformation) {
        KxRef<KxModellerInformation> information(NewModellerInformation());
        if (!information) KxRaiseStrongAssert("NewModellerInformation gave no information");
        modelFile.m_modellerInformation = information;
    }
    SetModellerType(*modelFile.m_modellerInformation, kModellerType);
    modelFile.m_modellerType = kModellerType;
    SetSettingValue(modelFile.m_settings, kSettingValue);
    SetSettingCode(modelFile.m_settings, kSettingCode, true);

    ReportExtensions(model.extensionsRequired, u"required extension %s supported\n",
                     u"required extension %s not supported");
    ReportExtensions(model.extensionsUsed, u"used extension %s supported\n", u"used extension %s not supported");

    const int32_t sceneCount = SaturatedInt(model.scenes.size());
    for (int32_t sceneIndex = 0; sceneIndex < sceneCount; ++sceneIndex) {
        KxRef<KxProductOccurrence> occurrence = TranslateScene(context, sceneIndex);
        if (occurrence) modelFile.AddRootOccurrence(occurrence.Get(), true);
        ++context.m_progressCount;
        IoAndProgress().progressPosition(context.m_progressCount);
    }
    if (modelFile.RootOccurrences().IsEmpty()) {
        // The host expects at least one product: an unnamed one stands in.
        KxRef<KxProductOccurrence> occurrence = NewDefaultOccurrence();
        modelFile.AddRootOccurrence(occurrence.Get(), true);
    }
    AddVariantNames(model, modelFile);
    // The model's and its asset's application data belong to the model file.
    AddExtrasAttributes(modelFile, model.asset.extras_json_string, "asset/extras", u"asset", 0);
    AddXmpAttributes(modelFile, context.m_xmpPackets, model.asset.extensions_json_string, u"asset", 0);
    AddExtrasAttributes(modelFile, model.extras_json_string, "extras", u"model", 0);
    return context.m_firstError;
}

void FinishRootOccurrences(KxModelFile& modelFile, intptr_t option) {
    KxTArray<KxRef<KxProductOccurrence>>& roots = modelFile.RootOccurrences();
    for (uint32_t rootIndex = 0; rootIndex < roots.Size(); ++rootIndex) {
        KxRef<KxRootWrapper> wrapper(NewRootWrapper(roots[rootIndex].Get()));
        if (!wrapper) KxRaiseStrongAssert("NewRootWrapper gave no wrapper");
        ApplyReadingOption(*wrapper, option);
        modelFile.m_rootWrappers.Append(wrapper);
    }
}

void FinishModelFile(KxModelFile& modelFile, intptr_t option) {
    KxFinisher finisher;
    NewFinisher(finisher);
    try {
        KxFinishTarget* target = FinisherTarget(finisher, modelFile, option);
        if (target != nullptr) target->Finish();
    } catch (...) {
        DestroyFinisher(finisher);
        throw;
    }
    DestroyFinisher(finisher);
}

int OrvelReadAllProducts(KxInfoLoadFile& record, KxModelFile& modelFile) {
    return RunInExceptionBarrier(record.status, [&] { return ReadAllProducts(record, modelFile); });
}
