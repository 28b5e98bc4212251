// The journal of host operation calls and the refusal switches.
#include <vector>

#include "substitute_kernel/kernel/KernelInternal.h"

namespace kx {

bool g_journalEnabled = false;

namespace {

// A function-local static is built on first use, so a journal line written during another file's
// static initialisation finds the list ready.
std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
}

// This relies on kGraphicsStyle having the highest value; a kind numbered above it would index
// past the end of the array.
constexpr int kRefusalKinds = static_cast<int>(KxRefusal::kGraphicsStyle) + 1;
uint32_t g_refusalCountdown[kRefusalKinds] = {};

// Writes one code point as one to four bytes. For example, 0x20AC takes the third branch and
// becomes E2 82 AC.
void AppendCodePoint(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

void AppendJournalLine(std::string line) noexcept {
    try {
        Lines().push_back(std::move(line));
    } catch (...) {
    }
}

// UTF-16 to UTF-8 for journal lines; an unpaired surrogate becomes U+FFFD.
std::string Utf8(const char16_t* text) {
    std::string out;
    if (text == nullptr) return out;
    for (const char16_t* unit = text; *unit != 0; ++unit) {
        uint32_t code = *unit;
        // Looking one unit ahead stays within the string: after the last character it reads the
        // terminating zero, which is not a low surrogate.
        if (code >= 0xD800 && code <= 0xDBFF && unit[1] >= 0xDC00 && unit[1] <= 0xDFFF) {
            // For the pair D83D DE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra
            // increment then skips the second half.
            code = 0x10000 + ((code - 0xD800) << 10) + (unit[1] - 0xDC00);
            ++unit;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        AppendCodePoint(out, code);
    }
    return out;
}

std::string Field(const KxPRCAllBase* object) {
    if (object == nullptr) return "(null)";
    if (!object->m_name.HasText()) return "(unnamed)";
    return Utf8(object->m_name.Text());
}

bool Refuse(KxRefusal operation) noexcept {
    uint32_t& countdown = g_refusalCountdown[static_cast<int>(operation)];
    // Armed with 3, the calls count down to 2, 1 and 0, and only the third is refused. Zero then
    // means unarmed, so later calls pass until the switch is armed again.
    return countdown != 0 && --countdown == 0;
}

}  // namespace kx

void KxRefuseNth(KxRefusal operation, uint32_t nth) noexcept {
    kx::g_refusalCountdown[static_cast<int>(operation)] = nth;
}

void KxClearFaults() noexcept {
    for (uint32_t& countdown : kx::g_refusalCountdown) countdown = 0;
    KxFailNthHostAllocate(0);
}

void KxEnableJournal(bool enabled) noexcept {
    kx::g_journalEnabled = enabled;
}

// Returns the live list, not a snapshot: later operations add to it and KxClearJournal empties it.
const std::vector<std::string>& KxJournal() noexcept {
    return kx::Lines();
}

void KxClearJournal() noexcept {
    kx::Lines().clear();
}
