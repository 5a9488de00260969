// Pictures of the game for sharing: screenshots of the main camera, renders of any camera, share
// pictures with the logo and a QR code, and the photo folder they are saved into.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "engine/assets/texture.h"
#include "engine/core/rect.h"
#include "shell/Base.h"

namespace engine {
class Camera;
class RawImage;
class RenderTexture;
}  // namespace engine

class ScreenShotManager final : public LuaFramework::Manager {
 public:
  std::string_view TypeName() const override { return "ScreenShotManager"; }

  // Screen pixels; its size becomes the screen's before each screenshot.
  engine::Rect rect{0, 0, 100, 100};
  std::shared_ptr<engine::RenderTexture> _renderTexture;
  std::shared_ptr<engine::Texture2D> textureWithLogoAndQRCode;
  std::string textureWithLogoAndQRCodeName;

  // What the main camera sees, saved as PNG into the photo folder ("Screenshot_<stamp>.png"
  // without a name); returns the saved path. Throws without a renderer or a main camera.
  std::string CaptureScreenshot(const std::string& name, engine::RawImage* preview);
  // `camera` rendered at screen size, `rect` of it read into a new RGB texture; nothing saved.
  std::shared_ptr<engine::Texture2D> CaptureCamera(engine::Camera& camera, const engine::Rect& rect);
  // Share pictures: the main camera's view (or `tex`) stretched to 1920 × 1080 with the logo in the
  // upper-left and the QR code in the lower-right corner, kept until SaveTextureWithLogoAndQRCode.
  std::string CaptureScreenshotWithLogoAndQRCode(const engine::Texture2D& logo, const engine::Texture2D& QRcode,
                                                 engine::RawImage* preview);
  std::string CaptureTextureWithLogoAndQRCode(const engine::Texture2D& logo, const engine::Texture2D& QRcode,
                                              engine::RawImage* preview, const engine::Texture2D& tex);
  // Throws when no share picture has been composed.
  std::string SaveTextureWithLogoAndQRCode();
  // Saves `tex` as "ZerAzoImage_<stamp>.png"; the callback (if any) gets the path too.
  std::string SaveTexture(const engine::Texture2D& tex, const std::function<void(const std::string&)>& saveCallBack);

  // Bilinear stretch into a new texture of the source's format; the aspect ratio is not kept.
  static std::shared_ptr<engine::Texture2D> ScaleTexture(const engine::Texture2D& source, int targetWidth, int targetHeight);

  // The photo folder of the running platform.
  static std::string GetPhotoPath();
  // Writes `bytes` to <photo folder>/fileName whole or not at all (replacing a file of that name)
  // and returns the path. On iOS the folder is emptied first, so only the newest picture stays.
  static std::string SavePhoto(std::span<const uint8_t> bytes, const std::string& fileName);
  // Local time of the device as "yyyyMMddHHmmss".
  static std::string TimeStamp();

 private:
  // The main camera at screen size into `rect`, as a new screen-sized RGB texture.
  std::shared_ptr<engine::Texture2D> CaptureMainCamera();
  void ComposeShare(const engine::Texture2D& source, const engine::Texture2D& logo, const engine::Texture2D& QRcode,
                    engine::RawImage* preview);
};

namespace capture {

// Renders `camera` into a new target of targetW × targetH and reads `source` of it into a new
// texture of the given format at (0, 0). The camera's and the active target are restored, also
// when something throws. Throws std::runtime_error when no renderer runs.
std::shared_ptr<engine::Texture2D> RenderAndRead(engine::Camera& camera, int targetW, int targetH,
                                                 const engine::Rect& source, int texW, int texH,
                                                 engine::TextureFormat format,
                                                 std::shared_ptr<engine::RenderTexture>* keep = nullptr);

}  // namespace capture
