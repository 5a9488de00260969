#include "util/wordfilter/WordFilter.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "engine/core/stream.h"
#include "util/log/LogSystem.h"
#include "util/wordfilter/Utf16Text.h"

using namespace util::utf16;

struct WordList::Prepared {
  std::u16string mask;
  std::vector<std::u16string> words;  // folded, mask text removed; empty ones never match
  std::vector<uint64_t> sig;          // which character classes each word needs
  std::unordered_map<char16_t, std::vector<uint32_t>> byFirst;  // entry indices, list order
};

struct WordList::Cache {
  std::mutex m;
  std::map<std::u16string, std::shared_ptr<const Prepared>> byMask;
};

namespace {

// Stands in the folded text for every masked character: no word holds it, so a mask is never
// matched again, not even by a word that equals the mask ignoring case.
constexpr char16_t kMasked = u'\uFFFF';

// A 64-class fingerprint of a character: a word can only match a text whose classes cover its own.
uint64_t SigBit(char16_t c) { return uint64_t{1} << ((c ^ (c >> 6) ^ (c >> 12)) & 63); }

std::u16string RemoveAll(std::u16string_view s, std::u16string_view what) {
  std::u16string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (true) {
    size_t hit = s.find(what, pos);
    if (hit == std::u16string_view::npos) break;
    out.append(s.substr(pos, hit - pos));
    pos = hit + what.size();
  }
  out.append(s.substr(pos));
  return out;
}

std::shared_ptr<const WordList::Prepared> Prepare(const std::vector<std::u16string>& units, std::u16string mask) {
  auto p = std::make_shared<WordList::Prepared>();
  p->mask = std::move(mask);
  p->words.resize(units.size());
  p->sig.resize(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    std::u16string w = FoldCase(RemoveAll(units[i], p->mask));
    std::erase(w, kMasked);
    if (w.empty()) continue;
    uint64_t sig = 0;
    for (char16_t c : w) sig |= SigBit(c);
    p->sig[i] = sig;
    p->byFirst[w[0]].push_back(static_cast<uint32_t>(i));
    p->words[i] = std::move(w);
  }
  return p;
}

struct Span {
  size_t first, last;
};

// One attempt from the first occurrence of the word's first character; each later character
// must be the first occurrence after the previous one and at most deep + 1 positions on.
bool MatchOnce(std::u16string_view text, std::u16string_view word, int deep, Span& span) {
  size_t prev = text.find(word[0]);
  if (prev == std::u16string_view::npos) return false;
  span.first = prev;
  const size_t n = text.size();
  for (size_t j = 1; j < word.size(); ++j) {
    size_t start = prev + 1;
    if (start >= n) return false;
    int64_t limit = static_cast<int64_t>(prev) + deep + 1;
    if (limit < static_cast<int64_t>(start)) return false;
    size_t end = std::min(static_cast<size_t>(limit), n - 1);
    size_t k = start;
    while (k <= end && text[k] != word[j]) ++k;
    if (k > end) return false;
    prev = k;
  }
  span.last = prev;
  return true;
}

}  // namespace

WordList::WordList(std::vector<std::string> entries) : entries_(std::move(entries)), cache_(std::make_shared<Cache>()) {
  units_.reserve(entries_.size());
  for (const auto& e : entries_) units_.push_back(ToUtf16(e));
  star_ = Prepare(units_, u"*");
}

std::shared_ptr<const WordList> WordList::FromText(std::span<const uint8_t> bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<std::string> entries;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    entries.emplace_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return std::make_shared<const WordList>(std::move(entries));
}

std::shared_ptr<const WordList> WordList::FromFile(const std::string& path) {
  auto bytes = engine::ReadAllBytes(path);
  return FromText(bytes);
}

std::shared_ptr<const WordList::Prepared> WordList::PreparedFor(const std::u16string& mask) const {
  if (mask == u"*") return star_;
  std::lock_guard lock(cache_->m);
  auto it = cache_->byMask.find(mask);
  if (it != cache_->byMask.end()) return it->second;
  if (cache_->byMask.size() >= 8) cache_->byMask.clear();  // masks are few; keep the cache small
  auto p = Prepare(units_, mask);
  cache_->byMask.emplace(mask, p);
  return p;
}

bool WordList::Filter(std::string_view content, std::string& result_str, int filter_deep, bool check_only, bool bTrim,
                      std::string_view replace_str) const {
  if (replace_str.empty()) throw std::invalid_argument("WordFilter.filter: replace_str must not be empty");
  const std::u16string whole = ToUtf16(content);
  std::u16string text(bTrim ? Trim(whole) : std::u16string_view(whole));
  result_str = ToUtf8(text);
  auto prep = PreparedFor(ToUtf16(replace_str));

  std::u16string folded = FoldCase(text);
  // Masking only turns characters into ones that match nothing, so the words worth trying are
  // those starting with a character of the text and needing no other class.
  uint64_t have = 0;
  for (char16_t c : folded) have |= SigBit(c);
  std::u16string firsts = folded;
  std::sort(firsts.begin(), firsts.end());
  firsts.erase(std::unique(firsts.begin(), firsts.end()), firsts.end());
  std::vector<uint32_t> candidates;
  for (char16_t c : firsts) {
    auto it = prep->byFirst.find(c);
    if (it == prep->byFirst.end()) continue;
    for (uint32_t i : it->second)
      if ((prep->sig[i] & ~have) == 0) candidates.push_back(i);
  }
  std::sort(candidates.begin(), candidates.end());

  const std::u16string& mask = prep->mask;
  bool hit = false;
  for (uint32_t i : candidates) {
    const std::u16string& word = prep->words[i];
    // Each step turns at least one matchable character into kMasked, so the loop ends.
    Span s{};
    while (MatchOnce(folded, word, filter_deep, s)) {
      if (check_only) return true;
      size_t count = s.last - s.first + 1;
      if (mask.size() == 1) {
        std::fill_n(text.begin() + static_cast<ptrdiff_t>(s.first), count, mask[0]);
        std::fill_n(folded.begin() + static_cast<ptrdiff_t>(s.first), count, kMasked);
      } else {
        std::u16string rep;
        for (size_t k = 0; k < count; ++k) rep += mask;
        text.replace(s.first, count, rep);
        folded.replace(s.first, count, std::u16string(count * mask.size(), kMasked));
      }
      hit = true;
    }
  }
  if (hit) result_str = ToUtf8(text);
  return hit;
}

namespace {
struct FilterState {
  std::mutex m;
  std::string path = WordFilter::kDefaultWordListPath;
  std::shared_ptr<const WordList> list;
  bool attempted = false;
};
FilterState& State() {
  static FilterState s;
  return s;
}
}  // namespace

void WordFilter::SetWordListPath(std::string path) {
  auto& s = State();
  std::lock_guard lock(s.m);
  s.path = std::move(path);
  s.list.reset();
  s.attempted = false;
}

std::string WordFilter::WordListPath() {
  auto& s = State();
  std::lock_guard lock(s.m);
  return s.path;
}

void WordFilter::SetWordList(std::shared_ptr<const WordList> list) {
  auto& s = State();
  std::lock_guard lock(s.m);
  s.attempted = list != nullptr;
  s.list = std::move(list);
}

std::shared_ptr<const WordList> WordFilter::GetWordList() {
  auto& s = State();
  std::lock_guard lock(s.m);
  if (s.list || s.attempted) return s.list;
  s.attempted = true;
  try {
    s.list = WordList::FromFile(s.path);
  } catch (const std::exception& e) {
    com::Log::plugin::log::LogSystem::WarnT("WordFilter", "word list \"{0}\" could not be read, so no text is filtered: {1}",
                                            s.path, e.what());
  }
  return s.list;
}

bool WordFilter::filter(std::string_view content, std::string& result_str, int filter_deep, bool check_only,
                        bool bTrim, std::string_view replace_str) {
  auto list = GetWordList();
  if (!list) {
    if (replace_str.empty()) throw std::invalid_argument("WordFilter.filter: replace_str must not be empty");
    std::u16string whole = ToUtf16(content);
    result_str = ToUtf8(bTrim ? Trim(whole) : std::u16string_view(whole));
    return false;
  }
  return list->Filter(content, result_str, filter_deep, check_only, bTrim, replace_str);
}
