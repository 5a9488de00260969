/*
 * Offers static calls over the platform state, the phone bridge and the file system, keeping no
 * state of its own. The device calls read the current platform or clock at the moment they are
 * asked. The bridge calls name an app class and method, and AnswerOnSimulatedBridge registers
 * answers for them under "class.method" keys. The file calls all pass their path through Resolve
 * and touch the disk only with the checked absolute form it returns.
 */
#include "services/DevInfo.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "engine/assets/texture.h"
#include "engine/core/console.h"
#include "engine/platform/phone_bridge.h"
#include "engine/platform/platform.h"
#include "services/LocalTime.h"

namespace services {

namespace fs = std::filesystem;

namespace {
std::string Two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }
}  // namespace

std::string DevInfo::GetLocalTime() {
  const DateTime now = LocalNow();
  return Two(now.hour) + ":" + Two(now.minute);
}

// At 22:58:30 there are 86400 - 82710 = 3690 seconds left, which gives "01:01". The remainder by
// 24 matters only at exactly 00:00:00, when a full day is left and the text is "00:00".
std::string DevInfo::GetNextDayLocalTime() {
  const DateTime now = LocalNow();
  const int left = 24 * 3600 - (now.hour * 3600 + now.minute * 60 + now.second);
  const std::string text = Two(left / 3600 % 24) + ":" + Two(left / 60 % 60);
  engine::Console::Log(text);
  return text;
}

int DevInfo::GetNetWorkType() {
  switch (engine::Platform::Current().reachability) {
    case engine::NetworkReachability::ReachableViaLocalAreaNetwork: return static_cast<int>(NetWorkType::NETWORK_WIFI);
    case engine::NetworkReachability::ReachableViaCarrierDataNetwork: return static_cast<int>(NetWorkType::NetWork_3G_4G);
    case engine::NetworkReachability::NotReachable: break;
  }
  return static_cast<int>(NetWorkType::NETWORK_UNAVAILABLE);
}

float DevInfo::GetBatteryLevel() { return engine::Platform::Current().batteryLevel; }

int64_t DevicesInfoUtil::GetFreeDiskSpace() {
  try {
    const std::string answer = engine::PhoneBridge::Current().Call(kInfoClass, "GetFreeDiskSpace", {});
    size_t used = 0;
    const long long value = std::stoll(answer, &used);
    // stoll stops at the first character that is not a digit, so "512 MB" would pass as 512;
    // comparing the used length sends such an answer to the fallback instead.
    if (used != answer.size()) throw std::invalid_argument("not a number: '" + answer + "'");
    return value;
  } catch (const std::exception& e) {
    engine::Console::Error(std::string("GetFreeDiskSpace: ") + e.what());
    return kFallbackFreeSpace;
  }
}

void DevicesInfoUtil::GameReStart() {
  engine::PhoneBridge::Current().Call(kRestartClass, "getInstance", {"ReStart"}, "restart");
}

void DevicesInfoUtil::AnswerOnSimulatedBridge(engine::SimulatedPhoneBridge& bridge) {
  bridge.answers[std::string(kInfoClass).append(".GetFreeDiskSpace")] = [](const std::vector<std::string>&) {
    const fs::space_info info = fs::space(engine::Platform::Current().persistentDataPath);  // throws when missing
    // Whole MiB, rounded down: 5,000,000 bytes give "4". It is text because GetFreeDiskSpace
    // parses the answer.
    return std::to_string(static_cast<int64_t>(info.available / (1024 * 1024)));
  };
  bridge.answers[std::string(kRestartClass).append(".restart")] = [](const std::vector<std::string>&) {
    engine::Platform::RequestRestart();
    return std::string();
  };
}

std::string UtilFile::Resolve(const std::string& path) {
  const std::string& base = engine::Platform::Current().persistentDataPath;
  if (base.empty()) throw std::runtime_error("UtilFile: no persistent data folder");
  if (path.empty()) throw std::invalid_argument("UtilFile: empty path");
  // The root is resolved the same way as the path below; if the data folder were itself reached
  // through a link, the two would otherwise not compare equal.
  const fs::path root = fs::weakly_canonical(fs::absolute(base));
  fs::path p(path);
  if (p.is_relative()) p = root / p;
  // weakly_canonical follows the links that exist, so a link out of the folder is caught too.
  const fs::path full = fs::weakly_canonical(fs::absolute(p));
  // Compares whole path components, so with the root /data/app the path /data/app2/x is rejected
  // although its text begins alike. The root itself passes.
  auto [r, f] = std::mismatch(root.begin(), root.end(), full.begin(), full.end());
  if (r != root.end()) throw std::invalid_argument("UtilFile: " + path + " is outside the data folder");
  return full.string();
}

void UtilFile::Copy(const std::string& sourceFileName, const std::string& destFileName) {
  const fs::path src = Resolve(sourceFileName), dst = Resolve(destFileName);
  if (dst.has_parent_path()) fs::create_directories(dst.parent_path());
  fs::copy_file(src, dst, fs::copy_options::overwrite_existing);
}

// Takes a file's path and makes the folders above it: "a/b/c.txt" creates a and a/b, not c.txt.
void UtilFile::CreateDirectory(const std::string& fileFullPath) {
  const fs::path p = Resolve(fileFullPath);
  if (p.has_parent_path() && !fs::exists(p.parent_path())) fs::create_directories(p.parent_path());
}

std::vector<uint8_t> UtilFile::ReadAllBytes(const std::string& path) {
  const std::string full = Resolve(path);
  std::ifstream in(full, std::ios::binary);
  if (!in) throw std::runtime_error("UtilFile: cannot read " + path);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void UtilFile::Texture2DLoadImage(engine::Texture2D& tex, const std::string& path) {
  const auto bytes = ReadAllBytes(path);
  if (!tex.LoadImage(bytes)) throw std::runtime_error("UtilFile: " + path + " is not a PNG or JPEG image");
}

void UtilFile::Delete(const std::string& path) {
  const fs::path p = Resolve(path);
  // fs::remove would also delete an empty folder, hence the check. A file that is already missing
  // is no error.
  if (fs::is_directory(p)) throw std::runtime_error("UtilFile: " + path + " is a folder");
  fs::remove(p);
}

// Only invalid_argument, which also covers an empty path, becomes false; an unset data folder
// still raises runtime_error.
bool UtilFile::Exists(const std::string& path) {
  try {
    return fs::is_regular_file(Resolve(path));
  } catch (const std::invalid_argument&) {
    return false;  // outside the folder: not ours to see
  }
}

}  // namespace services
