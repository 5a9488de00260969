// Ogg Vorbis clips: a stream made here with the Vorbis encoder decodes to the tone it holds.
#include <gtest/gtest.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/assets/audio_clip.h"

namespace {

using namespace engine;

// Builds a whole stream in memory: header pages, then audio pages until the end of the stream.
// Channel 0 carries the sine and the other channel its negation, so mixed-up channels cannot pass
// for the right ones.
std::vector<uint8_t> EncodeOgg(int channels, int rate, int frames, float freq, float amp) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  EXPECT_EQ(vorbis_encode_init_vbr(&vi, channels, rate, 0.6f), 0);
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 7);
  std::vector<uint8_t> out;
  // The page points into libogg's own buffers, which the next call on the stream may reuse, so
  // header and body are copied at once.
  auto put = [&](const ogg_page& p) {
    out.insert(out.end(), p.header, p.header + p.header_len);
    out.insert(out.end(), p.body, p.body + p.body_len);
  };
  ogg_packet h, hc, hcode;
  vorbis_analysis_headerout(&vd, &vc, &h, &hc, &hcode);
  ogg_stream_packetin(&os, &h);
  ogg_stream_packetin(&os, &hc);
  ogg_stream_packetin(&os, &hcode);
  // Flushing, unlike pageout, forces out pages that are not full. The headers thus end their page
  // and audio begins on a fresh one, as Vorbis requires.
  ogg_page og;
  while (ogg_stream_flush(&os, &og)) put(og);
  int done = 0;
  bool eos = false;
  while (!eos) {
    // For 22050 frames this gives 21 blocks of 1024, one of 546, then 0, which takes the
    // end-of-input branch.
    int n = std::min(1024, frames - done);
    if (n > 0) {
      float** buf = vorbis_analysis_buffer(&vd, n);
      for (int i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c)
          buf[c][i] = (c == 0 ? amp : -amp) * static_cast<float>(std::sin(2 * M_PI * freq * (done + i) / rate));
      vorbis_analysis_wrote(&vd, n);
      done += n;
    } else {
      // Zero samples tell the encoder that the input is over, so it marks its last packet as the
      // end of the stream.
      vorbis_analysis_wrote(&vd, 0);
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        while (ogg_stream_pageout(&os, &og)) {
          put(og);
          if (ogg_page_eos(&og)) eos = true;
        }
      }
    }
    // Ends the loop even if no page carried the end mark.
    if (n <= 0 && !eos) {
      while (ogg_stream_flush(&os, &og)) put(og);
      eos = true;
    }
  }
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

TEST(OggClip, DecodesTheToneTheStreamHolds) {
  const auto bytes = EncodeOgg(2, 44100, 22050, 440, 0.5f);
  auto clip = AudioClipFromBytes("music", bytes);
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->Name(), "music");
  EXPECT_EQ(clip->channels(), 2);
  EXPECT_EQ(clip->frequency(), 44100);
  EXPECT_EQ(clip->samples(), 22050);
  // Lossy, so compared by the error's energy: the channels keep their opposite signs.
  double err = 0, sig = 0;
  auto d = clip->Data();
  // Both ends are skipped, 2000 frames at the start and 2050 at the finish.
  for (int i = 2000; i < 20000; ++i) {
    double want = 0.5 * std::sin(2 * M_PI * 440 * i / 44100.0);
    // The second channel should be -want, so its error is d + want. With equal signs the ratio
    // would be about 2, far over 0.01.
    err += std::pow(d[i * 2] - want, 2) + std::pow(d[i * 2 + 1] + want, 2);
    sig += 2 * want * want;
  }
  EXPECT_LT(err / sig, 0.01);
}

TEST(OggClip, DamagedStreamsAreCleanErrors) {
  auto bytes = EncodeOgg(1, 22050, 4000, 300, 0.3f);
  // Cuts inside the first page: the signature is there, the headers are not.
  std::vector<uint8_t> head(bytes.begin(), bytes.begin() + 40);
  EXPECT_THROW(AudioClipFromBytes("x", head), WavError);
  std::vector<uint8_t> junk = {'O', 'g', 'g', 'S', 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_THROW(AudioClipFromBytes("x", junk), WavError);
  // Without the Ogg signature the bytes go to the WAV reader, which says what it found.
  std::vector<uint8_t> notWav = {'R', 'I', 'F', 'F'};
  EXPECT_THROW(AudioClipFromBytes("x", notWav), WavError);
}

}  // namespace
