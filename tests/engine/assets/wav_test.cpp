/*
 * Builds WAV files byte by byte and checks what DecodeWav and AudioClipFromWav make of them. Wav
 * assembles the chunks from a Fmt and raw sample bytes, so a test can vary one header field and
 * keep the rest consistent. Good files are compared by channel count, rate and float samples; bad
 * ones by the text of the WavError. The last test covers the range checks of AudioClip itself.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/assets/audio_clip.h"

namespace engine {
namespace {

// WAV numbers are little-endian: 0x4000 is stored as 00 40.
void Put16(std::vector<uint8_t>& b, uint16_t v) { b.push_back(v & 0xFF); b.push_back(v >> 8); }
void Put32(std::vector<uint8_t>& b, uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF); }
// Reads exactly four characters, so shorter names need padding, as in "fmt ".
void Tag(std::vector<uint8_t>& b, const char* t) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(t[i]));
}

// The tests fill this by position, so the order of the fields matters. Trailing fields left out
// keep their defaults.
struct Fmt {
  uint16_t tag = 1;
  uint16_t channels = 1;
  uint32_t rate = 8000;
  uint16_t bits = 16;
  int blockAlign = -1;     // -1: channels × bits / 8
  bool extensible = false;  // tag goes into the sub-format
};

std::vector<uint8_t> Wav(const Fmt& f, const std::vector<uint8_t>& data, const std::vector<uint8_t>& extraChunk = {}) {
  std::vector<uint8_t> b;
  Tag(b, "RIFF");
  // The RIFF size stays 0, so decoding must not depend on it.
  Put32(b, 0);
  Tag(b, "WAVE");
  if (!extraChunk.empty()) b.insert(b.end(), extraChunk.begin(), extraChunk.end());
  Tag(b, "fmt ");
  // The extensible form has 24 more bytes: a 2-byte length and the 22 bytes it announces.
  Put32(b, f.extensible ? 40 : 16);
  Put16(b, f.extensible ? 0xFFFE : f.tag);
  Put16(b, f.channels);
  Put32(b, f.rate);
  // Stereo at 16 bits gives 2 × 16 / 8 = 4 bytes per frame. An explicit value lets a test make the
  // header contradict itself.
  uint16_t align = f.blockAlign >= 0 ? static_cast<uint16_t>(f.blockAlign) : static_cast<uint16_t>(f.channels * f.bits / 8);
  Put32(b, f.rate * align);
  Put16(b, align);
  Put16(b, f.bits);
  if (f.extensible) {
    Put16(b, 22);
    Put16(b, f.bits);
    Put32(b, 0);
    // The real format tag opens the 16-byte sub-format; the remaining 14 bytes are left zero.
    Put16(b, f.tag);
    for (int i = 0; i < 14; ++i) b.push_back(0);
  }
  Tag(b, "data");
  Put32(b, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

std::vector<uint8_t> Floats32(std::initializer_list<float> v) {
  std::vector<uint8_t> b;
  for (float f : v) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    Put32(b, u);
  }
  return b;
}

TEST(Wav, DecodesEverySupportedSampleFormat) {
  double d = -0.25;
  uint64_t du;
  std::memcpy(&du, &d, 8);
  std::vector<uint8_t> f64;
  // Low half first, which makes the eight bytes one little-endian double.
  Put32(f64, du & 0xFFFFFFFF);
  Put32(f64, du >> 32);
  // Integer samples are divided by half their range: 16-bit 0x4000 is 16384 / 32768 = 0.5. 8-bit
  // samples are unsigned around 128, so 255 gives 127 / 128. Float samples pass unchanged, even
  // -1.5.
  struct Case {
    const char* name;
    Fmt fmt;
    std::vector<uint8_t> data;
    std::vector<float> expected;
  } cases[] = {
      {"pcm8", {1, 1, 8000, 8}, {0, 128, 255}, {-1.0f, 0.0f, 127 / 128.0f}},
      {"pcm16", {1, 1, 8000, 16}, {0x00, 0x80, 0xFF, 0x7F, 0x00, 0x40}, {-1.0f, 32767 / 32768.0f, 0.5f}},
      {"pcm24", {1, 1, 8000, 24}, {0x00, 0x00, 0x80, 0x00, 0x00, 0x40}, {-1.0f, 0.5f}},
      {"pcm32", {1, 1, 8000, 32}, {0, 0, 0, 0x80, 0, 0, 0, 0xC0}, {-1.0f, -0.5f}},
      {"float32", {3, 1, 8000, 32}, Floats32({0.75f, -1.5f}), {0.75f, -1.5f}},
      {"float64", {3, 1, 8000, 64}, f64, {-0.25f}},
      {"extensible pcm16 stereo", {1, 2, 44100, 16, -1, true}, {0x00, 0x40, 0x00, 0xC0}, {0.5f, -0.5f}},
      {"extensible float", {3, 1, 8000, 32, -1, true}, Floats32({0.125f}), {0.125f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WavInfo w = DecodeWav(Wav(c.fmt, c.data));
    EXPECT_EQ(w.channels, c.fmt.channels);
    EXPECT_EQ(w.frequency, static_cast<int>(c.fmt.rate));
    // Exact comparison works because all the expected values can be held by a float without
    // rounding.
    EXPECT_EQ(w.samples, c.expected);
  }
}

TEST(Wav, SkipsOtherChunksIncludingOddSizedOnes) {
  std::vector<uint8_t> list;
  Tag(list, "LIST");
  // The size says 3 although four bytes follow: the pad byte is not counted. A reader that skipped
  // only three would look for the next chunk one byte early.
  Put32(list, 3);
  list.insert(list.end(), {'a', 'b', 'c', 0});  // padded to even
  auto clip = AudioClipFromWav("beep", Wav({1, 2, 22050, 16}, {0x00, 0x40, 0x00, 0x40, 0, 0, 0, 0}, list));
  EXPECT_EQ(clip->channels(), 2);
  // Counts frames, not values: 8 bytes at 4 bytes per frame are 2.
  EXPECT_EQ(clip->samples(), 2);
  EXPECT_FLOAT_EQ(clip->length(), 2.0f / 22050);
  EXPECT_EQ(clip->Name(), "beep");
}

TEST(Wav, DataRunningPastTheFileIsCutToWholeFrames) {
  auto b = Wav({1, 2, 8000, 16}, {1, 0, 2, 0, 3, 0, 4, 0, 5});
  // The file ends with the 4-byte data size and the 9 data bytes, so this is the low byte of the
  // size, raised from 9 to 255.
  b[b.size() - 9 - 4] = 0xFF;  // the data size claims far more than there is
  WavInfo w = DecodeWav(b);
  // Nine bytes hold two whole 4-byte frames, that is four values; the odd byte is dropped.
  EXPECT_EQ(w.samples.size(), 4u);
}

TEST(Wav, RejectsWhatItCannotReadWithAReason) {
  auto noData = Wav({1, 1, 8000, 16}, {});
  ASSERT_GE(noData.size(), 8u);
  // With no sample bytes, the last eight are the chunk's name and size.
  noData.erase(noData.end() - 8, noData.end());  // drop the data chunk's header
  std::vector<uint8_t> noFmt;
  Tag(noFmt, "RIFF");
  Put32(noFmt, 0);
  Tag(noFmt, "WAVE");
  Tag(noFmt, "data");
  Put32(noFmt, 0);
  // The message must name the value found. For the extensible file that is the sub-format's tag
  // 0x0055, not the outer 0xFFFE.
  struct Case {
    std::vector<uint8_t> bytes;
    const char* message;
  } cases[] = {
      {{'R', 'I', 'F', 'F'}, "not a RIFF/WAVE file"},
      {noFmt, "no 'fmt ' chunk"},
      {noData, "no 'data' chunk"},
      {Wav({2, 1, 8000, 4}, {}), "unsupported format tag 0x0002"},
      {Wav({0x55, 1, 8000, 16, -1, true}, {}), "unsupported format tag 0x0055"},
      {Wav({1, 1, 8000, 12}, {}), "unsupported PCM sample size of 12 bits"},
      {Wav({3, 1, 8000, 16}, {}), "unsupported float sample size of 16 bits"},
      {Wav({1, 0, 8000, 16}, {}), "unsupported channel count 0"},
      {Wav({1, 2, 8000, 16, 2}, {}), "block size 2 does not match 2 channels of 16 bits"},
      {Wav({1, 1, 0, 16}, {}), "unsupported sample rate 0"},
  };
  for (const Case& c : cases) {
    try {
      DecodeWav(c.bytes);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const WavError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(AudioClip, GetAndSetDataCheckTheirRange) {
  // Four frames of two channels at 100 Hz, eight floats in all.
  auto clip = AudioClip::Create("c", 4, 2, 100);
  std::vector<float> two = {0.5f, -0.5f};
  // The offset counts frames: frame 3 is the last one, and two values fill it exactly. Offset 4
  // would start past the end.
  EXPECT_TRUE(clip->SetData(two, 3));
  EXPECT_FALSE(clip->SetData(two, 4));
  EXPECT_FALSE(clip->SetData(two, -1));
  std::vector<float> out(2);
  EXPECT_TRUE(clip->GetData(out, 3));
  EXPECT_EQ(out, two);
  std::vector<float> tooMany(3);
  // Three values from frame 3 would run one past the clip, so the call fails instead of returning
  // part of them.
  EXPECT_FALSE(clip->GetData(tooMany, 3));
  EXPECT_EQ(clip->MemorySize(), 8 * static_cast<int64_t>(sizeof(float)));
}

}  // namespace
}  // namespace engine
