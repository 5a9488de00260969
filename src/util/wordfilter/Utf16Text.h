// UTF-16 text helpers: the word filter and the INI reader count, trim and compare characters as
// UTF-16 units, the way the script runtime's strings do.
#pragma once

#include <string>
#include <string_view>

namespace util::utf16 {

// Invalid UTF-8 becomes U+FFFD, as the script bridge decodes it.
std::u16string ToUtf16(std::string_view utf8);
// Lone surrogates become U+FFFD.
std::string ToUtf8(std::u16string_view utf16);

// Simple upper-case mapping of one unit: equal results mean "equal ignoring case" for an
// ordinal comparison. Surrogates map to themselves.
char16_t FoldCase(char16_t c);
std::u16string FoldCase(std::u16string_view s);

bool IsWhiteSpace(char16_t c);
std::u16string_view Trim(std::u16string_view s);

// Decodes text bytes: UTF-8 unless a byte-order mark names UTF-16 or UTF-32 (either byte order);
// the mark itself is dropped, undecodable data becomes U+FFFD.
std::u16string DecodeWithByteOrderMark(std::string_view bytes);

}  // namespace util::utf16
