/*
 * Static helpers offered to scripts and the shell: platform paths, files, hashing, number
 * conversion, scene-tree work, networking, build configuration and calls between Lua and native
 * objects. Most are independent of each other and treat a null node or component as nothing to do.
 * The shared state is small: two cached path strings, the engine's random generator and the cached
 * Lua manager, which RefreshLuaCache fills as a unit. Failures are reported in different ways, so
 * check each helper: conversions and md5file throw, while loadFile, ParseIP and the Lua-facing
 * CallMethod log and return a fallback.
 */
#include "lua/api/Util.h"

#include <arpa/inet.h>
#include <cfenv>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <netdb.h>
#include <nettle/md5.h>
#include <nlohmann/json.hpp>
#include <random>
#include <unistd.h>

#include "engine/anim/animator.h"
#include "engine/assets/text_asset.h"
#include "engine/assets/texture.h"
#include "engine/core/component_registry.h"
#include "engine/core/console.h"
#include "engine/core/engine.h"
#include "engine/core/input.h"
#include "engine/core/layers.h"
#include "engine/core/random.h"
#include "engine/core/scene_json.h"
#include "engine/core/stream.h"
#include "engine/lua/reflect.h"
#include "engine/platform/phone_bridge.h"
#include "engine/physics/rigidbody.h"
#include "engine/platform/platform.h"
#include "engine/render/skinned_mesh_renderer.h"
#include "engine/ui/event_system.h"
#include "shell/AppConst.h"
#include "shell/Base.h"
#include "shell/BootInterfaces.h"
#include "shell/Facade.h"
#include "lua/LuaManager.h"
#include "util/ini/IniEnumDataManager.h"
#include "util/log/Dbg.h"

namespace LuaFramework {

namespace fs = std::filesystem;
using engine::Platform;

namespace {

// An empty string means not computed yet; ResetCaches brings both fields back to that state.
struct Caches {
  std::string persistent;
  std::string content;
};
Caches& Cache() {
  static Caches c;
  return c;
}

// The engine's own generator, so draws made here advance the same sequence as other users of it,
// which matters where a seed has to reproduce a run.
std::mt19937& Rng() { return engine::Random::Generator(); }

// Two lower-case digits per byte, high half first: 0xAF becomes "af".
std::string Hex(const uint8_t* bytes, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
  }
  return out;
}

// Round half to even, as the platform's conversions do.
double RoundEven(double v) {
  // nearbyint follows the thread's current rounding mode, so the mode is set for this one call and
  // then put back. 2.5 gives 2 and 3.5 gives 4.
  int saved = std::fegetround();
  std::fesetround(FE_TONEAREST);
  double r = std::nearbyint(v);
  std::fesetround(saved);
  return r;
}

// Accepts surrounding white space and a leading plus sign, which from_chars itself refuses, and
// leaves the rest to from_chars in base 10. Overflow throws out_of_range and other bad text throws
// invalid_argument.
template <class Int>
Int ParseInteger(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  Int v{};
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec == std::errc::result_out_of_range) throw std::out_of_range("Value was either too large or too small.");
  // The parse must end exactly at the end of the text, so "12a" is refused and not read as 12.
  if (ec != std::errc() || p != text.data() + text.size() || text.empty())
    throw std::invalid_argument("Input string was not in a correct format.");
  return v;
}

// stod skips leading white space itself and throws when no number is found or it does not fit.
// Trailing white space is stepped over here, and anything left after it is an error: "1.5 "
// passes, "1.5x" does not.
double ParseNumber(std::string_view text) {
  std::string s(text);
  size_t used = 0;
  double v = std::stod(s, &used);
  while (used < s.size() && std::isspace(static_cast<unsigned char>(s[used]))) ++used;
  if (used != s.size()) throw std::invalid_argument("Input string was not in a correct format.");
  return v;
}

// Depth-first search that tests the node itself before its children and stops at the first match.
// Without includeInactive an inactive object hides its whole subtree, even active-looking
// descendants.
void CollectNamed(engine::Transform* t, const std::string& name, bool includeInactive, engine::Transform*& found) {
  if (found || !t) return;
  if (!includeInactive && !t->sceneObject()->activeInHierarchy()) return;
  if (t->sceneObject()->Name() == name) {
    found = t;
    return;
  }
  for (int i = 0; i < t->childCount() && !found; ++i) CollectNamed(t->GetChild(i), name, includeInactive, found);
}

// Adds one entry per matching component, so an object carrying two of them is listed twice. A
// component matches by its exact type name or by what the registry says it derives from, and
// destroyed ones are passed over.
void CollectByType(engine::Transform* t, const std::string& type, bool includeInactive, std::vector<engine::Transform*>& out) {
  if (!includeInactive && !t->sceneObject()->activeInHierarchy()) return;
  for (auto& c : t->sceneObject()->components())
    if (!c->IsDestroyed() && (c->TypeName() == type || engine::ComponentRegistry::Instance().IsA(*c, type)))
      out.push_back(t);
  for (int i = 0; i < t->childCount(); ++i) CollectByType(t->GetChild(i), type, includeInactive, out);
}

void SetLayerRecursive(engine::Transform* t, int layer) {
  t->sceneObject()->SetLayer(layer);
  for (int i = 0; i < t->childCount(); ++i) SetLayerRecursive(t->GetChild(i), layer);
}

}  // namespace

// ---- paths

std::string Util::DataPath() {
  // Mobile platforms get the persistent directory, others the application's data directory. The
  // result ends in a slash, so callers append a relative name directly.
  const auto& p = Platform::Current();
  if (Platform::IsMobile()) return p.persistentDataPath + "/";
  return p.dataPath + "/";
}

std::string Util::persistentDataPath() {
  // Taken from the platform on the first call and kept; a later change of the platform's paths
  // shows up only after ResetCaches.
  if (Cache().persistent.empty()) Cache().persistent = Platform::Current().persistentDataPath + "/";
  return Cache().persistent;
}

std::string Util::AppContentPath() {
  if (!Cache().content.empty()) return Cache().content;
  const auto& p = Platform::Current();
  Log(std::string("platform:") + engine::ToString(p.platform));
  // Android packages keep their assets inside an archive, so the location is a jar URL with the
  // entry path after "!". Elsewhere this is a plain directory, without the file scheme that
  // AppContentUrl adds.
  if (Platform::IsAndroid()) Cache().content = "jar:file://" + p.dataPath + "!/assets/";
  else Cache().content = p.streamingAssetsPath + "/";
  return Cache().content;
}

std::string Util::AppContentUrl() {
  const auto& p = Platform::Current();
  engine::Console::Log(std::string("platform:") + engine::ToString(p.platform));
  if (Platform::IsAndroid()) return "jar:file://" + p.dataPath + "!/assets/";
  return "file://" + p.streamingAssetsPath + "/";
}

std::string Util::GetRelativePath() {
  const auto& p = Platform::Current();
  // The editor builds the URL from the working directory, which therefore has to be the project
  // root. Backslashes are turned round because a URL needs forward slashes.
  if (Platform::IsEditor()) {
    std::string cwd = fs::current_path().string();
    std::replace(cwd.begin(), cwd.end(), '\\', '/');
    return "file://" + cwd + "/Assets/StreamingAssets/";
  }
  if (Platform::IsMobile()) return "file:///" + DataPath();
  return "file://" + p.streamingAssetsPath + "/";
}

// Returns 0 when all is in place, -1 when StreamingAssets is missing, empty or lacks files.txt,
// and -2 when the Generate directory is missing or empty. The first problem wins, so -1 says
// nothing about Generate. In the editor nothing is checked.
int Util::CheckRuntimeFile() {
  if (Platform::IsEditor()) return 0;
  fs::path streaming = fs::path(Platform::Current().dataPath) / "StreamingAssets";
  std::error_code ec;
  if (!fs::is_directory(streaming, ec) || fs::is_empty(streaming, ec) || !fs::exists(streaming / "files.txt", ec))
    return -1;
  fs::path generated = fs::path(AppConst::FrameworkRoot()) / "Generate";
  if (!fs::is_directory(generated, ec) || fs::is_empty(generated, ec)) return -2;
  return 0;
}

void Util::ResetCaches() { Cache() = {}; }

// ---- files

std::string Util::GetFileText(const std::string& path) {
  std::string text = engine::ReadAllText(path);
  // Drops a UTF-8 byte order mark, which would otherwise reach a parser as three stray bytes
  // before the first character. The casts matter where char is signed: 0xEF would compare as a
  // negative number.
  if (text.size() >= 3 && static_cast<uint8_t>(text[0]) == 0xEF && static_cast<uint8_t>(text[1]) == 0xBB &&
      static_cast<uint8_t>(text[2]) == 0xBF)
    text.erase(0, 3);
  return text;
}

void Util::createFile(const std::string& path, const std::string& name, std::span<const uint8_t> bytes) {
  // The old file is removed first so that shorter new contents are not followed by leftover old
  // bytes. A failed removal is merely logged, and the write is still attempted.
  deleteFile(path, name);
  engine::Console::Log("createFile: " + path + "/" + name);
  engine::FileStream f(path + "/" + name, engine::FileMode::OpenOrCreate, engine::FileAccess::Write);
  f.Write(bytes.data(), 0, static_cast<int>(bytes.size()));
}

void Util::deleteFile(const std::string& path, const std::string& name) {
  try {
    std::error_code ec;
    fs::remove(path + "/" + name, ec);
    // remove reports no error for a file that is not there, so deleting a missing file is silent.
    // Real failures are thrown just to reach the catch below, which logs them; the caller is not
    // told.
    if (ec) throw fs::filesystem_error("cannot delete", path + "/" + name, ec);
  } catch (const std::exception& e) {
    engine::Console::Error(e.what());
  }
}

// An empty result means either an empty file or one that could not be opened; printerr controls
// the logging of that failure and nothing else. Errors while reading an opened file are not caught
// here.
std::vector<uint8_t> Util::loadFile(const std::string& path, const std::string& name, bool printerr) {
  std::string full = path + "/" + name;
  std::unique_ptr<engine::FileStream> f;
  try {
    f = std::make_unique<engine::FileStream>(full, engine::FileMode::Open, engine::FileAccess::Read);
  } catch (const std::exception& e) {
    if (printerr) {
      engine::Console::Error("loadFile: " + full);
      engine::Console::Error(e.what());
    }
    return {};
  }
  auto bytes = f->ReadToEnd();
  f->Close();
  KBEngine::Dbg::DEBUG_MSG("loadFile: " + full + ", datasize=" + std::to_string(bytes.size()));
  return bytes;
}

std::string Util::SaveTexture2D(const engine::Texture2D& texture, const std::string& path, const std::string& fileName) {
  const auto& p = Platform::Current();
  std::string sub = path.empty() ? std::string() : path + "/";
  std::string dir;
  // Desktop pictures land beside the data directory, Android ones under the shared DCIM folder,
  // others in persistent storage. With path "shots" on desktop the directory is
  // dataPath/../shots/.
  if (!Platform::IsMobile()) dir = p.dataPath + "/../" + sub;
  else if (Platform::IsAndroid()) dir = "/sdcard/DCIM/" + sub;
  else dir = p.persistentDataPath + "/" + sub;
  auto png = texture.EncodeToPNG();
  engine::Console::Log("SaveTexture2D:" + dir);
  // Creates missing parent directories and throws if that fails, so the write below is not tried
  // without a directory.
  fs::create_directories(dir);
  std::string full = dir + fileName;
  engine::WriteFileAtomic(full, png);
  return full;
}

// ---- hashing

std::string Util::md5(std::string_view text) {
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, text.size(), reinterpret_cast<const uint8_t*>(text.data()));
  uint8_t d[MD5_DIGEST_SIZE];
  md5_digest(&ctx, sizeof d, d);
  return Hex(d, sizeof d);
}

std::string Util::md5file(const std::string& file) {
  try {
    engine::FileStream f(file, engine::FileMode::Open, engine::FileAccess::Read);
    md5_ctx ctx;
    md5_init(&ctx);
    std::vector<uint8_t> buf(1 << 16);
    // Feeds the file in blocks of 64 KiB, so memory use does not grow with file size, and the
    // digest equals md5 of the whole contents. The loop ends when Read returns zero or less.
    for (int n; (n = f.Read(buf.data(), 0, static_cast<int>(buf.size()))) > 0;) md5_update(&ctx, static_cast<size_t>(n), buf.data());
    uint8_t d[MD5_DIGEST_SIZE];
    md5_digest(&ctx, sizeof d, d);
    return Hex(d, sizeof d);
  } catch (const std::exception& e) {
    // Open and read failures surface as one runtime_error with a fixed prefix, the cause appended.
    throw std::runtime_error(std::string("md5file() fail, error:") + e.what());
  }
}

// ---- numbers, text, time

int32_t Util::Int(std::string_view text) { return ParseInteger<int32_t>(text); }
// Rounds before checking the range, so 2147483647.4 still fits while 2147483647.5 rounds up and
// throws. Writing the test as a negated in-range check also rejects NaN, for which both
// comparisons are false.
int32_t Util::Int(double value) {
  double r = RoundEven(value);
  if (!(r >= INT32_MIN && r <= INT32_MAX)) throw std::out_of_range("Value was either too large or too small for an Int32.");
  return static_cast<int32_t>(r);
}
int64_t Util::Long(std::string_view text) { return ParseInteger<int64_t>(text); }
int64_t Util::Long(double value) {
  double r = RoundEven(value);
  // The upper bound is exclusive because 2^63 is a double but not an int64_t, while -2^63 is both.
  // Casting a value outside the range would be undefined behaviour.
  if (!(r >= -9.2233720368547758e18 && r < 9.2233720368547758e18))
    throw std::out_of_range("Value was either too large or too small for an Int64.");
  return static_cast<int64_t>(r);
}
float Util::Float(std::string_view text) { return Float(ParseNumber(text)); }
// Narrows to float first, then keeps two decimals with ties going to the even digit: 1.237 gives
// 1.24, and 0.125 becomes 12.5, then 12, then 0.12.
float Util::Float(double value) {
  double v = static_cast<float>(value);
  return static_cast<float>(RoundEven(v * 100.0) / 100.0);
}

// The upper end is excluded: (1, 4) yields 1, 2 or 3. The distribution includes both its bounds,
// hence max - 1, and an empty or reversed range returns min without drawing a number.
int Util::Random(int min, int max) {
  if (max <= min) return min;
  return std::uniform_int_distribution<int>(min, max - 1)(Rng());
}

float Util::Random(float min, float max) {
  if (max <= min) return min;
  // The real distribution leaves out its upper bound, so the bound is moved to the next float
  // above max to let max itself come up, unlike in the integer overload.
  return std::uniform_real_distribution<float>(min, std::nextafter(max, max + 1.0f))(Rng());
}

// Keeps what follows the last underscore: "a_b_42" gives "42". Text without one comes back whole,
// and text ending in one gives an empty string.
std::string Util::Uid(const std::string& uid) {
  auto pos = uid.rfind('_');
  return pos == std::string::npos ? uid : uid.substr(pos + 1);
}

// Wall-clock milliseconds since the Unix epoch. The clock can be adjusted while the program runs,
// so differences between two calls need not match the time elapsed.
int64_t Util::GetTime() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Shortens counts with the Chinese units for 10^4 and 10^8: 12345 prints as 1.23 of the first,
// 250000000 as 2.50 of the second. Values under 10000, including all negative ones, print in full,
// and the second parameter is unused.
std::string Util::TransUnit(int64_t value, int) {
  if (value < 10000) return std::to_string(value);
  if (value < 100000000) return util::Format("{0:F2}", value / 10000.0) + "万";
  return util::Format("{0:F2}", value / 100000000.0) + "亿";
}

void Util::TextRollAnim(const std::shared_ptr<engine::tween::Sequence>& sequence, engine::Text* label, bool, float oldNum,
                        float newNum, float rollTime) {
  if (!sequence) return;
  // The label can be destroyed while the numbers roll, so the callback holds a Ref and does
  // nothing once that is empty. A value of 12.9 is shown as 12.
  engine::Ref<engine::Text> target(label);
  auto t = engine::tween::FloatTo(oldNum, newNum, rollTime, [target](float v) {
    // Cut to an integer where one holds the value; NaN and infinities print as they are.
    if (auto* l = target.get())
      l->SetText(std::fabs(v) < 9.2e18f ? util::FormatArg(static_cast<int64_t>(v)).ToString() : util::FormatArg(double(v)).ToString());
  });
  // The roll becomes the next step of the caller's sequence, so when it runs is up to that
  // sequence.
  sequence->Append(t);
}

// ---- scene tree

engine::SceneObject* Util::Child(engine::Transform* node, const std::string& subnode) {
  if (!node) return nullptr;
  engine::Transform* t = node->Find(subnode);
  return t ? t->sceneObject() : nullptr;
}

// Searches the whole subtree by exact object name and can return node itself, whereas the
// two-argument overload hands the name to Transform::Find. With repeated names the first in
// depth-first order wins.
engine::Transform* Util::Child(engine::Transform* node, const std::string& subnode, bool includeInactive) {
  engine::Transform* found = nullptr;
  CollectNamed(node, subnode, includeInactive, found);
  return found;
}

std::vector<engine::Transform*> Util::ChildByType(engine::Transform* node, const std::string& typeName, bool includeInactive) {
  std::vector<engine::Transform*> out;
  if (node) CollectByType(node, typeName, includeInactive, out);
  return out;
}

engine::SceneObject* Util::Peer(engine::Transform* node, const std::string& subnode) {
  // Siblings are found through the parent, so a root node has none and gives null.
  if (!node || !node->parent()) return nullptr;
  engine::Transform* t = node->parent()->Find(subnode);
  return t ? t->sceneObject() : nullptr;
}

void Util::ClearChild(engine::Transform* node) {
  if (!node) return;
  // Runs from the last child down, so the indices still to be visited stay valid even if a child
  // leaves the list at once.
  for (int i = node->childCount() - 1; i >= 0; --i) engine::Destroy(node->GetChild(i)->sceneObject());
}

// Brings parent to num children by destroying surplus ones from the end or adding copies of son.
// With five children and num 2, indices 4, 3 and 2 go; with one child and num 3, copies 1 and 2
// are added. The template is activated first.
void Util::CreateChild(engine::Transform* parent, engine::SceneObject* son, int num) {
  if (!parent || !son) return;
  son->SetActive(true);
  int count = parent->childCount();
  if (count > num) {
    // Index 0 is spared even when num is 0, in which case it is hidden below instead of destroyed.
    // Immediate destruction matters because childCount is read again further down.
    for (int i = count - 1; i >= num && i > 0; --i) engine::DestroyImmediate(parent->GetChild(i)->sceneObject());
    if (num == 0) {
      parent->GetChild(0)->sceneObject()->SetActive(false);
      return;
    }
  }
  // Counting starts at the present number of children, so each new name carries the child's index
  // and existing children are left as they are.
  for (int i = parent->childCount(); i < num; ++i) {
    auto copy = engine::Instantiate(*son, parent->sceneObject());
    copy->SetName(son->Name() + std::to_string(i));
  }
}

void Util::SetLayer(engine::Transform* node, const std::string& layerName) {
  // The name is resolved once, then the same index is applied to node and all its descendants,
  // active or not.
  if (node) SetLayerRecursive(node, engine::Layers::NameToLayer(layerName));
}

void Util::SetLayer(engine::Transform* node, int layer) {
  if (node) SetLayerRecursive(node, layer);
}

void Util::ExecutePointerClick(engine::SceneObject* obj) {
  if (!obj) return;
  // The same dispatch a real click takes: every click handler on the object.
  engine::PointerEventData data;
  // Press target and click count are filled in so that handlers reading the event data find what a
  // single click would give them.
  data.pointerPress = engine::Ref<engine::SceneObject>(obj);
  data.rawPointerPress = data.pointerPress;
  data.clickCount = 1;
  engine::ExecuteEvents::Execute(obj, data, engine::EventTriggerType::PointerClick);
}

void Util::ChangeBone2Root(engine::Transform* partTran, engine::Transform* rootTran) {
  if (!partTran || !rootTran) return;
  // The namesake under the root, or the bone itself when the root has none: a bone left empty
  // would collapse the vertices it moves.
  auto rebind = [&](engine::Ref<engine::Transform>& bone, const engine::SceneObject& part) {
    engine::Transform* old = bone.get();
    if (!old) return;
    // Inactive objects are searched as well, since parts of a skeleton may be switched off. If
    // several share the bone's name, the first in depth-first order is used.
    if (engine::Transform* found = Child(rootTran, old->sceneObject()->Name(), true)) {
      bone = engine::Ref<engine::Transform>(found);
      return;
    }
    engine::Console::Warning("ChangeBone2Root: no bone '" + old->sceneObject()->Name() + "' under '" +
                             rootTran->sceneObject()->Name() + "' for '" + part.Name() + "'; the old bone is kept");
  };
  for (auto* smr : partTran->sceneObject()->GetComponentsInChildren<engine::SkinnedMeshRenderer>(true)) {
    // Entries are replaced in place, because vertex weights refer to bones by index and the order
    // of the array must not change.
    for (auto& bone : smr->bones) rebind(bone, *smr->sceneObject());
    rebind(smr->rootBone, *smr->sceneObject());
  }
}

bool Util::IsOverUI(engine::Vector2 position) {
  const auto& p = Platform::Current();
  engine::Vector2 screen(static_cast<float>(p.screenWidth), static_cast<float>(p.screenHeight));
  // The screen size is passed along with the position, which is expected in the same pixel space.
  return !engine::RaycastAll(position, screen).empty();
}

// ---- geometry, input, effects

engine::Quaternion Util::GetQuaternionLookAtEuler(engine::Transform* node, engine::Vector3 targetPoint) {
  engine::Vector3 dir = targetPoint - node->position();
  // A target practically at the node's own position has no direction; normalising a zero vector
  // would divide by zero and fill the rotation with NaN.
  if (glm::length(dir) < 1e-6f) return engine::IdentityRotation();
  // Turns the world forward axis (+z) onto the direction, keeping +y up.
  return glm::quatLookAtLH(glm::normalize(dir), engine::Vector3(0, 1, 0));
}

engine::Vector3 Util::GetLookAtEuler(engine::Transform* node, engine::Vector3 targetPoint) {
  engine::Quaternion q = GetQuaternionLookAtEuler(node, targetPoint);
  // Besides returning angles, this resets the node's own local rotation to identity, so a caller
  // that wants to keep the old one must save it first.
  node->localRotation = engine::IdentityRotation();
  // Angles are in degrees, and negative ones are moved up a full turn: -90 becomes 270.
  engine::Vector3 e = glm::degrees(glm::eulerAngles(q));
  for (int i = 0; i < 3; ++i)
    if (e[i] < 0) e[i] += 360.0f;
  return e;
}

void Util::SetImageAlpha(engine::Image* image, float a) {
  if (image) image->color.a = a;
}

// The time belongs to whatever state layer 0 is in, even when the flag is false, so test the flag
// before using the time.
std::tuple<bool, float> Util::GetAnimatorStateInfoParams(engine::Animator* animator, const std::string& animName) {
  if (!animator) return {false, 0.0f};
  engine::AnimatorStateInfo info = animator->GetCurrentAnimatorStateInfo(0);
  return {info.IsName(animName), info.normalizedTime};
}

float Util::GetClipAnimalLength(engine::Animator* animator, const std::string& clip) {
  // Zero stands for no animator, no controller, an empty name or no such clip, so it can't be told
  // apart from a clip of zero length.
  if (!animator || clip.empty() || !animator->controller()) return 0.0f;
  for (const auto& c : animator->controller()->animationClips())
    if (c && c->Name() == clip) return c->length;
  return 0.0f;
}

float Util::GetAnimatorSurplusLength(engine::Animator* animator) {
  if (!animator) return 0.0f;
  engine::AnimatorStateInfo info = animator->GetCurrentAnimatorStateInfo(0);
  // Multiplies the state's length by its normalised time, so a length of 2 at time 0.25 gives 0.5.
  return info.length * info.normalizedTime;
}

void Util::SetCollRigidBody(engine::Rigidbody* body) {
  if (body) body->SetConstraints(static_cast<engine::RigidbodyConstraints>(116));
}

float Util::GetTouchPressure() {
  // With no touch present the answer is 1, so callers can scale by it without a special case;
  // otherwise the first touch counts.
  return engine::Input::touchCount() == 0 ? 1.0f : engine::Input::GetTouch(0).pressure;
}

void Util::ShakeSccreen(engine::Transform* camera) {
  if (!camera) return;
  engine::tween::ShakePosition(camera, 1.0f, {0.5f, 0.5f, 0.5f}, 10, 90, true);
  engine::tween::ShakeRotation(camera, 1.0f, {0.5f, 0.5f, 0.5f}, 10, 90, true);
}

// ---- network

bool Util::NetAvailable() { return Platform::Current().reachability != engine::NetworkReachability::NotReachable; }
bool Util::IsWifi() {
  return Platform::Current().reachability == engine::NetworkReachability::ReachableViaLocalAreaNetwork;
}

// Gives back an address usable on the current network: an IPv4 server on an IPv6-only network is
// rewritten as IPv6, and in every other case, failures included, the input is returned unchanged.
// The name lookups block the calling thread, so a slow resolver stalls the caller.
std::string Util::ParseIP(const std::string& ip) {
  KBEngine::Dbg::INFO_MSG(util::Format("ParseIP:{0}", ip));
  try {
    char host[256] = {};
    // One byte is held back so the zeroed buffer stays terminated even if the name is cut off. The
    // name is used for the log alone.
    gethostname(host, sizeof host - 1);
    // A name that has only IPv4 addresses: on an IPv6-only network with DNS64 it resolves to a
    // synthesised IPv6 address, whose prefix the server address is placed behind.
    std::string probe = RunSettings::Get("ParseIPHost", "ipv4only.arpa");
    // Resolves a name to its first address of either family. The result is copied into storage
    // large enough for both, so the list can be freed before returning; numericOnly accepts
    // address literals alone and does no lookup.
    auto first = [](const std::string& name, bool numericOnly) -> std::optional<sockaddr_storage> {
      addrinfo hints{};
      hints.ai_family = AF_UNSPEC;
      hints.ai_flags = numericOnly ? AI_NUMERICHOST : 0;
      addrinfo* res = nullptr;
      if (getaddrinfo(name.c_str(), nullptr, &hints, &res) != 0 || !res) return std::nullopt;
      sockaddr_storage out{};
      std::memcpy(&out, res->ai_addr, res->ai_addrlen);
      freeaddrinfo(res);
      return out;
    };
    auto local = first(probe, false);
    if (!local) throw std::runtime_error("cannot resolve " + probe);
    // A literal address is tried first to avoid a name lookup; a real host name fails that step
    // and is resolved normally.
    auto server = first(ip, true);
    if (!server) server = first(ip, false);
    if (!server) throw std::runtime_error("cannot resolve " + ip);
    auto text = [](const sockaddr_storage& a) {
      char buf[INET6_ADDRSTRLEN] = {};
      if (a.ss_family == AF_INET6) inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(a).sin6_addr, buf, sizeof buf);
      else inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, buf, sizeof buf);
      return std::string(buf);
    };
    KBEngine::Dbg::INFO_MSG(util::Format("hostName:{0},localIp:{1}", std::string(host), text(*local)));
    // Just this pairing needs a rewrite: the probe came back as IPv6, so a translator is at work,
    // yet the server has an IPv4 address.
    if (local->ss_family == AF_INET6 && server->ss_family == AF_INET) {
      auto& l6 = reinterpret_cast<sockaddr_in6&>(*local);
      auto& s4 = reinterpret_cast<sockaddr_in&>(*server);
      uint8_t bytes[16];
      std::memcpy(bytes, &l6.sin6_addr, 16);
      const uint8_t* b4 = reinterpret_cast<const uint8_t*>(&s4.sin_addr);
      auto hex = [](const uint8_t* b, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += util::Format("{0:X2} ", b[i]);
        return s;
      };
      KBEngine::Dbg::INFO_MSG(util::Format("bytes:{0}", hex(bytes, 16)));
      KBEngine::Dbg::INFO_MSG(util::Format("bytes2:{0}", hex(b4, 4)));
      // Bytes 0 to 11 keep the network's prefix and bytes 12 to 15 take the server's address,
      // which assumes a 96-bit prefix. Both addresses are already in network byte order, so no
      // swapping is needed.
      std::memcpy(bytes + 12, b4, 4);
      char buf[INET6_ADDRSTRLEN] = {};
      inet_ntop(AF_INET6, bytes, buf, sizeof buf);
      KBEngine::Dbg::INFO_MSG(util::Format("parse server ipv4 to ipv6, localIp:{0},serverIp:{1},ip2:{2}", text(*local),
                                           text(*server), std::string(buf)));
      return buf;
    }
    return ip;
  } catch (const std::exception& e) {
    KBEngine::Dbg::ERROR_MSG(e.what());
    return ip;
  }
}

// ---- build configuration

std::optional<BuildConfigMap> Util::ConvertToBuildConfigMap(std::string_view text) {
  // Malformed text throws from the parser, and a valid document that is not an object, such as an
  // array, throws here. The values keep their JSON types, which is why the string lookup below has
  // to test for them.
  auto j = nlohmann::json::parse(text.begin(), text.end());
  if (!j.is_object()) throw std::runtime_error("the build configuration must be a JSON object");
  BuildConfigMap map;
  for (auto& [k, v] : j.items()) map[k] = v;
  return map;
}

std::optional<std::string> Util::GetStringInBuildConfig(const std::optional<BuildConfigMap>& map, const std::string& key) {
  if (!map) return std::nullopt;
  auto it = map->find(key);
  // Numbers and booleans are not converted to text: a key holding 5 gives nullopt, just as a
  // missing key does.
  if (it == map->end() || !it->second.is_string()) return std::nullopt;
  return it->second.get<std::string>();
}

// The callback, if given, receives the parsed map, or nullopt if loading or parsing failed.
// Without a resource manager it runs before this function returns, so callers must not count on it
// coming later.
void Util::LoadBuildConfig(const std::string& configPath, std::function<void(std::optional<BuildConfigMap>)> callback) {
  IResourceHost* res = AppFacade::Instance()->GetManager<IResourceHost>(ManagerName::Resource);
  if (!res) {
    LogError("LoadBuildConfig: no resource manager to load " + configPath);
    if (callback) callback(std::nullopt);
    return;
  }
  // callback and configPath are captured by value because the load may finish after this
  // function's arguments are gone.
  res->LoadAssetAsync(configPath, [callback, configPath](std::shared_ptr<engine::Object> obj) {
    std::optional<BuildConfigMap> map;
    // A null object or one of another type fails the cast and leaves map empty, so a failed load
    // still reaches the callback.
    if (auto* ta = dynamic_cast<engine::TextAsset*>(obj.get())) {
      try {
        map = ConvertToBuildConfigMap(ta->text());
      } catch (const std::exception& e) {
        engine::Console::Exception(configPath + ": " + e.what(), {});
      }
    }
    // Kept outside the try block, so an exception thrown by the callback itself is not reported as
    // a configuration error.
    if (callback) callback(map);
  });
}

// ---- logging, calls, platform

void Util::Log(std::string_view str) { KBEngine::Dbg::INFO_MSG(str); }
void Util::LogWarning(std::string_view str) { KBEngine::Dbg::WARNING_MSG(str); }
void Util::LogError(std::string_view str) { KBEngine::Dbg::ERROR_MSG(str); }

namespace {
// Going through float drops the extra digits: 0.1 comes back as about 0.100000001.
engine::lua::Value AsFloat(double d) { return static_cast<double>(static_cast<float>(d)); }
}  // namespace

// All four fields are replaced together so that none is left over from an earlier manager. The
// weak pointer lets a user of the cache notice that the manager is gone without keeping it alive.
void Util::RefreshLuaCache() {
  UtilLuaCache& c = luaCache_;
  c.generation = Facade::ManagersGeneration();
  LuaManager* manager = AppFacade::Instance()->GetManager<LuaManager>(ManagerName::Lua);
  c.manager = manager;
  c.alive = manager ? manager->weak_from_this() : std::weak_ptr<engine::Object>();
  // Stores the address of the manager's state slot, not the state, so a state replaced later is
  // seen through the same pointer. It is valid only while the manager lives.
  c.state = manager ? &manager->stateSlot() : nullptr;
}

// nullopt here can mean there is no Lua state to call into; otherwise the result is whatever
// CallFunction gives.
std::optional<std::vector<engine::lua::Value>> Util::CallMethod(std::string_view module, std::string_view func,
                                                                std::span<const engine::lua::Value> args) {
  engine::lua::State* lua = LuaState();
  if (!lua) return std::nullopt;
  return lua->CallFunction(module, func, args);
}

engine::lua::Value Util::NormaliseParameter(const engine::lua::Value& value) {
  // Booleans print and parse back as themselves; numbers print as their shortest text, which
  // reads as a 32-bit integer when it is one and as a 32-bit float otherwise.
  if (!value.isNumber()) return value;
  const double d = value.asNumber();
  // 3.0 becomes the integer 3, while 3000000000 exceeds the 32-bit range and goes through float.
  // NaN fails the first comparison and takes the float path too.
  if (std::nearbyint(d) == d && d >= INT32_MIN && d <= INT32_MAX) return static_cast<int>(d);
  return AsFloat(d);
}

// Called from Lua with the target at stack index 1, the member name at 2, a flag number at 3 and
// an optional table of parameters at 4. It leaves one value, nil if the member gave none, the flag
// is unknown or a C++ exception was caught.
int Util::CallMethod(lua_State* L) {
  namespace lua = engine::lua;
  const std::string name = lua_isstring(L, 2) ? lua_tostring(L, 2) : "";
  const lua_Integer flags = lua_tointeger(L, 3);
  const int target = 1;
  const lua::ClassInfo* cls = lua::ClassAt(L, target);
  const std::string typeName = cls ? cls->name : luaL_typename(L, target);
  // Remembered so that the handler can discard parameters already pushed when something throws
  // halfway.
  const int top = lua_gettop(L);
  try {
    lua::MemberAccess access;
    // The flag is compared as a whole, not bit by bit: a combination such as 4096 + 256 matches no
    // branch and returns nil.
    if (flags == 4096 || flags == 1024) {
      access = lua::MemberAccess::GetValue;
    } else if (flags == 256) {
      access = lua::MemberAccess::Invoke;
    } else {
      lua_pushnil(L);
      return 1;
    }
    int nargs = 0;
    if (lua_istable(L, 4)) {
      const int n = static_cast<int>(lua_objlen(L, 4));
      // Reserves room for every parameter plus a few working slots, since a C function is
      // guaranteed only a small number of free ones.
      luaL_checkstack(L, n + 4, "too many parameters");
      for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, 4, i);
        lua::Value v = lua::Value::FromStack(L, -1);
        // The raw element is popped before its normalised form is pushed, so the parameters end up
        // side by side on top of the stack, as CallMember takes them.
        lua_pop(L, 1);
        NormaliseParameter(v).Push(L);
        ++nargs;
      }
    }
    const int results = lua::CallMember(L, target, name, access, nargs);
    if (results == 0) lua_pushnil(L);
    else lua_settop(L, lua_gettop(L) - results + 1);  // the first result
    return 1;
  } catch (const std::exception& e) {
    lua_settop(L, top);
    KBEngine::Dbg::ERROR_MSG(std::string(e.what()) + "," + typeName + "," + name);
    lua_pushnil(L);
    return 1;
  }
}

void Util::ClearMemory() {
  // Does nothing when no Lua manager is registered, so it may be called during start-up or
  // shutdown.
  if (ILuaHost* lua = AppFacade::Instance()->GetManager<ILuaHost>(ManagerName::Lua)) lua->LuaGC();
}

void Util::CallAndroidExe() {
  static const char* kPermissions[] = {
      "android.permission.INTERNET",          "android.permission.ACCESS_NETWORK_STATE",
      "android.permission.WRITE_EXTERNAL_STORAGE", "android.permission.READ_EXTERNAL_STORAGE",
      "android.permission.REQUEST_INSTALL_PACKAGES", "android.permission.READ_PHONE_STATE",
      "android.permission.ACCESS_COARSE_LOCATION", "android.permission.ACCESS_FINE_LOCATION",
      "android.permission.GET_TASKS"};
  auto& bridge = engine::PhoneBridge::Current();
  for (const char* p : kPermissions) {
    // Permissions already granted are skipped, so calling this again asks just for those still
    // missing.
    if (bridge.HasPermission(p)) continue;
    KBEngine::Dbg::DEBUG_MSG(std::string("申请") + p + "权限..");
    bridge.RequestPermission(p);
  }
}

IniEnumData& Util::getIniEnumData() { return IniEnumDataManager::Instance().getIniEnumData(); }

}  // namespace LuaFramework
