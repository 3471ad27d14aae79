#include "phone/phone_text.h"

#include "base/utf8.h"

namespace kestran {

std::string cleanPhoneText(std::string_view text, std::size_t limit)
{
    std::string out;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < text.size() && kept < limit;) {
        const auto sequence = utf8SequenceAt(text, i);
        if (!sequence) {
            ++i;
            continue;
        }
        const char32_t cp = sequence->codePoint;
        const bool control = cp < 0x20 || (cp >= 0x7F && cp < 0xA0);
        if (!control) {
            out.append(text.substr(i, sequence->length));
            ++kept;
        }
        i += sequence->length;
    }
    return out;
}

} // namespace kestran
