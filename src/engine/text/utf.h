// UTF-8 and UTF-16 conversion. Text layout counts UTF-16 units, as scripts and the vertex rule do.
#pragma once

#include <string>
#include <string_view>

namespace engine {

// Invalid UTF-8 (stray continuation bytes, overlong forms, surrogates, values past U+10FFFF,
// cut sequences) becomes U+FFFD, one per maximal bad subsequence.
std::u16string Utf8ToUtf16(std::string_view s);
void Utf8ToUtf16(std::string_view s, std::u16string& out);
// Lone surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view s);

inline bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
// The code point starting at unit i (U+FFFD for a lone surrogate); `units` gets 1 or 2.
char32_t CodePointAt(std::u16string_view s, size_t i, int* units = nullptr);

}  // namespace engine
