// The named bases: names, graphics records and the attribute copies that a
// named object owns.
#include "substitute_kernel/kernel/KernelInternal.h"

namespace kx {

// The record holds nothing of its own: the physics pointer is a reference the
// host does not own.
void ReleaseGraphicsRecordContents(KxGraphicsRecord&) noexcept {}

void ReleaseNamedContents(KxPRCAllBase& object) noexcept {
    object.m_name.Reset();
    for (KxModellerAttribute* attribute : object.m_attributes) delete attribute;
    object.m_attributes = KxTArray<KxModellerAttribute*>();
    if (object.m_graphics != nullptr) {
        ReleaseGraphicsRecordContents(*object.m_graphics);
        HostFree(object.m_graphics);
        object.m_graphics = nullptr;
    }
}

}  // namespace kx

void DestroyGraphicsRecord(KxGraphicsRecord& record) noexcept {
    KX_JOURNAL("DestroyGraphicsRecord");
    kx::ReleaseGraphicsRecordContents(record);
}

// A copy owns its own graphics record and its own attribute copies; a copy
// that fails half-way gives back what it had taken.
KxPRCAllBase::KxPRCAllBase(const KxPRCAllBase& other) : KxMemoryManageableObject(other), m_name(other.m_name) {
    try {
        if (other.m_graphics != nullptr) {
            m_graphics = NewGraphicsRecord();
            *m_graphics = *other.m_graphics;
        }
        m_attributes.Reserve(other.m_attributes.Size());
        for (const KxModellerAttribute* attribute : other.m_attributes) {
            KxModellerAttribute* copy = kx::NewAttributeCopy(*attribute);
            m_attributes.Append(copy);  // cannot grow: reserved above
        }
    } catch (...) {
        kx::ReleaseNamedContents(*this);
        throw;
    }
}

KxPRCAllBase::~KxPRCAllBase() {
    kx::ReleaseNamedContents(*this);
}

void KxPRCAllBase::SetName(const SharedWideString& name) {
    KX_JOURNAL("SetName", name);
    m_name = name;
}

KxStep::KxStep() noexcept = default;
