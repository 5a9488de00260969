/*
 * Takes pictures in two ways: a key press starts a routine that saves the whole drawn frame as
 * PNG, while CaptureCameraCat renders one camera, writes a JPG before returning and hands back the
 * texture. Both number their files from the shared index.
 */
#include "media/capture/CaptureCamera.h"

#include <exception>
#include <string>

#include "engine/core/input.h"
#include "engine/platform/platform.h"
#include "engine/render/camera.h"
#include "engine/render/image_file.h"
#include "engine/render/render_system.h"
#include "media/capture/ScreenShotManager.h"
#include "util/log/LogSystem.h"

using com::Log::plugin::log::LogSystem;

void CaptureCamera::Update() {
  if (!engine::Input::GetKeyDown(static_cast<engine::KeyCode>('l'))) return;
  const std::string& dataPath = engine::Platform::Current().dataPath;
  StartRoutine(SaveFrameAtEndOfFrame(dataPath + "/fileName0" + std::to_string(index) + ".png"));
  ++index;
  LogSystem::InfoT("", "{0}", "您按下了W键" + dataPath);
}

// The path is taken by value because the routine outlives the Update call that started it; a
// reference to that call's temporary string would dangle after the wait.
engine::Routine CaptureCamera::SaveFrameAtEndOfFrame(std::string path) {
  // The whole frame, once it has been drawn.
  co_await engine::EndOfFrame();
  engine::RenderSystem* rs = engine::RenderSystem::Current();
  if (!rs) co_return;
  try {
    rs->SaveFramePng(path);
  } catch (const std::exception& e) {
    LogSystem::ErrorT("", "{0}", std::string(e.what()));
  }
}

std::shared_ptr<engine::Texture2D> CaptureCamera::CaptureCameraCat(engine::Camera& camera, const engine::Rect& rect) {
  const int w = static_cast<int>(rect.width), h = static_cast<int>(rect.height);
  auto tex = capture::RenderAndRead(camera, w, h, rect, w, h, engine::TextureFormat::RGBA32);
  // Raised before the name is built, whereas Update raises it afterwards: from an index of 4 this
  // picture gets number 5, while Update would use 4.
  ++index;
  const std::string path = engine::Platform::Current().dataPath + "Screenshot" + std::to_string(index) + ".jpg";
  engine::WriteFileAtomically(path, tex->EncodeToJPG());
  LogSystem::InfoT("", "截屏了一张照片: {0}", path);
  return tex;
}
