// The records the host passes to the plug-in's entry points.
#pragma once

#include <cstdint>

#include "host/KxExport.h"
#include "host/KxTArray.h"
#include "support/IoAndProgress.h"
#include "support/SharedWideString.h"
#include "support/TString.h"

struct KxInfoFastCheck;
struct KxInfoLoadFile;
KX_HOST_BEGIN
class KxModelFile;  // inside the host markers: a class takes its visibility from its first declaration
KX_HOST_END

using FastCheckFormatFunction = int (*)(KxInfoFastCheck&);
using SetIoAndProgressFunction = int (*)(const S_io_and_progress&);
using ReadAllProductsFunction = int (*)(KxInfoLoadFile&, KxModelFile&);

// The host's table of plug-in functions, filled by OrvelLoadFunctions.
struct PluginFunctionTable {
    SharedWideString messageLibrary;  // may be null or empty
    uint8_t messagesLoaded;
    void* reserved[3];
    FastCheckFormatFunction fastCheckFormat;
    SetIoAndProgressFunction setIoAndProgress;
    void* unused[2];
    ReadAllProductsFunction readAllProducts;
};

// The format-check record.
struct KxInfoFastCheck {
    SharedWideString filePath;  // read only
    int32_t status = 0;
    SharedWideString errorText;  // written on failure
    KxTArray<SharedWideString> headerTexts;  // key=value texts, appended
    TString fileName;
    TString version;
};

// One file entry of a load record.
struct LoadFileEntry {
    int32_t status = -1001;
    KxTArray<void*> firstList;
    SharedWideString name;
    KxTArray<void*> secondList;
    SharedWideString firstText;
    SharedWideString secondText;
    uint16_t word16 = 0;
    uint32_t word32 = 0;
};

// The load record of OrvelLoadFile and OrvelReadAllProducts.
struct KxInfoLoadFile {
    SharedWideString filePath;  // read only
    int32_t status = 0;
    KxTArray<LoadFileEntry> fileEntries;
    int32_t defaultSceneIndex = -1;
    SharedWideString defaultSceneName;
    intptr_t readingOption = 0;  // the host's; passed through unchanged
};
