// Shared pieces of the update tests: a scratch folder, content built from bytes, an engine on the
// virtual clock whose frames also poll the web requests, and an event recorder.
#pragma once

#include <gtest/gtest.h>
#include <nettle/md5.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/net/WebRequest.h"
#include "update/FileItem.h"
#include "update/FileList.h"
#include "update/UpdateManager.h"
#include "update/Util.h"

namespace updatetest {

namespace fs = std::filesystem;

class Scratch {
 public:
  Scratch() {
    std::string tmpl = (fs::temp_directory_path() / "pethost-update-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

inline std::string Md5Hex(const std::string& bytes) {
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
  std::array<uint8_t, 16> d{};
  md5_digest(&ctx, d.size(), d.data());
  return BundleSolution::Util::HashToString(d);
}

// Deterministic bytes that differ per seed.
inline std::string Bytes(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

inline BundleSolution::FileItem ItemOf(const std::string& name, const std::string& bytes) {
  return BundleSolution::FileItem(name, static_cast<int64_t>(bytes.size()), Md5Hex(bytes));
}

using Content = std::map<std::string, std::string>;

inline std::string ListOf(const Content& files) {
  std::vector<BundleSolution::FileItem> items;
  for (const auto& [name, bytes] : files) items.push_back(ItemOf(name, bytes));
  return BundleSolution::FileList::ToText(items);
}

inline void WriteFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the files and their "_list" into folder.
inline void WriteContent(const fs::path& folder, const Content& files) {
  fs::create_directories(folder);
  for (const auto& [name, bytes] : files) WriteFile(folder / name, bytes);
  WriteFile(folder / "_list", ListOf(files));
}

// name -> bytes of the regular files in folder.
inline Content ReadFolder(const fs::path& folder) {
  Content out;
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.is_regular_file()) out[e.path().filename().string()] = ReadFile(e.path());
  return out;
}

struct EventRecorder : BundleSolutionSDK::EventListener {
  std::vector<BundleSolutionSDK::EventId> events;
  std::function<void(BundleSolutionSDK::EventId)> react;
  void OnEvent(BundleSolutionSDK::EventId id) override {
    events.push_back(id);
    if (react) react(id);
  }
  bool Saw(BundleSolutionSDK::EventId id) const { return std::find(events.begin(), events.end(), id) != events.end(); }
  bool Ended() const {
    using E = BundleSolutionSDK::EventId;
    for (E e : {E::DownloadUptodate, E::DownloadFinished, E::DownloadFailed, E::ApplyFinished, E::ApplyFailed, E::Quit})
      if (Saw(e)) return true;
    return false;
  }
  void Clear() { events.clear(); }
};

// An engine on the virtual clock whose frames poll the driver; between frames it waits up to a
// millisecond for sockets, so network answers arrive without sleeping a fixed time.
class FrameDriver {
 public:
  explicit FrameDriver(engine::WebRequestDriver& driver)
      : clock_(std::make_shared<engine::VirtualClock>()), engine_(clock_), driver_(driver) {
    engine_.SetActiveScene(engine_.CreateScene("test"));
    engine::PollWebRequestsEachFrame(engine_, driver_);
  }
  engine::Engine& engine() { return engine_; }
  void Frame() {
    engine_.Step(1.0 / 60);
    if (driver_.InFlight() > 0) driver_.Wait(1);
  }
  // Runs frames until done() or the frame budget is spent; true when done.
  bool RunUntil(const std::function<bool()>& done, int maxFrames = 20000) {
    for (int i = 0; i < maxFrames; ++i) {
      if (done()) return true;
      Frame();
    }
    return done();
  }

 private:
  std::shared_ptr<engine::VirtualClock> clock_;
  engine::Engine engine_;
  engine::WebRequestDriver& driver_;
};

}  // namespace updatetest
