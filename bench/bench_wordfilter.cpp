// WordFilter.filter over 10 000 chat lines against a 2 384-entry list, beside the direct
// transcription of the algorithm (wordfilter_peer.h). Results must agree on every line.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "util/wordfilter/Utf16Text.h"
#include "util/wordfilter/WordFilter.h"
#include "wordfilter_peer.h"

namespace {

// Encodes one code point in one to three bytes: 0x4E00 becomes E4 B8 80. There is no four-byte
// branch, so the input must stay at or below 0xFFFF; the highest value passed here is 0xFF0C.
std::string Utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// A list shaped like the shipped one: 1651 distinct words (mostly Chinese, 2 to 4 characters;
// 52 single characters; one of 12; about 40 Latin and some mixed; a few with "*"), 729 repeats
// spread through it and four empty entries: 2384 entries.
struct Data {
  std::vector<std::string> list;
  std::vector<std::string> lines;
};

// The seed is fixed and each choice draws from the one generator, so adding, removing or
// reordering a pick changes all the data after it and makes earlier timings incomparable.
Data Make() {
  std::mt19937 rng(20240601);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto cjk = [&](int range) { return Utf8(static_cast<char32_t>(0x4E00 + pick(range))); };
  auto latin = [&](int len) {
    std::string s;
    for (int i = 0; i < len; ++i) s += static_cast<char>((pick(3) == 0 ? 'A' : 'a') + pick(26));
    return s;
  };
  std::vector<std::string> words;
  std::map<std::string, bool> seen;
  // Drops empty words and repeats, so the loops below keep drawing until words holds the wanted
  // number of distinct entries. Distinct means byte for byte: two spellings that differ only in
  // case both stay.
  auto add = [&](std::string w) {
    if (!w.empty() && !seen[w]) {
      seen[w] = true;
      words.push_back(std::move(w));
    }
  };
  while (words.size() < 52) add(Utf8(static_cast<char32_t>(0x9000 + pick(2000))));  // rarer characters
  while (words.size() < 92) add(latin(3 + pick(6)));
  while (words.size() < 112) add(latin(2 + pick(3)) + cjk(800) + cjk(800));
  while (words.size() < 117) add(cjk(800) + "*" + cjk(800));
  {
    std::string longest;
    for (int i = 0; i < 12; ++i) longest += cjk(800);
    add(longest);
  }
  while (words.size() < 1651) {
    std::string w;
    for (int i = 2 + pick(3); i > 0; --i) w += cjk(800);
    add(w);
  }
  Data d;
  d.list = words;
  // Repeats land at random places, before the last entry at the latest, because both filters must
  // cope with a word that was already masked earlier in the list. 1651 + 729 + 4 gives the 2384
  // entries.
  for (int i = 0; i < 729; ++i) d.list.insert(d.list.begin() + pick(static_cast<int>(d.list.size())), words[pick(1651)]);
  for (int i = 0; i < 4; ++i) d.list.insert(d.list.begin() + pick(static_cast<int>(d.list.size())), std::string());

  // Chat lines of 20 to 60 characters: common characters, some Latin and spaces; one line in
  // five carries a listed word, sometimes with a character inside it.
  for (int n = 0; n < 10000; ++n) {
    // A minimum, counted in UTF-16 units: a planted word is never cut, so a line that stands at 59
    // can still take 13 more and end at 72.
    int len = 20 + pick(41);
    std::string line;
    int count = 0;
    while (count < len) {
      int kind = pick(10);
      if (kind < 6) {
        // A quarter of these draws come from the 800 characters the list words are built from,
        // which gives many partial matches that have to be followed and dropped.
        line += cjk(pick(4) == 0 ? 800 : 3500);
        ++count;
      } else if (kind < 8) {
        line += static_cast<char>('a' + pick(26));
        ++count;
      } else if (kind < 9) {
        line += ' ';
        ++count;
      } else if (pick(20) == 0) {
        // Reached in 1 of 200 draws (1/10 times 1/20), hence about one line in five at 40
        // characters. The index skips the first 52 words, the single characters from 0x9000 up; as
        // cjk(3500) ends below 0x9000, those entries occur in no line and cost search time only.
        const std::string& w = words[52 + pick(1651 - 52)];
        auto u = util::utf16::ToUtf16(w);
        // With AB turned into AxB the two characters are 2 apart, which a depth of 1 still accepts
        // (limit depth + 1) and a depth of 0 refuses.
        if (pick(3) == 0 && u.size() > 1) u.insert(u.begin() + 1, u'x');
        line += util::utf16::ToUtf8(u);
        count += static_cast<int>(u.size());
      } else {
        line += Utf8(0xFF0C);
        ++count;
      }
    }
    d.lines.push_back(std::move(line));
  }
  return d;
}

const Data& TheData() {
  static const Data d = Make();
  return d;
}

std::map<std::string, double> g_rate;

void BM_WordFilter(benchmark::State& state) {
  const auto& d = TheData();
  // Built outside the timed loop, so only filtering is measured.
  WordList list(d.list);
  std::string out;
  for (auto _ : state)
    for (const auto& line : d.lines) benchmark::DoNotOptimize(list.Filter(line, out));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(d.lines.size()));
}

void BM_Peer(benchmark::State& state) {
  const auto& d = TheData();
  // Converted up front as well, so the peer's rate does not include decoding the list.
  std::vector<std::u16string> filters;
  for (const auto& e : d.list) filters.push_back(util::utf16::ToUtf16(e));
  std::string out;
  for (auto _ : state)
    for (const auto& line : d.lines) benchmark::DoNotOptimize(wordfilter_peer::Filter(filters, line, out));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(d.lines.size()));
}

BENCHMARK(BM_WordFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer)->Unit(benchmark::kMillisecond);

// Notes each rate on its way to the console, so that main can print the ratio once both benchmarks
// have run.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      // The rate exists only because the benchmarks call SetItemsProcessed; a run without it
      // leaves no entry in g_rate.
      auto it = r.counters.find("items_per_second");
      if (it != r.counters.end()) g_rate[r.benchmark_name()] = it->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// Same result and flag on every line, for the default call and for the other options.
bool SameResults() {
  const auto& d = TheData();
  WordList list(d.list);
  std::vector<std::u16string> filters;
  for (const auto& e : d.list) filters.push_back(util::utf16::ToUtf16(e));
  struct Opt { int deep; bool check; bool trim; const char* mask; };
  // The first set must stay equal to the default arguments, as it is the one checked on every
  // line. With the mask "#", a "*" inside an entry is no longer stripped and has to match as a
  // character.
  const Opt opts[] = {{1, false, true, "*"}, {0, false, true, "*"}, {2, true, false, "*"}, {1, false, true, "#"}};
  size_t hits = 0;
  // o must be a reference: the step below finds the first set by comparing its address with the
  // start of opts.
  for (const auto& o : opts)
    for (size_t i = 0; i < d.lines.size(); i += (&o == opts ? 1 : 5)) {  // every line for the default call
      const std::string& line = d.lines[i];
      std::string a, b;
      bool ha = list.Filter(line, a, o.deep, o.check, o.trim, o.mask);
      bool hb = wordfilter_peer::Filter(filters, line, b, o.deep, o.check, o.trim, o.mask);
      if (ha != hb || a != b) {
        std::fprintf(stderr, "results differ on line: %s\n  ours: %s\n  peer: %s\n", line.c_str(), a.c_str(), b.c_str());
        return false;
      }
      // Adds 0 or 1 per call, over all four option sets.
      hits += ha;
    }
  std::printf("identical results on all %zu lines (and every fifth line for three more option sets), %zu hits\n",
              d.lines.size(), hits);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Runs first, so a mismatch ends the program before anything is timed.
  if (!SameResults()) return 1;
  benchmark::Initialize(&argc, argv);
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // A benchmark filter on the command line can leave either one out; then no ratio is printed.
  if (g_rate.count("BM_WordFilter") && g_rate.count("BM_Peer") && g_rate["BM_Peer"] > 0)
    std::printf("WordFilter.filter: %.0f lines/s, peer %.0f lines/s, ratio %.1fx (goal >= 20x)\n",
                g_rate["BM_WordFilter"], g_rate["BM_Peer"], g_rate["BM_WordFilter"] / g_rate["BM_Peer"]);
  return 0;
}
