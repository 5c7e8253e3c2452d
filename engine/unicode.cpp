#include "engine/unicode.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <memory>

#include "engine/text.h"

namespace quintaro {
namespace {

struct BreakIteratorCloser {
    void operator()(UBreakIterator* it) const { ubrk_close(it); }
};
struct TextCloser {
    void operator()(UText* text) const { utext_close(text); }
};

}  // namespace

std::vector<std::string_view> graphemes(std::string_view text) {
    std::vector<std::string_view> out;
    if (text.empty()) return out;
    UErrorCode status = U_ZERO_ERROR;
    // UTF-8 UText: the iterator's native indexes are byte offsets into `text`.
    std::unique_ptr<UText, TextCloser> utext(
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
    std::unique_ptr<UBreakIterator, BreakIteratorCloser> it(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
    if (U_SUCCESS(status)) ubrk_setUText(it.get(), utext.get(), &status);
    if (U_FAILURE(status)) {
        // ICU without its data: fall back to code points, which never split a sequence.
        for (std::size_t i = 0; i < text.size();) {
            const std::string first = utf8_prefix(text.substr(i), 1);
            const std::size_t n = first.empty() ? 1 : first.size();
            out.push_back(text.substr(i, n));
            i += n;
        }
        return out;
    }
    int32_t start = ubrk_first(it.get());
    for (int32_t end = ubrk_next(it.get()); end != UBRK_DONE; start = end, end = ubrk_next(it.get()))
        out.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    return out;
}

std::size_t weight_code_points(std::string_view grapheme) { return utf8_length(grapheme); }

std::size_t weight_bytes(std::string_view grapheme) { return grapheme.size(); }

std::size_t weight_utf16(std::string_view grapheme) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < grapheme.size();) {
        const auto lead = static_cast<unsigned char>(grapheme[i]);
        // A four-byte sequence is a code point beyond the BMP: a surrogate pair in UTF-16.
        const std::size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        units += n == 4 ? 2 : 1;
        i += n;
    }
    return units;
}

std::size_t utf16_length(std::string_view text) { return weight_utf16(text); }

std::string cut_graphemes(std::string_view text, std::size_t limit, const GraphemeWeight& weight) {
    std::size_t total = 0;
    std::size_t end = 0;
    for (const std::string_view g : graphemes(text)) {
        total += weight(g);
        if (total > limit) return std::string(text.substr(0, end));
        end = static_cast<std::size_t>(g.data() + g.size() - text.data());
    }
    return std::string(text);
}

}  // namespace quintaro
