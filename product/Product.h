// Scenes and nodes to the product tree; cameras to views.
#pragma once

#include <cstdint>
#include <string>

#include "boundary/TranslationContext.h"

// A scene's root occurrence, or null for an invalid index.
KxRef<KxProductOccurrence> TranslateScene(TranslationContext& context, int32_t sceneIndex);
// A node's occurrence with its location, mesh, view and children, or null.
KxRef<KxProductOccurrence> TranslateNode(TranslationContext& context, int32_t nodeIndex);
// An unnamed occurrence with source index 0.
KxRef<KxProductOccurrence> NewDefaultOccurrence();
// A named occurrence carrying the element's glTF index as its source index.
KxRef<KxProductOccurrence> NewNamedOccurrence(const std::string& name, uint32_t sourceIndex);
// The element's name, or the prefix, one blank and the index ("node 2").
std::string ElementName(const std::string& name, const char* prefix, int32_t index);
// A view placed by the top of the matrix stack, or null.
KxRef<KxView> TranslateCamera(TranslationContext& context, int32_t cameraIndex);
