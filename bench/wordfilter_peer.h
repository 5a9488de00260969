// The filter as a direct, unoptimised transcription of its algorithm: every entry, every call,
// mask text removed per entry, one case-insensitive search per word character, the text rebuilt
// on every masking step. Kept as the benchmark's peer and as a check of identical results.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/wordfilter/Utf16Text.h"

namespace wordfilter_peer {

inline long IndexOfIgnoreCase(const std::u16string& s, char16_t c, long start) {
  if (start >= static_cast<long>(s.size())) return -1;
  for (long i = start; i < static_cast<long>(s.size()); ++i)
    if (util::utf16::FoldCase(s[static_cast<size_t>(i)]) == util::utf16::FoldCase(c)) return i;
  return -1;
}

inline std::u16string Replace(const std::u16string& s, const std::u16string& what) {
  std::u16string out;
  size_t pos = 0, hit;
  while ((hit = s.find(what, pos)) != std::u16string::npos) {
    out += s.substr(pos, hit - pos);
    pos = hit + what.size();
  }
  return out + s.substr(pos);
}

inline bool Filter(const std::vector<std::u16string>& filters, std::string_view content, std::string& result_str,
                   int filter_deep = 1, bool check_only = false, bool bTrim = true, std::string_view replace_str = "*") {
  std::u16string text = util::utf16::ToUtf16(content);
  if (bTrim) text = std::u16string(util::utf16::Trim(text));
  result_str = util::utf16::ToUtf8(text);
  const std::u16string mask = util::utf16::ToUtf16(replace_str);
  bool flag = false;
  for (const auto& entry : filters) {
    std::u16string word = Replace(entry, mask);
    if (word.empty()) continue;
    // Same bound on repeats as ours; it never binds for the one-character "*" mask.
    for (size_t steps = text.size() + 1; steps > 0; --steps) {
      long first = IndexOfIgnoreCase(text, word[0], 0);
      if (first < 0) break;
      long prev = first;
      bool ok = true;
      for (size_t j = 1; j < word.size(); ++j) {
        long p = IndexOfIgnoreCase(text, word[j], prev + 1);
        if (p < 0 || p - prev > static_cast<long>(filter_deep) + 1) {
          ok = false;
          break;
        }
        prev = p;
      }
      if (!ok) break;
      if (check_only) return true;
      std::u16string masked;
      for (long k = first; k <= prev; ++k) masked += mask;
      text = text.substr(0, static_cast<size_t>(first)) + masked + text.substr(static_cast<size_t>(prev + 1));
      flag = true;
    }
  }
  result_str = util::utf16::ToUtf8(text);
  return flag;
}

}  // namespace wordfilter_peer
