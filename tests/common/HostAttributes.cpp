/*
 * Turns the attributes of a host object into printable lines, so that a test can compare plain
 * strings instead of walking the host's structures.
 */
#include "tests/common/HostAttributes.h"

#include <cstdio>

#include "support/TString.h"

std::vector<std::string> AttributeLines(const KxPRCAllBase& object) {
    std::vector<std::string> lines;
    for (const KxModellerAttribute* attribute : object.m_attributes) {
        // The temporary TString lives until the end of the whole expression, so the pointer from
        // Data() is still valid when the colon is appended.
        std::string line =
            (attribute->m_title.HasText() ? TString(attribute->m_title.Text()).Data() : "<none>") + std::string(":");
        for (uint32_t index = 0; index < attribute->m_count; ++index) {
            const KxSingleModellerAttribute& value = attribute->m_values[index];
            char number[64];
            // Integers 1 and 2 under the title A give "A: int 1, int 2"; an attribute without
            // values ends at its colon.
            line += index == 0 ? " " : ", ";
            switch (value.m_type) {
            case KxSingleModellerAttribute::kInteger:
                std::snprintf(number, sizeof(number), "int %lld", static_cast<long long>(value.m_value.integer));
                line += number;
                break;
            case KxSingleModellerAttribute::kReal:
                // %g keeps six significant digits: 0.1234567 is written as 0.123457.
                std::snprintf(number, sizeof(number), "real %g", value.m_value.real);
                line += number;
                break;
            case KxSingleModellerAttribute::kText:
                line += "text ";
                line += value.m_value.text && value.m_value.text->text ? TString(value.m_value.text->text).Data()
                                                                       : "<none>";
                break;
            default:
                line += "none";
            }
        }
        lines.push_back(line);
    }
    return lines;
}
