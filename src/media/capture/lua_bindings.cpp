// Lua registration of ScreenShotManager, UICapture and CaptureCamera.
#include <optional>

#include "engine/lua/registry.h"
#include "engine/render/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "media/capture/CaptureCamera.h"
#include "media/capture/ScreenShotManager.h"
#include "media/capture/UICapture.h"

namespace {

using engine::lua::ArgError;
using RectF = engine::RectTransform::RectF;

// Scripts pass the RectTransform rectangle type, while the capture methods take engine::Rect.
engine::Rect ToRect(const RectF& r) { return {r.x, r.y, r.width, r.height}; }

// Turns nil into an argument error before the reference is formed. arg is the position reported to
// the script: methods count the object itself as 1, so their first real argument is 2, while
// static functions start at 1.
const engine::Texture2D& Need(engine::Texture2D* t, int arg, const char* what) {
  if (!t) throw ArgError{arg, std::string(what) + " expected, got nil"};
  return *t;
}

}  // namespace

LUA_BINDINGS(Capture) {
  // The rect getter builds a new RectF, so a script that changes the result must assign it back.
  // The composed picture and its name have getters only: scripts can read them, but only composing
  // replaces them.
  r.Class<ScreenShotManager>("ScreenShotManager")
      .Base<LuaFramework::Manager>()
      .Property("rect", [](const ScreenShotManager& m) { return RectF{m.rect.x, m.rect.y, m.rect.width, m.rect.height}; },
                [](ScreenShotManager& m, const RectF& v) { m.rect = ToRect(v); })
      .Property("textureWithLogoAndQRCode", [](const ScreenShotManager& m) { return m.textureWithLogoAndQRCode; })
      .Property("textureWithLogoAndQRCodeName", [](const ScreenShotManager& m) { return m.textureWithLogoAndQRCodeName; })
      .Method("CaptureScreenshot", [](ScreenShotManager& m, std::optional<std::string> name, engine::RawImage* preview) {
        // A nil name takes the same path as an empty one, and CaptureScreenshot then makes up a
        // stamped name. preview may be nil too, since Show skips it.
        return m.CaptureScreenshot(name.value_or(""), preview);
      }, {"name", "preview"})
      .Method("CaptureCamera", [](ScreenShotManager& m, engine::Camera* camera, const RectF& rect) {
        if (!camera) throw ArgError{2, "Camera expected, got nil"};
        return m.CaptureCamera(*camera, ToRect(rect));
      }, {"camera", "rect"})
      .Method("CaptureScreenshotWithLogoAndQRCode",
              [](ScreenShotManager& m, engine::Texture2D* logo, engine::Texture2D* qr, engine::RawImage* preview) {
                // Only the textures are required; preview is passed on unchecked because it is
                // optional.
                return m.CaptureScreenshotWithLogoAndQRCode(Need(logo, 2, "Texture2D"), Need(qr, 3, "Texture2D"), preview);
              }, {"logo", "QRcode", "preview"})
      .Method("CaptureTextureWithLogoAndQRCode",
              [](ScreenShotManager& m, engine::Texture2D* logo, engine::Texture2D* qr, engine::RawImage* preview,
                 engine::Texture2D* tex) {
                // tex is argument 5, after the object, logo, QRcode and preview. Keep these
                // numbers in step with the parameter order, or errors will point at the wrong
                // argument.
                return m.CaptureTextureWithLogoAndQRCode(Need(logo, 2, "Texture2D"), Need(qr, 3, "Texture2D"), preview,
                                                         Need(tex, 5, "Texture2D"));
              }, {"logo", "QRcode", "preview", "tex"})
      .Method("SaveTextureWithLogoAndQRCode", &ScreenShotManager::SaveTextureWithLogoAndQRCode)
      .Method("SaveTexture", [](ScreenShotManager& m, engine::Texture2D* tex, std::function<void(const std::string&)> cb) {
        // cb may be an empty function; SaveTexture tests it before calling.
        return m.SaveTexture(Need(tex, 2, "Texture2D"), cb);
      }, {"tex", "saveCallBack"})
      .Static("ScaleTexture", [](engine::Texture2D* source, int w, int h) {
        // Static, so source is argument 1. A width or height of 0 or less gets past this check and
        // throws inside ScaleTexture.
        return ScreenShotManager::ScaleTexture(Need(source, 1, "Texture2D"), w, h);
      }, {"source", "targetWidth", "targetHeight"})
      .Static("GetPhotoPath", &ScreenShotManager::GetPhotoPath);

  // A script asks for a picture by setting capture and receives it in tex, which it can only read.
  // CallBack takes a function but reads back as a boolean that tells whether one is set.
  r.Class<UICapture>("UICapture")
      .Base<engine::Behaviour>()
      .Field("capture", &UICapture::capture)
      .Field("cam", &UICapture::cam)
      .Field("canvas", &UICapture::canvas)
      .Field("range", &UICapture::range)
      .Field("img", &UICapture::img)
      .Property("tex", [](const UICapture& c) { return c.tex; })
      .Property("CallBack", [](const UICapture& c) { return static_cast<bool>(c.CallBack); },
                [](UICapture& c, std::function<void()> f) { c.CallBack = std::move(f); });

  r.Class<CaptureCamera>("CaptureCamera")
      .Base<engine::Behaviour>()
      .Field("index", &CaptureCamera::index)
      .Method("CaptureCameraCat", [](CaptureCamera& c, engine::Camera* camera, const RectF& rect) {
        // Checked here because CaptureCameraCat takes the camera by reference and cannot receive
        // nil.
        if (!camera) throw ArgError{2, "Camera expected, got nil"};
        return c.CaptureCameraCat(*camera, ToRect(rect));
      }, {"camera", "rect"});
}

// Referenced by the registration so the classes above are linked.
void LinkCaptureLuaBindings() { (void)&LuaBind_Capture; }
