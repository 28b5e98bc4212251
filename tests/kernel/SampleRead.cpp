// A read in miniature, built by hand the way the plug-in builds one.
#include "tests/kernel/KernelTestSupport.h"

// Builds from the leaves up: a mesh with its part, two nodes that share it, then material,
// picture, texture and style, and last the root with its wrapper. Only the occurrences end up
// under modelFile; the picture goes into the global graphics data, so the result spans both. The
// returned scene, mesh and camera let a caller reach those objects without walking the tree.
SampleRead BuildSampleRead(KxModelFile& modelFile) {
    SampleRead read;
    modelFile.SetName(SharedWideString::FromWide(u"sample"));
    modelFile.m_modellerInformation = NewModellerInformation();
    SetModellerType(*modelFile.m_modellerInformation, 49);

    KxRef<KxProductOccurrence> scene = NewTestOccurrence(u"scene 0");
    KxRef<KxProductOccurrence> mesh = NewTestOccurrence(u"mesh 0");
    KxRef<KxPartDefinition> part =
        BuildOnBlock<KxPartDefinition>([](void* block) { return ConstructPartDefinition(block); });
    SetOccurrencePartDefinition(*mesh, part.Get());
    // Each pass makes its own tessellation from nine coordinates, the three corners of a triangle,
    // so the part gets two items with separate geometry.
    for (int primitive = 0; primitive < 2; ++primitive) {
        KxRef<Kx3DTessData> tessellation = NewTestTessellation({0, 0, 0, 1, 0, 0, 0, 1, 0});
        KxRef<KxRepresentationItem> item = NewTestItem(tessellation.Get());
        part->AddRepresentationItem(item.Get(), 0);
    }
    KxRef<KxCamera> camera = NewTestCamera();
    // Both nodes attach the one mesh occurrence and view through the one camera, so sharing is
    // part of the sample, not just nesting.
    for (const char16_t* nodeName : {u"node 1", u"node 2"}) {
        KxRef<KxProductOccurrence> node = NewTestOccurrence(nodeName);
        AttachSharedOccurrence(*node, mesh.Get(), 0, true);
        KxMatrix matrix;
        SetMatrixTranslation(matrix, 1, 2, 3);
        node->m_location.Take(NewTransformation(matrix));
        KxRef<KxView> view = NewTestView(u"camera 0", camera.Get());
        // The same view object is added twice on purpose, to cover a duplicate; the next call adds
        // a different object with an equal name and camera.
        AddView(*node, view.Get());
        AddView(*node, view.Get());
        AddView(*node, NewTestView(u"camera 0", camera.Get()).Get());  // same camera, second view
        FinalizeOccurrence(*node);
        scene->AddChild(node.Get());
    }

    KxRef<KxGenericMaterial> material = BuildOnBlock<KxGenericMaterial>([](void* block) {
        return ConstructGenericMaterial(block, KxRgbColor(0.1f, 0.1f, 0.1f), KxRgbColor(1, 0, 0),
                                        KxRgbColor(0, 0, 0), KxRgbColor(0.2f, 0.2f, 0.2f), 0.5f, 1, 0.75f, 1, 1);
    });
    AddAttribute(*material, LocalAttribute("MetallicFactor", {1.0}).attribute);
    AddAttribute(*material, LocalAttribute("pbrSpecularGlossiness/DiffuseFactor", {1, 1, 1, 1}).attribute);
    uint32_t materialIndex = AddMaterialEntry(material.Get(), 0, 0);

    // These are just the first four bytes of the PNG signature, no image that could decode, yet
    // creating the picture is expected to succeed.
    KxTArray<uint8_t> png;
    for (uint8_t byte : {uint8_t{0x89}, uint8_t{'P'}, uint8_t{'N'}, uint8_t{'G'}}) png.Append(byte);
    int32_t pictureIndex = -1;
    EXPECT_EQ(CreatePictureFromData(2, png, &pictureIndex), KE_NO_PROBLEM);
    {
        KxModellerAttribute uri;
        SetAttributeTitle(uri, SharedWideString::FromWide(u"uri"));
        // The value slot has to exist before the text can be constructed in m_values[0].
        AppendRealValue(uri, 0, 0);
        ConstructTextSingleAttribute(uri.m_values[0], SharedWideString::FromWide(u"wood.png"));
        AddAttribute(*g_kxGlobalGraphicsData->pictures[static_cast<uint32_t>(pictureIndex)], uri);
        DestroyModellerAttribute(uri);
    }
    KxRef<KxTextureDefinition> definition;
    EXPECT_EQ(NewTextureDefinition(static_cast<uint32_t>(pictureIndex), 2, 1, 0, {}, 0x0001, {}, {}, 1, 0, 0, 0, 0,
                                   0, 0, 0, 0, 0, 0, 0.0, 1, 1, {}, definition),
              KE_NO_PROBLEM);
    uint32_t textureIndex = AddTextureDefinition(definition.Get(), 0);
    uint32_t chainHead = materialIndex;
    for (int texture = 0; texture < 2; ++texture) {
        KxTextureApplication* made = nullptr;
        EXPECT_EQ(NewTextureApplication(materialIndex, textureIndex, 0, &made), KE_NO_PROBLEM);
        KxRef<KxTextureApplication> application(made);
        // On the first pass chainHead is still the material's own index, which is no texture
        // application, so no next link is set. The second application links to the first, and the
        // style later receives the second one's index.
        if (texture > 0) SetNextTextureApplication(*application, chainHead);
        chainHead = AddMaterialEntry(application.Get(), 0, 0);
    }

    KxCategory1LineStyle style;
    style.SetName(SharedWideString::FromWide(u"material 0"));
    EnsureGraphicsRecord(style);
    AddAttribute(style, LocalAttribute("AlphaMode", {1}).attribute);
    SetStyleMaterial(style, chainHead);
    SetStyleMaterialFlag(style, true);
    SetStyleTransparency(style, 191);
    EXPECT_EQ(AddGraphicsStyle(style, 0), 0);
    DestroyGraphicsStyle(style);

    FinalizeOccurrence(*scene);
    modelFile.AddRootOccurrence(scene.Get(), true);
    for (KxRef<KxProductOccurrence>& root : modelFile.RootOccurrences()) {
        // The root must already be in the model file, or this loop would find nothing to wrap.
        KxRef<KxRootWrapper> wrapper(NewRootWrapper(root.Get()));
        ApplyReadingOption(*wrapper, 7);
        modelFile.m_rootWrappers.Append(wrapper);
    }
    read.scene = scene.Get();
    read.mesh = mesh.Get();
    read.camera = camera.Get();
    return read;
}
