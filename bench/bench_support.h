// What the benchmark programs share: a scratch folder removed at exit, and a reporter that prints
// one ratio line for every "what/ours" and "what/peer" pair after the usual table.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix = "pethost-bench") {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a scratch folder in " + tmpl);
    dir = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::filesystem::path dir;
};

class PeerRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // With repetitions the median stands for the pair; without, the one run does.
    for (const auto& r : runs) {
      bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if ((r.run_type != Run::RT_Iteration && !median) || r.error_occurred) continue;
      std::string name = r.run_name.str();
      auto slash = name.find('/');
      if (slash == std::string::npos) continue;
      auto& t = (median ? medians_ : times_)[name.substr(0, slash)];
      t[name.substr(slash + 1, 4)] = r.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (auto& [what, t] : medians_) times_[what] = t;
    for (const auto& [what, t] : times_) {
      auto ours = t.find("ours"), peer = t.find("peer");
      if (ours == t.end() || peer == t.end() || ours->second <= 0) continue;
      std::printf("ratio %-20s peer time / our time = %.2f\n", what.c_str(), peer->second / ours->second);
    }
  }

 private:
  std::map<std::string, std::map<std::string, double>> times_, medians_;
};

}  // namespace bench
