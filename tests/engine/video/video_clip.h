// Writes small video files with FFmpeg's encoders, so tests and benchmarks make their own clips.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/platform/platform.h"

namespace videoclip {

// Points the platform's streaming assets at `folder` (made if missing) while it lives, so a test
// that stops early still puts the platform back.
class StreamingAssetsAt {
 public:
  // The initialiser copies the current profile before the body changes it, and the new profile
  // starts from that copy, so its other fields stay as they were.
  explicit StreamingAssetsAt(const std::filesystem::path& folder) : saved_(engine::Platform::Current()) {
    std::filesystem::create_directories(folder);
    engine::PlatformProfile p = saved_;
    p.streamingAssetsPath = folder.string();
    engine::Platform::Set(p);
  }
  // Puts the whole saved profile back, which also undoes a Platform::Set the test made in the
  // meantime.
  ~StreamingAssetsAt() { engine::Platform::Set(saved_); }
  StreamingAssetsAt(const StreamingAssetsAt&) = delete;
  StreamingAssetsAt& operator=(const StreamingAssetsAt&) = delete;

 private:
  engine::PlatformProfile saved_;
};

struct Rgb {
  uint8_t r, g, b;
};

struct ClipSpec {
  int width = 32;
  int height = 16;
  int fps = 10;
  int frames = 6;
  int gop = 4;                  // a key frame every gop frames, so seeks decode from a key frame
  std::string codec = "mpeg4";  // the container comes from the file's extension
  int quality = 2;              // fixed quantiser: 1 best
  // Fills frame i as RGBA rows from the top.
  std::function<void(int i, std::vector<uint8_t>& rgba)> paint;
};

// Frame i painted in colours[i % size].
inline std::function<void(int, std::vector<uint8_t>&)> SolidFrames(std::vector<Rgb> colours) {
  // Captures by value, since the painter is kept in a ClipSpec and outlives this call. colours
  // must not be empty, because the index is taken modulo its size.
  return [colours](int i, std::vector<uint8_t>& rgba) {
    const Rgb c = colours[static_cast<size_t>(i) % colours.size()];
    for (size_t p = 0; p + 3 < rgba.size(); p += 4) {
      rgba[p] = c.r;
      rgba[p + 1] = c.g;
      rgba[p + 2] = c.b;
      rgba[p + 3] = 255;
    }
  };
}

// Throws std::runtime_error naming the step that failed.
inline void WriteClip(const std::string& path, const ClipSpec& spec) {
  // FFmpeg reports failure as a negative number; av_strerror puts it into words for the exception.
  auto check = [](int r, const char* what) {
    if (r < 0) {
      char buf[AV_ERROR_MAX_STRING_SIZE] = {};
      av_strerror(r, buf, sizeof buf);
      throw std::runtime_error(std::string(what) + ": " + buf);
    }
  };
  AVFormatContext* oc = nullptr;
  check(avformat_alloc_output_context2(&oc, nullptr, nullptr, path.c_str()), "output format");
  const AVCodec* enc = avcodec_find_encoder_by_name(spec.codec.c_str());
  if (!enc) throw std::runtime_error("no encoder " + spec.codec);
  AVStream* st = avformat_new_stream(oc, nullptr);
  AVCodecContext* ctx = avcodec_alloc_context3(enc);
  ctx->width = spec.width;
  ctx->height = spec.height;
  // One tick is one frame, so a frame's index serves as its timestamp: at 10 fps, pts 3 is 0.3 s.
  ctx->time_base = {1, spec.fps};
  ctx->framerate = {spec.fps, 1};
  ctx->gop_size = spec.gop;
  // Without B-frames, packets leave the encoder in display order.
  ctx->max_b_frames = 0;
  ctx->pix_fmt = spec.codec == "mjpeg" ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
  ctx->flags |= AV_CODEC_FLAG_QSCALE;
  ctx->global_quality = FF_QP2LAMBDA * spec.quality;
  // Has to be set before the encoder opens, because the codec headers then go to extradata, which
  // avcodec_parameters_from_context copies into the stream.
  if (oc->oformat->flags & AVFMT_GLOBALHEADER) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  check(avcodec_open2(ctx, enc, nullptr), "open encoder");
  check(avcodec_parameters_from_context(st->codecpar, ctx), "stream parameters");
  // This is a request: writing the header may pick another time base, which is why drain rescales.
  st->time_base = ctx->time_base;
  check(avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE), "open file");
  check(avformat_write_header(oc, nullptr), "header");

  AVFrame* frame = av_frame_alloc();
  frame->format = ctx->pix_fmt;
  frame->width = spec.width;
  frame->height = spec.height;
  check(av_frame_get_buffer(frame, 0), "frame buffer");
  SwsContext* sws = sws_getContext(spec.width, spec.height, AV_PIX_FMT_RGBA, spec.width, spec.height, ctx->pix_fmt,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr);
  AVPacket* pkt = av_packet_alloc();
  std::vector<uint8_t> rgba(static_cast<size_t>(spec.width) * spec.height * 4);
  // Takes packets until the encoder answers with something other than 0: it wants another frame
  // or, after the flush, is finished.
  auto drain = [&] {
    while (avcodec_receive_packet(ctx, pkt) == 0) {
      // Set in encoder ticks before the rescale, which converts it too. The last frame's duration
      // counts towards the length of the clip, 0.6 s for six frames at 10 fps.
      pkt->duration = 1;
      av_packet_rescale_ts(pkt, ctx->time_base, st->time_base);
      pkt->stream_index = st->index;
      check(av_interleaved_write_frame(oc, pkt), "write packet");
    }
  };
  for (int i = 0; i < spec.frames; ++i) {
    spec.paint(i, rgba);
    // The encoder may still hold the last frame's buffer; this copies it if so, instead of
    // painting over pixels in use.
    check(av_frame_make_writable(frame), "writable frame");
    const uint8_t* src[1] = {rgba.data()};
    int srcStride[1] = {spec.width * 4};
    sws_scale(sws, src, srcStride, 0, spec.height, frame->data, frame->linesize);
    frame->pts = i;
    frame->quality = ctx->global_quality;
    check(avcodec_send_frame(ctx, frame), "encode");
    drain();
  }
  // A null frame tells the encoder that no more come, and the drain after it fetches what it still
  // holds. The trailer must follow these packets.
  check(avcodec_send_frame(ctx, nullptr), "flush");
  drain();
  check(av_write_trailer(oc), "trailer");
  av_packet_free(&pkt);
  sws_freeContext(sws);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  avio_closep(&oc->pb);
  avformat_free_context(oc);
}

}  // namespace videoclip
