/*
 * Turns camera views into textures, composes share pictures from them and writes PNG files into
 * the photo folder. Captures go through capture::RenderAndRead, which draws a camera into a
 * temporary target and copies the pixels out. Share pictures pass through ComposeShare, which
 * leaves the finished texture and its file name in the manager, and a separate later call saves
 * that pair. Saving ends in SavePhoto, which picks the folder through GetPhotoPath, while
 * TimeStamp supplies the generated file names.
 */
#include "media/capture/ScreenShotManager.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "engine/platform/platform.h"
#include "engine/render/camera.h"
#include "engine/render/image_file.h"
#include "engine/render/render_system.h"
#include "engine/render/render_texture.h"
#include "engine/ui/graphic.h"
#include "util/log/LogSystem.h"
#include "visuals/combine/TextureCombine.h"

namespace fs = std::filesystem;
using engine::Platform;
using engine::Texture2D;
using engine::TextureFormat;
using com::Log::plugin::log::LogSystem;

namespace {

constexpr int kShareWidth = 1920, kShareHeight = 1080;
constexpr const char* kPhotoFolder = "Screenshots";

// Replaces the first "{0}" (three characters) with arg. The pattern must contain one: otherwise
// find gives npos and replace throws std::out_of_range.
std::string Format0(const char* pattern, const std::string& arg) {
  std::string s = pattern;
  s.replace(s.find("{0}"), 3, arg);
  return s;
}

void Show(engine::RawImage* preview, const std::shared_ptr<Texture2D>& tex) {
  if (preview) preview->SetTexture(tex);
}

// True when `folder` is an absolute path strictly below the persistent data folder: the only kind
// of folder the photo clean-up may delete.
bool BelowPersistentData(const fs::path& folder) {
  const std::string& persistent = Platform::Current().persistentDataPath;
  if (persistent.empty() || !folder.is_absolute()) return false;
  fs::path root = fs::path(persistent).lexically_normal();
  // A root of "/" is refused because every absolute path would count as lying below it.
  if (!root.is_absolute() || root == root.root_path()) return false;
  // The comparison works on path text alone. With the root /data/app, /data/app/Screenshots gives
  // "Screenshots" and passes, /data/app itself gives "." and fails, and /data/other gives
  // "../other" and fails.
  fs::path rel = folder.lexically_normal().lexically_relative(root);
  return !rel.empty() && rel != "." && *rel.begin() != "..";
}

}  // namespace

namespace capture {

std::shared_ptr<Texture2D> RenderAndRead(engine::Camera& camera, int targetW, int targetH, const engine::Rect& source,
                                         int texW, int texH, TextureFormat format,
                                         std::shared_ptr<engine::RenderTexture>* keep) {
  // All checks come before the camera or the active target is touched, so a refused call changes
  // nothing.
  engine::RenderSystem* rs = engine::RenderSystem::Current();
  if (!rs) throw std::runtime_error("capture: no renderer is running, so there is nothing to capture");
  if (targetW <= 0 || targetH <= 0) throw std::invalid_argument("capture: the render target size must be positive");
  auto target = std::make_shared<engine::RenderTexture>(targetW, targetH, 24, "CaptureTarget");
  auto tex = std::make_shared<Texture2D>(texW, texH, format);
  auto previousTarget = camera.targetTexture;
  auto previousActive = engine::RenderTexture::active;
  // The caller's pointer shows the target only while the render runs; the guard below empties it
  // again.
  if (keep) *keep = target;
  // Runs its destructor on return and on a throw alike. The camera and the active target are
  // pointed back first, and rt still owns the render texture when DestroyImmediate gets its raw
  // pointer, so the pointer is valid there.
  struct Restore {
    engine::Camera& cam;
    std::shared_ptr<engine::RenderTexture> target, active, rt;
    std::shared_ptr<engine::RenderTexture>* keep;
    ~Restore() {
      cam.targetTexture = target;
      engine::RenderTexture::active = active;
      if (keep) keep->reset();
      engine::DestroyImmediate(rt.get());
    }
  } restore{camera, previousTarget, previousActive, target, keep};
  camera.targetTexture = target;
  rs->RenderCamera(camera, *target);
  // ReadPixels is given no source target, so the new one has to be made active before the read.
  engine::RenderTexture::active = target;
  rs->ReadPixels(*tex, source, 0, 0);
  tex->Apply();
  return tex;
}

}  // namespace capture

std::shared_ptr<Texture2D> ScreenShotManager::CaptureMainCamera() {
  engine::Camera* cam = engine::Camera::main();
  if (!cam) throw std::runtime_error("ScreenShotManager: there is no main camera (a camera tagged \"MainCamera\")");
  // Only the size is overwritten: x and y keep what was last set in rect and decide where the read
  // begins.
  const engine::Vector2 screen = engine::Camera::screenSize();
  rect.width = screen.x;
  rect.height = screen.y;
  // The casts drop fractions, and a size that ends up as 0 makes RenderAndRead throw
  // std::invalid_argument.
  const int w = static_cast<int>(rect.width), h = static_cast<int>(rect.height);
  return capture::RenderAndRead(*cam, w, h, rect, w, h, TextureFormat::RGB24, &_renderTexture);
}

std::string ScreenShotManager::CaptureScreenshot(const std::string& name, engine::RawImage* preview) {
  // A given name is used as it stands, so the caller supplies the .png ending.
  const std::string fileName = name.empty() ? Format0("Screenshot_{0}.png", TimeStamp()) : name;
  auto tex = CaptureMainCamera();
  // The preview is set before the file is written, so it shows the picture even if saving throws.
  Show(preview, tex);
  return SavePhoto(tex->EncodeToPNG(), fileName);
}

// The target has the size of the screen but the texture has the size of r, so r selects a part in
// screen pixels rather than scaling the view.
std::shared_ptr<Texture2D> ScreenShotManager::CaptureCamera(engine::Camera& camera, const engine::Rect& r) {
  const engine::Vector2 screen = engine::Camera::screenSize();
  return capture::RenderAndRead(camera, static_cast<int>(screen.x), static_cast<int>(screen.y), r,
                                static_cast<int>(r.width), static_cast<int>(r.height), TextureFormat::RGB24,
                                &_renderTexture);
}

void ScreenShotManager::ComposeShare(const Texture2D& source, const Texture2D& logo, const Texture2D& QRcode,
                                     engine::RawImage* preview) {
  // Scaling comes first so that the 10 pixel margins are measured on the 1920 × 1080 picture,
  // whatever size the source has.
  auto scaled = ScaleTexture(source, kShareWidth, kShareHeight);
  auto withLogo = TextureCombine::TextureOverlay(*scaled, logo, WaterMarkConrner::uperLeft, {10, 10});
  textureWithLogoAndQRCode = TextureCombine::TextureOverlay(*withLogo, QRcode, WaterMarkConrner::lowerRight, {10, 10});
  // The name is stamped when the picture is composed, not when it is saved, so saving it twice
  // writes the same file again.
  textureWithLogoAndQRCodeName = Format0("ScreenshotImage_{0}.png", TimeStamp());
  Show(preview, textureWithLogoAndQRCode);
}

std::string ScreenShotManager::CaptureScreenshotWithLogoAndQRCode(const Texture2D& logo, const Texture2D& QRcode,
                                                                  engine::RawImage* preview) {
  // Nothing is written to disk here; the path comes from a later SaveTextureWithLogoAndQRCode.
  auto shot = CaptureMainCamera();
  ComposeShare(*shot, logo, QRcode, preview);
  return "";
}

std::string ScreenShotManager::CaptureTextureWithLogoAndQRCode(const Texture2D& logo, const Texture2D& QRcode,
                                                               engine::RawImage* preview, const Texture2D& tex) {
  ComposeShare(tex, logo, QRcode, preview);
  return "";
}

std::string ScreenShotManager::SaveTextureWithLogoAndQRCode() {
  if (!textureWithLogoAndQRCode)
    throw std::runtime_error("ScreenShotManager.SaveTextureWithLogoAndQRCode: no share picture has been composed");
  return SavePhoto(textureWithLogoAndQRCode->EncodeToPNG(), textureWithLogoAndQRCodeName);
}

std::string ScreenShotManager::SaveTexture(const Texture2D& tex, const std::function<void(const std::string&)>& saveCallBack) {
  std::string path = SavePhoto(tex.EncodeToPNG(), Format0("ZerAzoImage_{0}.png", TimeStamp()));
  // Called before this method returns, and only after the file is written; if SavePhoto throws,
  // the callback does not run.
  if (saveCallBack) saveCallBack(path);
  return path;
}

std::shared_ptr<Texture2D> ScreenShotManager::ScaleTexture(const Texture2D& source, int targetWidth, int targetHeight) {
  if (targetWidth <= 0 || targetHeight <= 0) throw std::invalid_argument("ScaleTexture: the target size must be positive");
  auto out = std::make_shared<Texture2D>(targetWidth, targetHeight, source.Format());
  const int sw = source.Width(), sh = source.Height();
  const std::vector<engine::Color32> src = source.GetPixels32();
  // Widened to size_t before multiplying, so a large target cannot overflow int.
  std::vector<engine::Color32> dst(static_cast<size_t>(targetWidth) * targetHeight);
  // Texel centres sit at half-pixel positions; samples between them mix the four neighbours,
  // clamped at the edges.
  auto texel = [&](int x, int y) -> const engine::Color32& {
    x = std::clamp(x, 0, sw - 1);
    y = std::clamp(y, 0, sh - 1);
    return src[static_cast<size_t>(y) * sw + x];
  };
  for (int y = 0; y < targetHeight; ++y) {
    // Maps a target row to a source position. Going from 2 rows to 4, y = 2 gives 2 / 4 * 2 - 0.5
    // = 0.5, an even mix of rows 0 and 1, while y = 0 gives -0.5.
    const float fy = static_cast<float>(y) / static_cast<float>(targetHeight) * static_cast<float>(sh) - 0.5f;
    // floor, not a plain cast: -0.5 must become row -1 with weight 0.5, which texel clamps to row
    // 0. A cast would give row 0 and a negative weight.
    const int y0 = static_cast<int>(std::floor(fy));
    const float ty = fy - static_cast<float>(y0);
    for (int x = 0; x < targetWidth; ++x) {
      const float fx = static_cast<float>(x) / static_cast<float>(targetWidth) * static_cast<float>(sw) - 0.5f;
      const int x0 = static_cast<int>(std::floor(fx));
      const float tx = fx - static_cast<float>(x0);
      const auto &a = texel(x0, y0), &b = texel(x0 + 1, y0), &c = texel(x0, y0 + 1), &d = texel(x0 + 1, y0 + 1);
      // Blends along x in both rows, then between the rows. With tx = 0.25 and ty = 0.5, the
      // values 100, 200, 0, 40 give lo = 125 and hi = 10, then 67.5, which lround turns into 68.
      auto mix = [&](uint8_t pa, uint8_t pb, uint8_t pc, uint8_t pd) {
        const float lo = pa + (pb - pa) * tx, hi = pc + (pd - pc) * tx;
        return static_cast<uint8_t>(std::lround(std::clamp(lo + (hi - lo) * ty, 0.0f, 255.0f)));
      };
      dst[static_cast<size_t>(y) * targetWidth + x] = {mix(a.r, b.r, c.r, d.r), mix(a.g, b.g, c.g, d.g),
                                                       mix(a.b, b.b, c.b, d.b), mix(a.a, b.a, c.a, d.a)};
    }
  }
  out->SetPixels32(dst);
  out->Apply();
  return out;
}

std::string ScreenShotManager::GetPhotoPath() {
  const auto& p = Platform::Current();
  // Appended piece by piece: GCC 12 misreads inline sums of string literals at -O2.
  std::string folder;
  // On desktop a data path of /game/Data leads to /game/Data/../Screenshots, which is
  // /game/Screenshots; the ".." stays in the returned text. There is no default case, so a
  // platform added to the enum would get the bare relative folder name.
  switch (p.platform) {
    case engine::RuntimePlatform::Android: folder = "/sdcard/DCIM/"; break;
    case engine::RuntimePlatform::IOS: folder.append(p.persistentDataPath).append("/"); break;
    case engine::RuntimePlatform::Desktop:
    case engine::RuntimePlatform::Editor: folder.append(p.dataPath).append("/../"); break;
  }
  folder.append(kPhotoFolder);
  return folder;
}

std::string ScreenShotManager::SavePhoto(std::span<const uint8_t> bytes, const std::string& fileName) {
  const std::string folder = GetPhotoPath();
  if (Platform::IsIOS() && fs::exists(folder)) {
    // Emptying deletes a whole tree, so it is done only where the app's own storage is certain.
    if (BelowPersistentData(folder))
      fs::remove_all(folder);
    else
      LogSystem::ErrorT("", "{0}", "ScreenShotManager: the photo folder " + folder +
                                       " is not an absolute folder below the persistent data folder; it is not emptied");
  }
  // Has to follow the emptying, which removes the folder itself as well. The save goes ahead even
  // when emptying was refused.
  fs::create_directories(folder);
  const std::string path = folder + "/" + fileName;
  engine::WriteFileAtomically(path, bytes);
  return path;
}

std::string ScreenShotManager::TimeStamp() {
  // Whole seconds since the epoch; the stamp has no finer part, so two pictures named within one
  // second share a stamp and the later file replaces the earlier if the prefix matches.
  const auto utc = static_cast<int64_t>(std::floor(Platform::UtcNow()));
  // Stays 0, which means UTC, when the zone is empty, unknown to ICU or its lookup fails.
  int64_t offset = 0;
  const std::string& zoneName = Platform::Current().timeZone;
  if (!zoneName.empty() && zoneName != "UTC") {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneName)));
    int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    if (zone && *zone != icu::TimeZone::getUnknown()) {
      // ICU counts in milliseconds; false says the given time is UTC, not local wall time.
      zone->getOffset(static_cast<UDate>(utc) * 1000.0, false, raw, dst, status);
      // The standard offset and the daylight saving part add up: 3600000 + 3600000 ms become 7200
      // s.
      if (U_SUCCESS(status)) offset = (static_cast<int64_t>(raw) + dst) / 1000;
    }
  }
  using namespace std::chrono;
  // Shifting the time point by the offset lets the UTC calendar types below produce local fields:
  // 0 with an offset of 3600 ends as 19700101010000.
  const sys_seconds local{seconds{utc + offset}};
  const auto days = floor<std::chrono::days>(local);
  const year_month_day ymd{days};
  const hh_mm_ss hms{local - days};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02u%02u%02d%02d%02d", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()), static_cast<int>(hms.hours().count()),
                static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
  return buf;
}
