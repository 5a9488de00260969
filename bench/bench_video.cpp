// Video playback: 10 s of 1280x720 MPEG-4 at 30 fps, made at start-up, played by a VideoPlayer
// on the virtual clock (one engine frame per video frame; each frame decoded on the player's
// reader thread, converted to RGBA on its converter thread, then handed to its texture without a
// copy and applied on the frame thread), beside a plain libavcodec decode and sws_scale loop over
// the same file with the same 2 decoder threads. Frames per second (wall time) are reported, and
// as a multiple of the clip's 30.
//
// Like with like: the peer converts to the same RGBA with the same filter and writes the rows
// bottom-up as textures keep them (a negative stride, as the player does). Where the two differ:
// - The peer converts on the thread that feeds the decoder, so while it converts one decoder
//   thread waits for the next packet; the player converts on a thread of its own and keeps both
//   decoder threads busy. That one more thread is most of why the player comes out ahead.
// - The peer keeps no frames ahead: it writes every frame into one buffer that stays in cache,
//   while the player's buffers rotate through its queue and are cold when written backwards
//   (measured at some 10-20 % of the player's time). Nor does it hand frames to another thread
//   or to a texture.
// "video_720p_10s_top_down/peer" is the same loop writing rows top-down, for reference: less than
// a player of bottom-up textures must do. The CPU column of "ours" is the frame thread's alone:
// what a game pays per video frame.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/engine/video/video_clip.h"
#include "bench_support.h"
#include "engine/core/engine.h"
#include "engine/platform/platform.h"
#include "engine/video/video_player.h"

namespace {

constexpr int kW = 1280, kH = 720, kFps = 30, kFrames = 300;

struct Clip {
  bench::ScratchDir dir{"pethost-bench-video"};
  std::string file;
  Clip() {
    file = (dir.dir / "clip.mp4").string();
    videoclip::ClipSpec spec;
    spec.width = kW;
    spec.height = kH;
    spec.fps = kFps;
    spec.frames = kFrames;
    spec.gop = 30;
    spec.quality = 4;
    // A moving gradient with a sliding block: real motion for the encoder, not flat colour.
    spec.paint = [](int f, std::vector<uint8_t>& rgba) {
      for (int y = 0; y < kH; ++y) {
        uint8_t* row = rgba.data() + static_cast<size_t>(y) * kW * 4;
        for (int x = 0; x < kW; ++x) {
          const bool block = ((x + f * 8) / 160 + y / 120) % 2 == 0;
          row[x * 4] = static_cast<uint8_t>(x / 5 + f);
          row[x * 4 + 1] = static_cast<uint8_t>(y / 3 + f * 2);
          row[x * 4 + 2] = block ? 220 : static_cast<uint8_t>((x + y) / 8);
          row[x * 4 + 3] = 255;
        }
      }
    };
    videoclip::WriteClip(file, spec);
  }
};

const Clip& TheClip() {
  static Clip clip;
  return clip;
}

void Report(benchmark::State& state, int64_t frames) {
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["x_clip_rate"] =
      benchmark::Counter(static_cast<double>(frames) / kFps, benchmark::Counter::kIsRate);
}

void BM_Ours(benchmark::State& state) {
  const Clip& clip = TheClip();
  engine::PlatformProfile p = engine::Platform::Current();
  p.streamingAssetsPath = clip.dir.dir.string();
  engine::Platform::Set(p);
  int64_t frames = 0;
  for (auto _ : state) {
    engine::Engine eng{std::make_shared<engine::VirtualClock>()};
    auto o = engine::SceneObject::Create("Screen");
    auto* v = o->AddComponent<engine::VideoPlayer>();
    v->url = "clip.mp4";
    eng.Step(1.0 / kFps);  // starts, opens
    eng.Step(1.0 / kFps);  // prepared, frame 0
    while (v->isPlaying()) eng.Step(1.0 / kFps);
    // One engine frame per video frame: every frame was decoded, converted and applied.
    if (!v->isPrepared() || v->frame() != kFrames - 1) state.SkipWithError("the clip did not play through");
    frames += v->frame() + 1;
    engine::DestroyImmediate(o.get());
  }
  Report(state, frames);
}
BENCHMARK(BM_Ours)->Name("video_720p_10s/ours")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// What any player of this file must do at least: demux, decode, convert to RGBA rows in the
// order asked for.
int64_t PeerLoop(benchmark::State& state, bool bottomUp) {
  const Clip& clip = TheClip();
  int64_t frames = 0;
  std::vector<uint8_t> rgba(static_cast<size_t>(kW) * kH * 4);
  uint8_t* dst[4] = {bottomUp ? rgba.data() + static_cast<size_t>(kH - 1) * kW * 4 : rgba.data(), nullptr, nullptr, nullptr};
  int stride[4] = {bottomUp ? -kW * 4 : kW * 4, 0, 0, 0};
  for (auto _ : state) {
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, clip.file.c_str(), nullptr, nullptr) < 0 || avformat_find_stream_info(fmt, nullptr) < 0) {
      state.SkipWithError("open");
      break;
    }
    const AVCodec* dec = nullptr;
    const int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &dec, 0);
    AVCodecContext* ctx = avcodec_alloc_context3(dec);
    avcodec_parameters_to_context(ctx, fmt->streams[stream]->codecpar);
    ctx->thread_count = 2;
    avcodec_open2(ctx, dec, nullptr);
    SwsContext* sws = nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto receive = [&] {
      while (avcodec_receive_frame(ctx, frame) == 0) {
        sws = sws_getCachedContext(sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), kW, kH,
                                   AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
        benchmark::DoNotOptimize(rgba.data());
        ++frames;
      }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
      if (pkt->stream_index == stream) avcodec_send_packet(ctx, pkt);
      av_packet_unref(pkt);
      receive();
    }
    avcodec_send_packet(ctx, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    sws_freeContext(sws);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
  }
  return frames;
}

void BM_Peer(benchmark::State& state) { Report(state, PeerLoop(state, true)); }
BENCHMARK(BM_Peer)->Name("video_720p_10s/peer")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PeerTopDown(benchmark::State& state) { Report(state, PeerLoop(state, false)); }
BENCHMARK(BM_PeerTopDown)->Name("video_720p_10s_top_down/peer")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  av_log_set_level(AV_LOG_QUIET);
  benchmark::Initialize(&argc, argv);
  TheClip();  // encoding is not timed
  bench::PeerRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
