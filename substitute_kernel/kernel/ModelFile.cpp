// The model file, its modeller information and settings, root wrappers and
// the finisher.
#include "substitute_kernel/kernel/KernelInternal.h"

KxModellerInformation* NewModellerInformation() {
    KX_JOURNAL("NewModellerInformation");
    return new KxModellerInformation();
}

void SetModellerType(KxModellerInformation& information, int32_t type) {
    KX_JOURNAL("SetModellerType", type);
    information.m_modellerType = type;
}

void SetSettingValue(KxModelFileSettings& settings, double value) {
    KX_JOURNAL("SetSettingValue", value);
    settings.value = value;
}

void SetSettingCode(KxModelFileSettings& settings, int32_t code, bool flag) {
    KX_JOURNAL("SetSettingCode", code, flag);
    settings.code = code;
    settings.codeFlag = flag;
}

KxRootWrapper* NewRootWrapper(KxProductOccurrence* occurrence) {
    KX_JOURNAL("NewRootWrapper");
    // Checked before the allocation, so a null occurrence throws with nothing to give back.
    kx::Require(occurrence, "root wrapper needs an occurrence");
    auto* wrapper = new KxRootWrapper();
    wrapper->m_occurrence = occurrence;
    return wrapper;
}

void ApplyReadingOption(KxRootWrapper& wrapper, intptr_t option) {
    KX_JOURNAL("ApplyReadingOption", option);
    wrapper.m_readingOption = option;
}

void KxModelFile::SetName(const SharedWideString& name) {
    KX_JOURNAL("SetName", name);
    m_name = name;
}

// Returns the file's own list, so changes made through the reference change the file. Such changes
// do not touch m_rootFlags, which AddRootOccurrence fills in step with the roots.
KxTArray<KxRef<KxProductOccurrence>>& KxModelFile::RootOccurrences() {
    KX_JOURNAL("RootOccurrences");
    return m_roots;
}

void KxModelFile::AddRootOccurrence(KxProductOccurrence* occurrence, bool flag) {
    KX_JOURNAL("AddRootOccurrence", occurrence);
    m_roots.Append(KxRef<KxProductOccurrence>(&kx::Require(occurrence, "model file received no root")));
    // The flag at a position belongs to the root at the same position, so the two appends must
    // stay paired.
    m_rootFlags.Append(flag);
}

KxModelFile* NewModelFile() {
    KX_JOURNAL("NewModelFile");
    return new KxModelFile();
}

// The model file goes, whatever still holds it; with it go the graphics
// tables that the read filled, so that nothing of the read stays alive.
void DestroyModelFile(KxModelFile* modelFile) noexcept {
    KX_JOURNAL("DestroyModelFile");
    // A null pointer is accepted: the delete does nothing and the tables are still emptied.
    delete modelFile;
    kx::EmptyGraphicsTables();
}

namespace {

// The object behind the pointer that FinisherTarget returns. It writes the option into the model
// file when built and counts each Finish call there. It holds only a reference, so the model file
// must still exist when Finish is called.
class FinishTarget final : public KxFinishTarget {
public:
    FinishTarget(KxModelFile& modelFile, intptr_t option) noexcept : m_modelFile(modelFile) {
        modelFile.m_finishOption = option;
    }
    ~FinishTarget() = default;

    void Finish() override {
        KX_JOURNAL("Finish");
        ++m_modelFile.m_finishCalls;
    }

private:
    KxModelFile& m_modelFile;
};

// What the finisher's storage holds: the target once one was asked for.
struct FinisherState {
    // While this is false the bytes below hold no object and must not be read as one.
    bool hasTarget;
    alignas(FinishTarget) unsigned char target[sizeof(FinishTarget)];
};
// The storage has a fixed size in the host's type, so a FinishTarget that outgrows it stops the
// build instead of writing past the end.
static_assert(sizeof(FinisherState) <= sizeof(KxFinisher::storage));
static_assert(alignof(FinisherState) <= alignof(KxFinisher));

// Valid only after NewFinisher has placed a state in the storage. The launder is needed because
// the object was created in raw bytes.
FinisherState& State(KxFinisher& finisher) {
    return *std::launder(reinterpret_cast<FinisherState*>(finisher.storage));
}

}  // namespace

void NewFinisher(KxFinisher& finisher) {
    KX_JOURNAL("NewFinisher");
    // Has to run before FinisherTarget and DestroyFinisher, since both read hasTarget to decide
    // whether there is a target to destroy.
    new (finisher.storage) FinisherState{false, {}};
}

KxFinishTarget* FinisherTarget(KxFinisher& finisher, KxModelFile& modelFile, intptr_t option) {
    KX_JOURNAL("FinisherTarget");
    FinisherState& state = State(finisher);
    // A finisher holds one target at a time. A second request ends the first target and builds the
    // new one at the same address, bound to the model file and option of the latest call.
    if (state.hasTarget) std::launder(reinterpret_cast<FinishTarget*>(state.target))->~FinishTarget();
    new (state.target) FinishTarget(modelFile, option);
    state.hasTarget = true;
    return std::launder(reinterpret_cast<FinishTarget*>(state.target));
}

void DestroyFinisher(KxFinisher& finisher) noexcept {
    KX_JOURNAL("DestroyFinisher");
    FinisherState& state = State(finisher);
    // The target exists only if one was requested. After this the storage holds no state, and
    // NewFinisher must run again before the finisher is reused.
    if (state.hasTarget) std::launder(reinterpret_cast<FinishTarget*>(state.target))->~FinishTarget();
    state.~FinisherState();
}
