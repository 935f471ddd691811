#include "foundation/TexteCasse.h"

namespace foundation {

unsigned char MinusculeCp1252(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return static_cast<unsigned char>(c + 0x20);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) // À..Þ, the multiplication sign aside
        return static_cast<unsigned char>(c + 0x20);
    switch (c) {
    case 0x8A: return 0x9A; // Š
    case 0x8C: return 0x9C; // Œ
    case 0x8E: return 0x9E; // Ž
    case 0x9F: return 0xFF; // Ÿ
    default: return c;
    }
}

size_t ChercheSansCasse(const std::string &text, const std::string &what, size_t start)
{
    if (start > text.size())
        return std::string::npos;
    if (what.empty())
        return start;
    for (size_t i = start; i + what.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < what.size()
               && MinusculeCp1252(static_cast<unsigned char>(text[i + k]))
                      == MinusculeCp1252(static_cast<unsigned char>(what[k])))
            ++k;
        if (k == what.size())
            return i;
    }
    return std::string::npos;
}

} // namespace foundation
