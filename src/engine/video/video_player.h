// Plays a video file of the streaming assets folder into a texture that a raw image or a
// renderer's material shows. The clip is opened on a worker and decoded ahead on threads of its
// own; the frame shown is chosen by the engine's game time (time moves by each frame's delta
// while playing), never by decode speed. Audio tracks are not played.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/texture.h"
#include "engine/core/event.h"
#include "engine/core/scene_object.h"

namespace engine {

class RawImage;
class Renderer;
class VideoReader;

class VideoPlayer : public Behaviour {
 public:
  VideoPlayer();
  ~VideoPlayer() override;
  std::string_view TypeName() const override { return "VideoPlayer"; }

  // Scene settings.
  std::string url;             // a file name inside the streaming assets folder
  bool playOnAwake = true;     // plays when it starts
  bool isLooping = false;
  Ref<RawImage> targetRawImage;          // shows the frames, when set
  Ref<Renderer> targetRenderer;          // its material's texture property shows them, when set
  std::string targetMaterialProperty = "_MainTex";
  int64_t maxFileBytes = 256ll << 20;    // a clip inside a package is read whole: at most this

  // Opens the clip (again, when the url changed). Under a virtual clock it is prepared at the
  // start of the next frame; on the real clock at the start of the first frame after the open.
  void Prepare();
  // Prepares first when needed and plays once prepared; from the start again after the end.
  void Play();
  void Pause();
  // Stops and rewinds: time 0, the first frame shown.
  void Stop();

  bool isPlaying() const { return playing_; }
  bool isPaused() const { return paused_; }
  bool isPrepared() const { return prepared_; }
  // Seconds into the clip. Setting it seeks (prepared clips only; clamped to the clip).
  double time() const { return time_; }
  void SetTime(double seconds);
  // The index of the frame shown, -1 before the clip is prepared.
  int64_t frame() const;
  double length() const;
  int64_t frameCount() const;
  double frameRate() const;
  int width() const;
  int height() const;
  // The texture the frames go to (null until prepared); scripts may show it anywhere.
  std::shared_ptr<Texture2D> texture() const { return texture_; }

  Event<VideoPlayer*> prepareCompleted;
  Event<VideoPlayer*> started;
  // The clip reached its end: it wrapped round when looping, else it stopped on its last frame.
  Event<VideoPlayer*> loopPointReached;
  Event<VideoPlayer*, std::string> errorReceived;

  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  struct Opening;
  void Deliver();
  void Fail(const std::string& why);
  void ShowFrame(bool changed);
  void AttachTargets();
  void DropHook();
  int64_t CurrentFrameCount() const;

  std::shared_ptr<Opening> opening_;
  std::unique_ptr<VideoReader> reader_;
  std::shared_ptr<Texture2D> texture_;
  std::string preparedUrl_;
  int hook_ = 0;
  uint64_t hookEngine_ = 0;  // serial of the engine that holds the hook
  bool prepared_ = false;
  bool playing_ = false;
  bool wantPlay_ = false;  // Play before the clip was prepared
  bool ended_ = false;
  bool paused_ = false;  // by Pause, until Play or Stop
  bool warnedDamage_ = false;
  int64_t heldFrame_ = -1;  // the frame in which play began: time does not move in it
  double time_ = 0;
};

// Registers "VideoPlayer" by type name (fields "url", "playOnAwake", "isLooping",
// "targetRawImage" and "targetRenderer" as {"ref": path}, "targetMaterialProperty") and links
// its Lua bindings. Idempotent.
void RegisterVideoComponents();

}  // namespace engine
