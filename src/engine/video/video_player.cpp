/*
 * Plays a clip by keeping a texture in step with the game clock. Prepare resolves the url and
 * opens the file on a worker; a frame-start hook notices the result and calls Deliver, which
 * installs the reader, fills the texture and fires the events on the frame thread. After that
 * Update moves time_ and takes whichever frame is due, while SetTime seeks and waits. The worker
 * is handed copies and a shared result, so it touches no member of the player.
 */
#include "engine/video/video_player.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>

#include "engine/core/console.h"
#include "engine/core/engine.h"
#include "engine/render/renderer.h"
#include "engine/ui/graphic.h"
#include "engine/platform/streaming_file.h"
#include "engine/video/video_decoder.h"
#include "engine/video/video_reader.h"

namespace engine {

namespace {

constexpr double kEndSlack = 1e-5;

struct OpenResult {
  std::unique_ptr<VideoReader> reader;
  std::string error;
};

// Success shows only as a set reader; failures and standard exceptions become text in error.
// Building the reader here also keeps the first frame's conversion off the frame thread. The byte
// limit applies to package entries, which are loaded whole, not to plain files.
void OpenOnWorker(OpenResult& out, const StreamingFile& file, int64_t maxBytes) {
  try {
    auto decoder = std::make_unique<VideoDecoder>();
    std::string error;
    bool ok = false;
    if (!file.entry.empty()) {
      std::vector<uint8_t> bytes;
      ok = ReadPackageEntry(file.path, file.entry, maxBytes, bytes, error) && decoder->OpenMemory(std::move(bytes), error);
    } else {
      std::error_code ec;
      if (!std::filesystem::is_regular_file(file.path, ec)) error = "no such file " + file.path;
      else ok = decoder->OpenFile(file.path, error);
    }
    if (ok) out.reader = std::make_unique<VideoReader>(std::move(decoder));
    else out.error = error;
  } catch (const std::exception& e) {
    out.error = e.what();
  }
}

}  // namespace

// An open under way. The worker holds only the result, so the future is never destroyed on the
// worker's own thread.
struct VideoPlayer::Opening {
  std::string url;
  std::shared_ptr<OpenResult> result = std::make_shared<OpenResult>();
  // Comes from std::async, so destroying it waits for the worker. It stays invalid when the clip
  // was opened in place.
  std::future<void> work;
  int64_t dueFrame = 0;
};

VideoPlayer::VideoPlayer() = default;

VideoPlayer::~VideoPlayer() { DropHook(); }

int64_t VideoPlayer::CurrentFrameCount() const {
  Engine* e = Engine::Current();
  return e ? e->time().frameCount : 0;
}

void VideoPlayer::Prepare() {
  if (opening_ && opening_->url == url) return;
  if (prepared_ && preparedUrl_ == url) return;
  // A new clip replaces the old one; an open of another url is waited for and dropped.
  DropHook();
  opening_.reset();
  reader_.reset();
  // wantPlay_ is not cleared here: Play sets it just before calling Prepare, and Deliver reads it.
  prepared_ = playing_ = ended_ = paused_ = warnedDamage_ = false;
  time_ = 0;
  if (url.empty()) return Fail("no url is set");
  if (url.find("://") != std::string::npos) return Fail("only files of the streaming assets folder play");
  StreamingFile file = ResolveStreamingFile(url);
  if (!file.error.empty()) return Fail(file.error);

  auto op = std::make_shared<Opening>();
  op->url = url;
  opening_ = op;
  Engine* e = Engine::Current();
  // With no engine there is no frame hook to wait for, so the clip is opened and delivered before
  // Prepare returns.
  if (!e) {
    OpenOnWorker(*op->result, file, maxFileBytes);
    return Deliver();
  }
  op->dueFrame = e->time().frameCount + 1;
  op->work = std::async(std::launch::async, [result = op->result, file, max = maxFileBytes] {
    OpenOnWorker(*result, file, max);
  });
  hookEngine_ = e->serial();
  hook_ = e->AddHook(Phase::FrameStart, [self = Ref<VideoPlayer>(this), op] {
    VideoPlayer* p = self.get();
    // A hook left from a replaced open no longer matches opening_ and does nothing.
    if (!p || p->opening_ != op) return;
    // Under a virtual clock the delivery frame must not depend on disk speed: an open asked for in
    // frame 10 is delivered at the start of frame 11, waiting if need be. Otherwise the worker is
    // only polled.
    if (DeterministicResults()) {
      if (p->CurrentFrameCount() < op->dueFrame) return;
      op->work.wait();
    } else if (op->work.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      return;
    }
    p->Deliver();
  });
}

void VideoPlayer::DropHook() {
  if (!hook_) return;
  Engine* e = Engine::Current();
  // A hook id means something only to the engine that issued it; if the serial differs, the id is
  // just forgotten.
  if (e && e->serial() == hookEngine_) e->RemoveHook(hook_);
  hook_ = 0;
}

void VideoPlayer::Deliver() {
  // The local pointer keeps the result alive while opening_ is emptied and the hook, which shares
  // it, is removed.
  std::shared_ptr<Opening> op = std::move(opening_);
  DropHook();
  if (op->work.valid()) op->work.get();
  if (!op->result->reader) return Fail(op->result->error);
  reader_ = std::move(op->result->reader);
  preparedUrl_ = op->url;
  const VideoInfo& info = reader_->info();
  // A texture of the right size is kept, so whatever already shows it goes on working with the new
  // clip.
  if (!texture_ || texture_->Width() != info.width || texture_->Height() != info.height)
    texture_ = std::make_shared<Texture2D>(info.width, info.height, TextureFormat::RGBA32, url);
  time_ = 0;
  ShowFrame(true);
  AttachTargets();
  prepared_ = true;
  prepareCompleted.Invoke(this);
  // Checked again because a prepareCompleted handler may have paused, stopped, reopened or
  // destroyed the player.
  if (wantPlay_ && prepared_ && !IsDestroyed()) {
    wantPlay_ = false;
    playing_ = true;
    heldFrame_ = CurrentFrameCount();
    started.Invoke(this);
  }
}

void VideoPlayer::Fail(const std::string& why) {
  wantPlay_ = playing_ = false;
  const std::string owner = sceneObject() ? sceneObject()->Name() : std::string("?");
  const std::string message = "VideoPlayer on '" + owner + "': cannot play '" + url + "': " + why;
  Console::Error(message);
  errorReceived.Invoke(this, message);
}

void VideoPlayer::ShowFrame(bool changed) {
  // The texture takes the frame's buffer and hands its old one back to be decoded into: no copy
  // of the frame. Unchanged, the texture holds the frame already.
  if (changed) {
    // TakeFrame leaves the reader's current frame empty, so pass true only for a frame not yet
    // taken: after construction or an AdvanceTo that returned true.
    std::vector<uint8_t> pixels = reader_->TakeFrame();
    texture_->SwapRawData(pixels);
    reader_->Recycle(std::move(pixels));
  }
  texture_->Apply();
}

void VideoPlayer::AttachTargets() {
  if (RawImage* image = targetRawImage.get()) image->SetTexture(texture_);
  if (Renderer* renderer = targetRenderer.get()) {
    if (auto material = renderer->sharedMaterial()) material->SetTexture(targetMaterialProperty, texture_);
    else Console::Warning("VideoPlayer on '" + sceneObject()->Name() + "': the target renderer has no material");
  }
}

void VideoPlayer::Play() {
  paused_ = false;
  if (!prepared_ || preparedUrl_ != url) {
    // Must be set before Prepare, which may deliver at once. If this url is already opening,
    // Prepare returns early and the flag alone starts play later.
    wantPlay_ = true;
    Prepare();
    return;
  }
  if (playing_) return;
  if (ended_) SetTime(0);
  playing_ = true;
  heldFrame_ = CurrentFrameCount();
  started.Invoke(this);
}

void VideoPlayer::Pause() {
  paused_ = prepared_ || opening_;
  wantPlay_ = false;
  playing_ = false;
}

void VideoPlayer::Stop() {
  paused_ = false;
  wantPlay_ = false;
  playing_ = false;
  if (prepared_) SetTime(0);
}

void VideoPlayer::SetTime(double seconds) {
  if (!prepared_) return;
  const double len = length();
  if (!(seconds >= 0)) seconds = 0;  // NaN too
  if (len > 0 && seconds > len) seconds = len;
  // A seek is asked for at once: it waits for the frame at the new time.
  reader_->Seek(seconds);
  const bool changed = reader_->AdvanceTo(seconds, true);
  // Read after the waiting AdvanceTo, since the decoding thread records a seek error only once it
  // has tried the seek.
  const std::string error = reader_->TakeError();
  if (!error.empty()) Console::Warning("VideoPlayer on '" + sceneObject()->Name() + "': '" + url + "': " + error);
  ShowFrame(changed);
  time_ = seconds;
  ended_ = false;
}

void VideoPlayer::Start() {
  if (playOnAwake) Play();
}

void VideoPlayer::Update() {
  if (!prepared_ || !playing_) return;
  Engine* e = Engine::Current();
  if (!e) return;
  if (e->time().frameCount > heldFrame_) time_ += e->time().deltaTime;

  const double len = length();
  const double step = frameRate() > 0 ? 1.0 / frameRate() : 0;
  bool end = len > 0 && time_ + kEndSlack >= len;
  double span = len;
  if (!end) {
    // Under a virtual clock the frame waits for the decoder, so every machine shows the same.
    if (reader_->AdvanceTo(time_, DeterministicResults())) ShowFrame(true);
    // Data that ends before the stated length (a cut file) ends the clip where it ends.
    span = reader_->currentTime() + step;
    end = reader_->atEnd() && time_ + kEndSlack >= span;
  }
  if (reader_->damagedPackets() > 0 && !warnedDamage_) {
    warnedDamage_ = true;
    Console::Warning("VideoPlayer on '" + sceneObject()->Name() + "': '" + url + "' holds damaged frames; they are skipped");
  }
  if (!end) return;

  if (isLooping && span > 0) {
    // The overshoot carries into the next round: with a span of 4, time 4.05 restarts at 0.05. A
    // time within the slack below 4 would stay there and end again, so it becomes 0.
    double t = std::fmod(time_, span);
    if (t + kEndSlack >= span) t = 0;
    SetTime(t);
  } else {
    // Waits, so that the last frame is shown even when decoding lags behind.
    if (reader_->AdvanceTo(span, true)) ShowFrame(true);
    time_ = span;
    playing_ = false;
    ended_ = true;
  }
  loopPointReached.Invoke(this);
}

void VideoPlayer::OnDestroy() {
  DropHook();
  opening_.reset();
  wantPlay_ = playing_ = false;
}

int64_t VideoPlayer::frame() const { return prepared_ ? reader_->currentIndex() : -1; }
double VideoPlayer::length() const { return reader_ ? reader_->info().length : 0; }
int64_t VideoPlayer::frameCount() const { return reader_ ? reader_->info().frameCount : 0; }
double VideoPlayer::frameRate() const { return reader_ ? reader_->info().frameRate : 0; }
int VideoPlayer::width() const { return reader_ ? reader_->info().width : 0; }
int VideoPlayer::height() const { return reader_ ? reader_->info().height : 0; }

}  // namespace engine
