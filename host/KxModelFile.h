// The model file that a read fills, its modeller information, and the host's
// finishing of root occurrences and of the model file.
#pragma once

#include <cstdint>

#include "host/KxProduct.h"

KX_HOST_BEGIN

class KX_KERNEL_API KxModellerInformation : public KxMemoryManageableObject {
public:
    int32_t m_modellerType = 0;
};
KX_KERNEL_API KxModellerInformation* NewModellerInformation();
KX_KERNEL_API void SetModellerType(KxModellerInformation& information, int32_t type);

struct KxModelFileSettings {
    double value;
    int32_t code;
    bool codeFlag;
};
KX_KERNEL_API void SetSettingValue(KxModelFileSettings& settings, double value);
KX_KERNEL_API void SetSettingCode(KxModelFileSettings& settings, int32_t code, bool flag);

// A root occurrence as the host finishes it.
class KX_KERNEL_API KxRootWrapper : public KxMemoryManageableObject {
public:
    KxRef<KxProductOccurrence> m_occurrence;
    intptr_t m_readingOption = 0;
};
KX_KERNEL_API KxRootWrapper* NewRootWrapper(KxProductOccurrence* occurrence);
KX_KERNEL_API void ApplyReadingOption(KxRootWrapper& wrapper, intptr_t option);

class KX_KERNEL_API KxModelFile : public KxPRCBase {
public:
    void SetName(const SharedWideString& name) override;
    virtual KxTArray<KxRef<KxProductOccurrence>>& RootOccurrences();
    virtual void AddRootOccurrence(KxProductOccurrence* occurrence, bool flag);

    KxRef<KxModellerInformation> m_modellerInformation;
    int32_t m_modellerType = 0;
    KxModelFileSettings m_settings{};
    KxTArray<KxRef<KxProductOccurrence>> m_roots;
    KxTArray<bool> m_rootFlags;  // the flag of each AddRootOccurrence, beside m_roots
    KxTArray<KxRef<KxRootWrapper>> m_rootWrappers;  // the second list of roots
    int32_t m_finishCalls = 0;
    intptr_t m_finishOption = 0;  // the option of the last FinisherTarget
};

// Made and destroyed by the host. Destroying a model file also empties the
// graphics tables that its read filled.
KX_KERNEL_API KxModelFile* NewModelFile();
KX_KERNEL_API void DestroyModelFile(KxModelFile* modelFile) noexcept;

// The target of the finisher: its operation finishes the model file.
class KX_KERNEL_API KxFinishTarget {
public:
    virtual void Finish() = 0;

protected:
    ~KxFinishTarget() = default;
};

// The finisher is constructed on the caller's stack.
struct KxFinisher {
    alignas(16) unsigned char storage[64];
};
KX_KERNEL_API void NewFinisher(KxFinisher& finisher);
KX_KERNEL_API KxFinishTarget* FinisherTarget(KxFinisher& finisher, KxModelFile& modelFile, intptr_t option);
KX_KERNEL_API void DestroyFinisher(KxFinisher& finisher) noexcept;

KX_HOST_END
