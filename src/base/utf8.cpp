#include "base/utf8.h"

#include "base/bytes.h"

namespace kestran {

std::optional<Utf8Sequence> utf8SequenceAt(std::string_view text, std::size_t at)
{
    if (at >= text.size())
        return std::nullopt;
    const auto c = static_cast<unsigned char>(text[at]);
    std::size_t extra = 0;
    char32_t code = 0;
    if (c < 0x80) {
        return Utf8Sequence{c, 1};
    } else if (c >= 0xC2 && c <= 0xDF) {
        extra = 1;
        code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        extra = 2;
        code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        extra = 3;
        code = c & 0x07;
    } else {
        return std::nullopt;
    }
    if (at + extra >= text.size())
        return std::nullopt;
    for (std::size_t k = 1; k <= extra; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80)
            return std::nullopt;
        code = (code << 6) | (next & 0x3F);
    }
    constexpr char32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (code < least[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return std::nullopt;
    return Utf8Sequence{code, extra + 1};
}

bool isValidUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto sequence = utf8SequenceAt(text, i);
        if (!sequence)
            return false;
        i += sequence->length;
    }
    return true;
}

std::string utf8Prefix(std::string_view text, std::size_t maxBytes)
{
    std::size_t end = 0;
    while (end < text.size()) {
        const auto sequence = utf8SequenceAt(text, end);
        if (!sequence || end + sequence->length > maxBytes)
            break;
        end += sequence->length;
    }
    return std::string(text.substr(0, end));
}

std::optional<std::u32string> decodeUtf8(std::string_view text)
{
    // Never more code points than bytes: reserved once, the buffer is never moved, so no copy of
    // a password is left behind in freed memory; a text that fails is wiped before it goes.
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto sequence = utf8SequenceAt(text, i);
        if (!sequence) {
            wipe(out.data(), out.size() * sizeof(char32_t));
            return std::nullopt;
        }
        out.push_back(sequence->codePoint);
        i += sequence->length;
    }
    return out;
}

} // namespace kestran
