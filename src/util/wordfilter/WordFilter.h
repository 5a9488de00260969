// Forbidden-word check and masking for user text (names, chat lines).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// An immutable forbidden-word list with the lookups a filter call needs precomputed.
// Order and repeated entries are kept: both change what a call masks.
class WordList {
 public:
  explicit WordList(std::vector<std::string> entries);
  // One entry per line ("\n" or "\r\n"; a UTF-8 byte-order mark is skipped). A final line break
  // does not add an empty entry; empty lines elsewhere are kept as (never matching) entries.
  static std::shared_ptr<const WordList> FromText(std::span<const uint8_t> bytes);
  static std::shared_ptr<const WordList> FromFile(const std::string& path);  // throws engine::IOError

  const std::vector<std::string>& entries() const { return entries_; }

  // Checks and masks `content` as WordFilter::filter does, against this list.
  // Throws std::invalid_argument on an empty replace_str.
  bool Filter(std::string_view content, std::string& result_str, int filter_deep = 1, bool check_only = false,
              bool bTrim = true, std::string_view replace_str = "*") const;

  struct Prepared;  // the words for one mask text, indexed

 private:
  std::shared_ptr<const Prepared> PreparedFor(const std::u16string& mask) const;

  std::vector<std::string> entries_;
  std::vector<std::u16string> units_;  // entries as UTF-16, as the matching counts characters
  std::shared_ptr<const Prepared> star_;  // for the default mask "*"
  struct Cache;
  std::shared_ptr<Cache> cache_;  // other masks, prepared on first use
};

// The script-facing static class. The list is loaded once, at first use, from the configured path.
class WordFilter {
 public:
  static constexpr const char* kDefaultWordListPath = "WordFilter.txt";

  // Where the list file is read from; setting it drops a loaded list so the next call reloads.
  static void SetWordListPath(std::string path);
  static std::string WordListPath();
  // Uses the given list (for example from a shipped text asset) instead of reading the file;
  // null brings back loading from the path.
  static void SetWordList(std::shared_ptr<const WordList> list);
  // The list in use, loading it on first use; null when the file is missing (warned once).
  static std::shared_ptr<const WordList> GetWordList();

  // True when at least one forbidden word was found (and masked unless check_only). result_str
  // receives the masked text, or the (trimmed) input when nothing is masked. Without a list it is
  // always false. Throws std::invalid_argument on an empty replace_str.
  static bool filter(std::string_view content, std::string& result_str, int filter_deep = 1,
                     bool check_only = false, bool bTrim = true, std::string_view replace_str = "*");
};
