// Plays a GIF frame by frame in a raw image. The GIF comes from a URL, a file in the streaming
// assets or bytes in memory; frames advance on scaled game time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/assets/texture.h"
#include "engine/core/scene_object.h"
#include "engine/ui/graphic.h"
#include "visuals/gif/GifAspectRatio.h"
#include "visuals/gif/GifDecoder.h"

class UniGifImage : public engine::Behaviour {
 public:
  enum class State { None = 0, Loading = 1, Ready = 2, Playing = 3, Pause = 4 };

  std::string_view TypeName() const override { return "UniGifImage"; }

  engine::Ref<engine::RawImage> m_rawImage;
  engine::Ref<GifAspectRatio> m_imgAspectCtrl;
  engine::FilterMode m_filterMode = engine::FilterMode::Bilinear;
  engine::TextureWrapMode m_wrapMode = engine::TextureWrapMode::Clamp;
  bool m_loadOnStart = false;
  std::string m_loadOnStartUrl;
  bool m_outputDebugLog = false;

  std::vector<GifFrame> m_gifTextureList;
  float m_delayTime = 0;
  int m_gifTextureIndex = 0;
  int m_nowLoopCount = 0;

  // What decoding may cost; a file over these is refused with its reason in the log.
  GifDecodeLimits m_decodeLimits;
  // The largest download or file read for one GIF.
  int64_t m_maxFileBytes = int64_t{64} << 20;

  State nowState() const { return nowState_; }
  int loopCount() const { return loopCount_; }
  int width() const { return width_; }
  int height() const { return height_; }

  void SetGifFromUrl(const std::string& url, bool autoPlay = true);
  engine::Routine SetGifFromUrlCoroutine(std::string url, bool autoPlay = true);
  void SetGifBytes(std::span<const uint8_t> bytes, bool autoPlay);
  void Play();
  void Pause();
  void Resume();
  void Stop();
  void Clear();

  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void DecodeAndStore(std::span<const uint8_t> bytes, bool autoPlay);
  void Show(int index);
  static double Now();

  State nowState_ = State::None;
  int loopCount_ = 0;
  int width_ = 0;
  int height_ = 0;
};
