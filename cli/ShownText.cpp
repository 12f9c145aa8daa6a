/*
 * Decodes UTF-8 strictly, one sequence at a time, and uses that to make file names printable.
 * ShownText copies valid sequences unchanged and writes any other byte as an escape.
 */
#include "ShownText.h"

#include <cstdio>

namespace cli {

std::size_t Utf8Length(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    std::size_t length;
    unsigned min;
    // Leads 0xC0 and 0xC1 are left out, as they could only begin overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, min = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, min = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, min = 0x10000;
    else
        return 0;
    if (at + length > text.size())
        return 0;
    // Keeps the lead's payload bits: for E2 82 AC the mask is 0x0F, leaving 2, and the two next
    // bytes make it 0x20AC.
    unsigned code = lead & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (byte(k) & 0x3F);
    }
    // Refuses overlong forms (E0 80 80 decodes to 0, below 0x800), surrogates and codes past the
    // last one.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

std::string ShownText(const std::string& text) {
    std::string shown;
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c < 0x80) {
            shown += text[at++];
            continue;
        }
        if (const std::size_t length = Utf8Length(text, at)) {
            shown += text.substr(at, length);
            at += length;
            continue;
        }
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\x%02x", c);
        shown += escape;
        ++at;
    }
    return shown;
}

} // namespace cli
