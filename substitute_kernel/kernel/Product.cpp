// Product structure: product information, occurrences, locations and part
// definitions.
#include <vector>

#include "substitute_kernel/kernel/KernelInternal.h"

namespace kx {
namespace {

// Compares addresses, so two separate objects with equal contents count as different.
template <class T>
bool Contains(const KxTArray<KxRef<T>>& list, const T* object) {
    for (const KxRef<T>& held : list)
        if (held.Get() == object) return true;
    return false;
}

}  // namespace
}  // namespace kx

KxProductInformation::KxProductInformation() noexcept = default;

KxProductInformation* ConstructProductInformation(void* block) {
    KX_JOURNAL("ConstructProductInformation");
    return new (kx::RequireBlock(block, "product information needs a block")) KxProductInformation();
}

// Fixed values (kKxProductDefaultValues) so that a test can see which one
// landed where.
double ProductDefaultValue1() { return kKxProductDefaultValues[0]; }
// The number in each function name is one higher than the array index it reads.
double ProductDefaultValue2() { return kKxProductDefaultValues[1]; }
double ProductDefaultValue3() { return kKxProductDefaultValues[2]; }
double ProductDefaultValue4() { return kKxProductDefaultValues[3]; }
double ProductDefaultValue5() { return kKxProductDefaultValues[4]; }
double ProductDefaultValue6() { return kKxProductDefaultValues[5]; }
double ProductDefaultValue7() { return kKxProductDefaultValues[6]; }

KxMemoryManageableObject* KxTransformation::Copy() const {
    return new KxTransformation(*this);
}

KxTransformation* NewTransformation(const KxMatrix& matrix) {
    KX_JOURNAL("NewTransformation");
    return new KxTransformation(matrix);
}

void KxPartDefinition::AddRepresentationItem(KxRepresentationItem* item, int option) {
    KX_JOURNAL("AddRepresentationItem", *this, kx::kReceives, item, option);
    // The item is held by reference and not searched for first, so adding it twice lists it twice.
    // The option is only journalled.
    m_items.Append(KxRef<KxRepresentationItem>(&kx::Require(item, "part definition received no item")));
}

KxPartDefinition* ConstructPartDefinition(void* block) {
    KX_JOURNAL("ConstructPartDefinition");
    return new (kx::RequireBlock(block, "part definition needs a block")) KxPartDefinition();
}

// Without the work list, a chain of 100,000 occurrences would nest as many destructor calls and
// could exhaust the stack. For a chain A, B, C, destroying A moves B to the list; B then gives up
// C and dies childless, and C follows in the next round.
KxProductOccurrence::~KxProductOccurrence() {
    // Occurrences whose last holder is this subtree give their children to a
    // work list before they die, so each destructor frees one level only.
    std::vector<KxRef<KxProductOccurrence>> pending;
    auto takeChildren = [&pending](KxProductOccurrence& occurrence) {
        // Moving transfers the reference without changing the count, which the test for a count of
        // 1 below depends on.
        for (KxRef<KxProductOccurrence>& child : occurrence.m_children) pending.push_back(std::move(child));
        occurrence.m_children.Clear();
        for (KxSharedOccurrence& shared : occurrence.m_shared) pending.push_back(std::move(shared.occurrence));
        occurrence.m_shared.Clear();
    };
    takeChildren(*this);
    while (!pending.empty()) {
        KxRef<KxProductOccurrence> next = std::move(pending.back());
        pending.pop_back();
        // A count of 1 means that next is the last holder, so the occurrence dies at the end of
        // this round and its children can be taken. With a higher count somebody else still uses
        // it and it must keep them. An occurrence listed twice is passed over at the first entry
        // and emptied at the second.
        if (next && next->m_refCount == 1) takeChildren(*next);
    }
}

void KxProductOccurrence::AddChild(KxProductOccurrence* child) {
    KX_JOURNAL("AddChild", *this, kx::kReceives, child);
    m_children.Append(KxRef<KxProductOccurrence>(&kx::Require(child, "occurrence received no child")));
}

KxProductOccurrence* ConstructOccurrence(void* block, KxProductInformation* info, int32_t first,
                                         int32_t second) {
    KX_JOURNAL("ConstructOccurrence", first, second);
    // Comes before the construction, so a missing information object throws while the caller's
    // block is still raw.
    kx::Require(info, "occurrence needs product information");
    auto* occurrence = new (kx::RequireBlock(block, "occurrence needs a block")) KxProductOccurrence();
    occurrence->m_information = info;
    occurrence->m_constructArguments[0] = first;
    occurrence->m_constructArguments[1] = second;
    return occurrence;
}

void AttachSharedOccurrence(KxProductOccurrence& occurrence, KxProductOccurrence* shared, int32_t option,
                            bool flag) {
    KX_JOURNAL("AttachSharedOccurrence", occurrence, kx::kReceives, shared, option, flag);
    kx::Require(shared, "no shared occurrence to attach");
    // Option and flag belong to this attachment and not to the shared occurrence, so the same
    // occurrence can be attached elsewhere with other values.
    occurrence.m_shared.Append(KxSharedOccurrence{KxRef<KxProductOccurrence>(shared), option, flag});
}

void FinalizeOccurrence(KxProductOccurrence& occurrence) {
    KX_JOURNAL("FinalizeOccurrence", occurrence);
    // Finalizing only counts the calls; the occurrence can still be changed afterwards.
    ++occurrence.m_finalizeCalls;
}

void SetOccurrencePartDefinition(KxProductOccurrence& occurrence, KxPartDefinition* part) {
    KX_JOURNAL("SetOccurrencePartDefinition", occurrence, kx::kReceives, part);
    // An occurrence has one part definition, and a later call replaces it. Null throws before the
    // assignment, so the earlier one stays and cannot be cleared this way.
    occurrence.m_partDefinition = &kx::Require(part, "occurrence received no part definition");
}

void AddView(KxProductOccurrence& occurrence, KxView* view) {
    KX_JOURNAL("AddView", occurrence, kx::kReceives, view);
    kx::Require(view, "occurrence received no view");
    // The camera is read at the time of this call, so it should be set on the view beforehand. A
    // view without parameters or without a camera is still added, just with no camera.
    KxCamera* camera = view->m_parameters ? view->m_parameters->m_camera.Get() : nullptr;
    // Two views that share a camera give two entries in the view list but one in the camera list.
    if (camera != nullptr && !kx::Contains(occurrence.m_cameras, camera))
        occurrence.m_cameras.Append(KxRef<KxCamera>(camera));
    // Adding the same view again does not list it twice, though a camera it has gained since the
    // first call is still picked up above.
    if (!kx::Contains(occurrence.m_views, view)) occurrence.m_views.Append(KxRef<KxView>(view));
}
