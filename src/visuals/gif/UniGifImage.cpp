/*
 * Loads a GIF from the web, a file or memory, decodes it to textures and steps through them in a
 * raw image. Both ways of loading end in Clear followed by DecodeAndStore, which moves the state
 * from Loading to Ready and may call Play. While Playing, Update swaps the texture once the engine
 * clock reaches m_delayTime. The component destroys its frame textures itself, in Clear.
 */
#include "visuals/gif/UniGifImage.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "engine/core/console.h"
#include "engine/core/engine.h"
#include "engine/net/WebRequest.h"
#include "engine/platform/platform.h"
#include "engine/platform/streaming_file.h"

namespace fs = std::filesystem;

namespace {

// Reads a whole file of at most maxBytes; the reason on failure.
bool ReadFile(const std::string& path, int64_t maxBytes, std::vector<uint8_t>& out, std::string& error) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  if (ec || !fs::is_regular_file(path, ec)) {
    error = "cannot open " + path;
    return false;
  }
  // Checked before the buffer is sized, so an oversized file costs no memory.
  if (static_cast<int64_t>(size) > maxBytes) {
    error = path + " is larger than " + std::to_string(maxBytes) + " bytes";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  out.resize(static_cast<size_t>(size));
  if (!in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()))) {
    error = "cannot read " + path;
    return false;
  }
  return true;
}

}  // namespace

double UniGifImage::Now() {
  engine::Engine* e = engine::Engine::Current();
  return e ? e->time().time : 0.0;
}

void UniGifImage::Start() {
  if (!m_rawImage) m_rawImage = engine::Ref<engine::RawImage>(GetComponent<engine::RawImage>());
  if (m_loadOnStart) SetGifFromUrl(m_loadOnStartUrl, true);
}

void UniGifImage::OnDestroy() { Clear(); }

void UniGifImage::SetGifFromUrl(const std::string& url, bool autoPlay) {
  StartRoutine(SetGifFromUrlCoroutine(url, autoPlay));
}

// Takes url by value because the routine outlives the call that starts it; a reference could
// dangle after the first co_await.
engine::Routine UniGifImage::SetGifFromUrlCoroutine(std::string url, bool autoPlay) {
  if (url.empty()) {
    engine::Console::Error("URL is nothing.");
    co_return;
  }
  if (nowState_ == State::Loading) {
    engine::Console::Warning("Already loading.");
    co_return;
  }
  nowState_ = State::Loading;

  std::vector<uint8_t> bytes;
  std::string error;
  if (url.rfind("http", 0) == 0) {
    auto request = engine::WebRequest::Get(url);
    request->SetMaxBodyBytes(m_maxFileBytes);
    request->Send();
    engine::Until done([&request] { return request->IsDone(); });
    // The state is Loading during the wait, so a second load is turned away and Update leaves the
    // previous picture standing.
    co_await done;
    if (request->IsNetworkError()) error = request->Error();
    else if (request->ResponseCode() >= 400) error = "HTTP " + std::to_string(request->ResponseCode()) + " from " + url;
    else bytes = request->TakeBody();
  } else {
    engine::StreamingFile source = engine::ResolveStreamingFile(url);
    if (!source.error.empty()) error = source.error;
    else if (!source.entry.empty()) engine::ReadPackageEntry(source.path, source.entry, m_maxFileBytes, bytes, error);
    else ReadFile(source.path, m_maxFileBytes, bytes, error);
  }
  if (!error.empty()) {
    engine::Console::Error("File load error.\n" + error);
    nowState_ = State::None;
    co_return;
  }
  Clear();
  // Clear has just set the state to None.
  nowState_ = State::Loading;
  DecodeAndStore(bytes, autoPlay);
}

void UniGifImage::SetGifBytes(std::span<const uint8_t> bytes, bool autoPlay) {
  // The bytes may belong to an asset that Clear() does not touch, so no copy is needed.
  Clear();
  nowState_ = State::Loading;
  DecodeAndStore(bytes, autoPlay);
}

void UniGifImage::DecodeAndStore(std::span<const uint8_t> bytes, bool autoPlay) {
  GifDecodeResult result = GifDecoder::Decode(bytes, m_filterMode, m_wrapMode, m_outputDebugLog, m_decodeLimits);
  // Tests the frames and not the error, so a file that broke off after some complete frames still
  // plays.
  if (result.frames.empty()) {
    engine::Console::Error("Gif texture get error.");
    nowState_ = State::None;
    return;
  }
  m_gifTextureList = std::move(result.frames);
  loopCount_ = result.loopCount;
  width_ = result.width;
  height_ = result.height;
  nowState_ = State::Ready;
  if (m_imgAspectCtrl) m_imgAspectCtrl->FixAspectRatio(width_, height_);
  if (autoPlay) Play();
}

// Callers guarantee a valid raw image and an index within the list.
void UniGifImage::Show(int index) {
  m_rawImage->SetTexture(m_gifTextureList[static_cast<size_t>(index)].m_texture2d);
}

// Starts from the first frame and only from Ready; a paused GIF goes on through Resume.
void UniGifImage::Play() {
  if (nowState_ != State::Ready) {
    engine::Console::Warning("State is not READY.");
    return;
  }
  if (!m_rawImage || m_gifTextureList.empty()) {
    engine::Console::Error("Raw Image or GIF Texture is nothing.");
    return;
  }
  nowState_ = State::Playing;
  Show(0);
  m_rawImage->color = engine::Color{1, 1, 1, 1};
  m_rawImage->SetVerticesDirty();
  // An absolute time on the engine clock: started at 12.0 with a delay of 0.1, the first frame
  // stays until 12.1.
  m_delayTime = static_cast<float>(Now() + m_gifTextureList[0].m_delaySec);
  m_gifTextureIndex = 0;
  m_nowLoopCount = 0;
}

// Advances at most one frame per call, and the next deadline counts from now, so a slow update
// delays the animation and skips no frames.
void UniGifImage::Update() {
  if (nowState_ != State::Playing || !m_rawImage || m_gifTextureList.empty()) return;
  const double now = Now();
  if (static_cast<float>(now) < m_delayTime) return;
  ++m_gifTextureIndex;
  if (m_gifTextureIndex >= static_cast<int>(m_gifTextureList.size())) {
    m_gifTextureIndex = 0;
    // A count of 0 loops forever. With 3, the third wrap calls Stop and returns before Show, which
    // leaves the last frame on screen although the index is 0 again.
    if (loopCount_ > 0) {
      ++m_nowLoopCount;
      if (m_nowLoopCount >= loopCount_) {
        Stop();
        return;
      }
    }
  }
  Show(m_gifTextureIndex);
  m_delayTime = static_cast<float>(now + m_gifTextureList[static_cast<size_t>(m_gifTextureIndex)].m_delaySec);
}

void UniGifImage::Pause() {
  if (nowState_ != State::Playing) {
    engine::Console::Warning("State is not Playing.");
    return;
  }
  nowState_ = State::Pause;
}

void UniGifImage::Resume() {
  if (nowState_ != State::Pause) {
    engine::Console::Warning("State is not Pause.");
    return;
  }
  nowState_ = State::Playing;
}

// Keeps the textures and the current picture, so Play can start over without loading.
void UniGifImage::Stop() {
  if (nowState_ != State::Playing && nowState_ != State::Pause) {
    engine::Console::Warning("State is not Playing and Pause.");
    return;
  }
  nowState_ = State::Ready;
}

// The image lets go of its texture first, so it does not keep pointing at one destroyed below.
void UniGifImage::Clear() {
  if (m_rawImage) m_rawImage->SetTexture(nullptr);
  for (auto& f : m_gifTextureList)
    if (f.m_texture2d) engine::DestroyImmediate(f.m_texture2d.get());
  m_gifTextureList.clear();
  nowState_ = State::None;
}
