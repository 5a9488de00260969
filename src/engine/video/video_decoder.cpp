/*
 * Plays a single video track forward through FFmpeg. Opening, from a path or from bytes in memory,
 * picks the track, sets up its decoder and decodes the first frame, and has to succeed before
 * frames can be asked for. DecodeOne then feeds packets and pulls frames; AdvanceTo and Next move
 * them from a pending slot to the current one, and Seek empties both slots. The current frame is
 * converted to RGBA here or shared by reference for another converter.
 */
#include "engine/video/video_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace engine {

namespace {

// A frame counts as due this little before its time stamp, so clock sums that land a hair below
// k / rate still show frame k.
constexpr double kDueSlack = 1e-5;

// At this limit one RGBA frame takes 4096 × 4096 × 4 bytes, which is 64 MiB.
constexpr int kMaxSide = 4096;

// The demuxers a clip may use (names as the library spells them).
constexpr const char* kContainers = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,mpeg,mpegts,ogg,ivf,m4v,h264,hevc";

std::string AvError(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

// FFmpeg prints to stderr by default; the player reports its own errors, one line each.
void QuietLibraryLog() {
  // The log level is global to the process, so this silences FFmpeg for its other users too.
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// The AVIOContext keeps a bare pointer to this struct, so it must not move while that context
// lives; inside the heap-held Impl it does not. pos stays between 0 and the size.
struct MemoryFile {
  std::vector<uint8_t> bytes;
  int64_t pos = 0;
};

int ReadMemory(void* opaque, uint8_t* buf, int size) {
  auto* m = static_cast<MemoryFile*>(opaque);
  const int64_t left = static_cast<int64_t>(m->bytes.size()) - m->pos;
  // FFmpeg expects AVERROR_EOF at the end, not 0. With 100 bytes and pos 90, a request for 64
  // copies 10 and the next call ends here.
  if (left <= 0) return AVERROR_EOF;
  const int n = static_cast<int>(std::min<int64_t>(size, left));
  std::memcpy(buf, m->bytes.data() + m->pos, static_cast<size_t>(n));
  m->pos += n;
  return n;
}

int64_t SeekMemory(void* opaque, int64_t offset, int whence) {
  auto* m = static_cast<MemoryFile*>(opaque);
  const auto size = static_cast<int64_t>(m->bytes.size());
  // AVSEEK_FORCE is a flag that may be combined with whence, so it is masked off before the
  // comparison. AVSEEK_SIZE asks for the length and must not move pos.
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return size;
    case SEEK_SET: break;
    case SEEK_CUR: offset += m->pos; break;
    case SEEK_END: offset += size; break;
    default: return -1;
  }
  // An offset equal to the size is allowed, and the next read then reports the end. A refused seek
  // leaves pos alone.
  if (offset < 0 || offset > size) return -1;
  m->pos = offset;
  return offset;
}

}  // namespace

struct VideoDecoder::Impl {
  AVFormatContext* fmt = nullptr;
  AVCodecContext* codec = nullptr;
  AVIOContext* io = nullptr;
  FrameConverter converter;
  AVPacket* packet = nullptr;
  AVFrame* current = nullptr;
  // Decoded ahead but not yet due. AdvanceTo leaves it here until its time comes, and its contents
  // count only while hasPending is set.
  AVFrame* pending = nullptr;
  MemoryFile memory;
  int stream = -1;
  AVRational timeBase{1, 1};
  int64_t startPts = 0;
  VideoInfo info;
  bool hasCurrent = false;
  bool hasPending = false;
  bool demuxEnded = false;  // the last packet was read, the decoder is draining
  bool decodeEnded = false;
  double currentTime = 0;
  double pendingTime = 0;
  // Time of the last frame decoded, which may still be pending; negative means none since the open
  // or the last seek.
  double lastTime = -1;
  int damaged = 0;

  ~Impl() {
    av_frame_free(&current);
    av_frame_free(&pending);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&fmt);
    // Closing the input does not free an AVIOContext supplied by the caller, so it goes last,
    // after its user. The buffer is taken from io because FFmpeg may have replaced the one first
    // allocated. The calls above accept null, so a half-finished open is cleaned up here too.
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
  }

  // Times count from the start of the track: with a time base of 1/1000 and startPts 500, a stamp
  // of 750 gives 0.25 seconds.
  double FrameSeconds(const AVFrame* f) {
    int64_t pts = f->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) pts = f->pts;
    // No stamp: one frame after the previous one.
    if (pts == AV_NOPTS_VALUE) return lastTime < 0 ? 0 : lastTime + (info.frameRate > 0 ? 1.0 / info.frameRate : 0);
    return static_cast<double>(pts - startPts) * av_q2d(timeBase);
  }

  // The next frame in decode order into `out`; false at the end of the track.
  bool DecodeOne(AVFrame* out) {
    while (!decodeEnded) {
      // Asks for a frame before sending anything, since one packet may yield several frames or
      // none. Only EAGAIN leads on to reading another packet.
      int r = avcodec_receive_frame(codec, out);
      if (r == 0) {
        lastTime = FrameSeconds(out);
        return true;
      }
      if (r == AVERROR_EOF) {
        decodeEnded = true;
        break;
      }
      if (r != AVERROR(EAGAIN)) {
        ++damaged;
        continue;
      }
      if (demuxEnded) {
        decodeEnded = true;  // drained and nothing came
        break;
      }
      r = av_read_frame(fmt, packet);
      if (r < 0) {
        // The end of the file, or data that cannot be read (a cut file): drain what was sent.
        demuxEnded = true;
        // A null packet starts draining, which brings out the frames the decoder still holds back.
        avcodec_send_packet(codec, nullptr);
        continue;
      }
      if (packet->stream_index == stream && avcodec_send_packet(codec, packet) < 0) ++damaged;
      // Each packet read carries its own reference, including those of other streams, so it is
      // released whether or not it was sent.
      av_packet_unref(packet);
    }
    return false;
  }

  bool Open(const char* url, std::string& error) {
    QuietLibraryLog();
    // Memory input needs the context made beforehand, because pb must be set when the input is
    // opened. For a file, fmt stays null and the library allocates it.
    if (io) {
      fmt = avformat_alloc_context();
      if (!fmt) return Fail(error, "out of memory");
      fmt->pb = io;
    }
    // Video containers only, and no demuxer may open further files or addresses that a clip
    // names (a playlist inside a clip could otherwise read local files or reach the network).
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", kContainers, 0);
    av_dict_set(&options, "protocol_whitelist", io ? "none" : "file", 0);
    int r = avformat_open_input(&fmt, url, nullptr, &options);
    // The open call leaves the options it did not use in the dictionary, so it is freed before the
    // result is looked at.
    av_dict_free(&options);
    if (r < 0) return Fail(error, "cannot read the container (" + AvError(r) + ")");
    r = avformat_find_stream_info(fmt, nullptr);
    if (r < 0) return Fail(error, "cannot read the streams (" + AvError(r) + ")");
    const AVCodec* decoder = nullptr;
    stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream == AVERROR_STREAM_NOT_FOUND) return Fail(error, "the file has no video track");
    // A video track exists but has no usable decoder; the loop finds it only to name its codec in
    // the error.
    if (stream < 0 || !decoder) {
      for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVCodecParameters* par = fmt->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        if (par->codec_id == AV_CODEC_ID_NONE) return Fail(error, "its video track is damaged or of an unknown kind");
        return Fail(error, std::string("no decoder for its video track (") + avcodec_get_name(par->codec_id) + ")");
      }
      return Fail(error, "no decoder for its video track");
    }
    AVStream* st = fmt->streams[stream];
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
      if (static_cast<int>(i) != stream) fmt->streams[i]->discard = AVDISCARD_ALL;
    codec = avcodec_alloc_context3(decoder);
    if (!codec) return Fail(error, "out of memory");
    if ((r = avcodec_parameters_to_context(codec, st->codecpar)) < 0)
      return Fail(error, "bad video parameters (" + AvError(r) + ")");
    // Has to be set before avcodec_open2, which starts the threads.
    codec->thread_count = 2;
    if ((r = avcodec_open2(codec, decoder, nullptr)) < 0)
      return Fail(error, std::string("cannot open the ") + decoder->name + " decoder (" + AvError(r) + ")");
    // Each frame becomes a texture: a few bytes of header must not ask for gigabytes.
    if (codec->width <= 0 || codec->height <= 0 || codec->width > kMaxSide || codec->height > kMaxSide)
      return Fail(error, "the video size " + std::to_string(codec->width) + "x" + std::to_string(codec->height) +
                             " is not playable");
    timeBase = st->time_base;
    startPts = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
    AVRational rate = av_guess_frame_rate(fmt, st, nullptr);
    info.width = codec->width;
    info.height = codec->height;
    info.frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
    // The track's duration is in its own time base, the container's in units of AV_TIME_BASE. If
    // neither is known, length stays 0 here.
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0) info.length = static_cast<double>(st->duration) * av_q2d(timeBase);
    else if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0) info.length = static_cast<double>(fmt->duration) / AV_TIME_BASE;
    // Without a stated count, 5 seconds at 30 frames per second gives 150.
    info.frameCount = st->nb_frames > 0 ? st->nb_frames : static_cast<int64_t>(std::llround(info.length * info.frameRate));
    // Some writers leave the last frame's duration out of the stated length.
    if (info.frameCount > 0 && info.frameRate > 0)
      info.length = std::max(info.length, static_cast<double>(info.frameCount) / info.frameRate);
    packet = av_packet_alloc();
    current = av_frame_alloc();
    pending = av_frame_alloc();
    if (!packet || !current || !pending) return Fail(error, "out of memory");
    if (!DecodeOne(current)) return Fail(error, "no frame of its video track decodes");
    hasCurrent = true;
    currentTime = lastTime;
    return true;
  }

  static bool Fail(std::string& error, std::string why) {
    error = std::move(why);
    return false;
  }
};

VideoDecoder::VideoDecoder() : impl_(std::make_unique<Impl>()) {}
VideoDecoder::~VideoDecoder() = default;

bool VideoDecoder::OpenFile(const std::string& path, std::string& error) {
  // The protocol prefix keeps a name with a colon from reading as another protocol.
  return impl_->Open(("file:" + path).c_str(), error);
}

bool VideoDecoder::OpenMemory(std::vector<uint8_t> bytes, std::string& error) {
  impl_->memory.bytes = std::move(bytes);
  constexpr int kBuffer = 1 << 16;
  // Must come from av_malloc, as FFmpeg may free or replace it. It belongs to this function until
  // the context exists, then to io and ~Impl.
  auto* buffer = static_cast<uint8_t*>(av_malloc(kBuffer));
  if (!buffer) return Impl::Fail(error, "out of memory");
  impl_->io = avio_alloc_context(buffer, kBuffer, 0, &impl_->memory, ReadMemory, nullptr, SeekMemory);
  if (!impl_->io) {
    av_free(buffer);
    return Impl::Fail(error, "out of memory");
  }
  return impl_->Open(nullptr, error);
}

const VideoInfo& VideoDecoder::info() const { return impl_->info; }
double VideoDecoder::currentTime() const { return impl_->currentTime; }
int64_t VideoDecoder::currentIndex() const {
  // Rounds because stamps are coarse: at 30 frames per second, frame 1 stamped 0.033 gives 0.99,
  // which truncation would turn into 0. An unknown rate gives 0.
  return static_cast<int64_t>(std::llround(impl_->currentTime * impl_->info.frameRate));
}
int VideoDecoder::damagedPackets() const { return impl_->damaged; }

// The end is known only once a decode has run into it. Next does not look ahead, so after it
// returns the last frame this stays false until a further call.
bool VideoDecoder::atEnd() const { return !impl_->hasPending && impl_->decodeEnded; }

// With frames at 0, 0.033, 0.067 and 0.1 and the first one current, t = 0.07 makes the third
// current and leaves the fourth pending.
bool VideoDecoder::AdvanceTo(double t) {
  Impl& d = *impl_;
  if (!d.codec) return false;
  bool changed = false;
  for (;;) {
    if (!d.hasPending) {
      if (!d.DecodeOne(d.pending)) break;
      d.hasPending = true;
      d.pendingTime = d.lastTime;
    }
    const double pt = d.pendingTime;
    // After a seek the first frame is shown whatever its stamp.
    if (d.hasCurrent && pt > t + kDueSlack) break;
    // Swaps pointers, not pixels; the old current frame becomes the target of the next decode.
    std::swap(d.current, d.pending);
    d.hasPending = false;
    d.hasCurrent = true;
    d.currentTime = pt;
    changed = true;
  }
  return changed;
}

bool VideoDecoder::Next() {
  Impl& d = *impl_;
  if (!d.codec) return false;
  // A frame left over from AdvanceTo goes first, or it would be skipped.
  if (!d.hasPending) {
    if (!d.DecodeOne(d.pending)) return false;
    d.pendingTime = d.lastTime;
  }
  std::swap(d.current, d.pending);
  d.hasPending = false;
  d.hasCurrent = true;
  d.currentTime = d.pendingTime;
  return true;
}

bool VideoDecoder::hasCurrent() const { return impl_->hasCurrent; }

bool VideoDecoder::Seek(double t, std::string& error) {
  Impl& d = *impl_;
  if (!d.codec) return Impl::Fail(error, "not open");
  // Reverses FrameSeconds: with a time base of 1/1024 and startPts 512, t = 2.5 gives 2560 + 512 =
  // 3072.
  const int64_t ts = d.startPts + static_cast<int64_t>(std::floor(std::max(0.0, t) / av_q2d(d.timeBase)));
  // Lands on a key frame at or before ts, so the caller still has to decode forward to t. If that
  // fails, the track's start is tried.
  int r = av_seek_frame(d.fmt, d.stream, ts, AVSEEK_FLAG_BACKWARD);
  if (r < 0) r = av_seek_frame(d.fmt, d.stream, d.startPts, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
  if (r < 0) return Impl::Fail(error, "cannot seek (" + AvError(r) + ")");
  // Drops frames buffered from the old position and lets a drained decoder accept packets again.
  avcodec_flush_buffers(d.codec);
  // Until AdvanceTo or Next delivers a frame, ShareCurrent returns null and ConvertCurrent throws.
  d.hasCurrent = d.hasPending = false;
  d.demuxEnded = d.decodeEnded = false;
  d.lastTime = -1;
  return true;
}

void VideoDecoder::ConvertCurrent(std::span<uint8_t> rgba) {
  Impl& d = *impl_;
  if (!d.hasCurrent) throw std::invalid_argument("no video frame to convert");
  d.converter.Convert(d.current, d.info.width, d.info.height, rgba);
}

std::unique_ptr<DecodedFrame> VideoDecoder::ShareCurrent() const {
  const Impl& d = *impl_;
  if (!d.hasCurrent) return nullptr;
  auto out = std::make_unique<DecodedFrame>();
  // The new reference keeps the pixels alive after the decoder reuses its own frame. A failed
  // allocation in the DecodedFrame constructor is also caught here.
  if (!out->frame_ || av_frame_ref(out->frame_, d.current) < 0) throw std::bad_alloc();
  return out;
}

DecodedFrame::DecodedFrame() : frame_(av_frame_alloc()) {}
DecodedFrame::~DecodedFrame() { av_frame_free(&frame_); }

FrameConverter::~FrameConverter() { sws_freeContext(sws_); }

void FrameConverter::Convert(const DecodedFrame& frame, int width, int height, std::span<uint8_t> rgba) {
  Convert(frame.frame_, width, height, rgba);
}

void FrameConverter::Convert(const AVFrame* f, int w, int h, std::span<uint8_t> rgba) {
  if (rgba.size() != static_cast<size_t>(w) * h * 4) throw std::invalid_argument("video frame buffer of the wrong size");
  // Reuses the context while sizes and format match, otherwise frees it and returns another, so
  // the result must be stored back.
  sws_ = sws_getCachedContext(sws_, f->width, f->height, static_cast<AVPixelFormat>(f->format), w, h, AV_PIX_FMT_RGBA,
                              SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!sws_) throw std::runtime_error("no conversion from the video's pixel format to RGBA");
  // Textures keep rows bottom-up: write from the last row with a negative stride. (Reading the
  // source planes from their last row instead is slower still: the decoded frame is the colder.)
  uint8_t* dst[4] = {rgba.data() + static_cast<size_t>(h - 1) * w * 4, nullptr, nullptr, nullptr};
  // For 2 × 3 pixels, writing starts at byte 16 and steps by -8, so the rows land at 16, 8 and 0.
  int dstStride[4] = {-w * 4, 0, 0, 0};
  sws_scale(sws_, f->data, f->linesize, 0, f->height, dst, dstStride);
}

}  // namespace engine
