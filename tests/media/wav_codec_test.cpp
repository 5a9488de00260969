// The recording's WAV layout, byte for byte; the reader on the formats and bad headers it meets;
// both beside libsndfile; and the data-folder rule for loading.
#include "media/WavCodec.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>

#include "engine/platform/platform.h"
#include "support/temp_dir.h"
#include "update/log_capture.h"

namespace {

using engine::AudioClip;

// The top byte is made unsigned before its shift: a byte promotes to int, and 0x80 or more moved
// up by 24 would not fit a signed int. There is no bounds check, so callers assert the buffer size
// first.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
// The same two bytes taken as two's complement: 01 80 is 0x8001, which becomes -32767.
int16_t S16(const std::vector<uint8_t>& b, size_t at) { return static_cast<int16_t>(U16(b, at)); }

TEST(WavCodec, WritesTheFixedHeaderAndRoundsSamplesHalfToEven) {
  // 0.5 × 32767 = 16383.5 rounds to the even 16384; -0.5 to -16384; 1.5 is clamped to 32767.
  AudioClip clip("rec", 1, 44100, {0.0f, 1.0f, -1.0f, 0.5f, -0.5f, 1.5f, -2.0f, 1.0f / 32767 * 2.5f});
  // The last sample scales to about 2.5 and is expected at the even 2, where rounding halves away
  // from zero would give 3. The lower clamp is -32767, so -2.0 does not come out as -32768.
  auto b = WavCodec::Encode(clip);
  // The 44-byte header plus eight samples of two bytes. A wrong size stops the test here, because
  // the fixed offsets below would otherwise read past the end.
  ASSERT_EQ(b.size(), 44u + 16);
  EXPECT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
  // The RIFF size leaves out its own tag and size field: 60 - 8 = 52.
  EXPECT_EQ(U32(b, 4), b.size() - 8);
  EXPECT_EQ(std::memcmp(b.data() + 8, "WAVEfmt ", 8), 0);
  // The fmt body has 16 bytes, offsets 20 to 35, which puts the data tag at 36.
  EXPECT_EQ(U32(b, 16), 16u);
  EXPECT_EQ(U16(b, 20), 1);
  EXPECT_EQ(U16(b, 22), 1);
  EXPECT_EQ(U32(b, 24), 44100u);
  // Bytes per second: 44100 frames of one channel at two bytes each.
  EXPECT_EQ(U32(b, 28), 88200u);
  EXPECT_EQ(U16(b, 32), 2);
  EXPECT_EQ(U16(b, 34), 16);
  EXPECT_EQ(std::memcmp(b.data() + 36, "data", 4), 0);
  EXPECT_EQ(U32(b, 40), 16u);
  const int16_t want[] = {0, 32767, -32767, 16384, -16384, 32767, -32767, 2};
  // Sample i starts at 44 + 2 * i, so the eighth one is read at 58 and ends the buffer.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(S16(b, 44 + 2 * i), want[i]) << i;
}

TEST(WavCodec, StereoHeadersCarryTheirTrueSizes) {
  // 300 frames of two channels are 600 samples, 1200 bytes of data.
  AudioClip clip("rec", 2, 22050, std::vector<float>(2 * 300, 0.25f));
  auto b = WavCodec::Encode(clip);
  ASSERT_EQ(b.size(), 44u + 1200);
  EXPECT_EQ(U32(b, 40), 1200u);
  EXPECT_EQ(U32(b, 4), 1236u);
  // A stereo frame takes 2 × 2 = 4 bytes, so the byte rate is four times the sample rate.
  EXPECT_EQ(U32(b, 28), 22050u * 4);
  EXPECT_EQ(U16(b, 32), 4);
  // A NaN is refused wherever it sits (samples go through in groups of eight and one by one).
  for (size_t at : {1u, 6u, 9u}) {
    // Ten samples make one group of eight and two left over: 1 and 6 fall in different halves of
    // the group, 9 in the rest.
    std::vector<float> v(10, 0.25f);
    v[at] = std::nanf("");
    AudioClip bad("nan", 1, 8000, v);
    EXPECT_THROW(WavCodec::Encode(bad), WavCodecError) << at;
  }
}

// A WAV file by hand: fmt fields, optional extras before the data, data bytes.
std::vector<uint8_t> Wav(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits, std::vector<uint8_t> data,
                         uint32_t claimedData = 0xFFFFFFFF, bool listChunk = false, uint16_t subFormat = 1) {
  // A claimedData of 0xFFFFFFFF means the true size; other values are written as given, so a
  // header can contradict its data.
  std::vector<uint8_t> b;
  // Integers are appended in the host's byte order, which matches WAV's little-endian fields only
  // on a little-endian machine.
  auto put = [&](const void* p, size_t n) { b.insert(b.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n); };
  auto u32 = [&](uint32_t v) { put(&v, 4); };
  auto u16 = [&](uint16_t v) { put(&v, 2); };
  put("RIFF", 4);
  // Placeholder for the RIFF size, patched once the whole length is known.
  u32(0);
  put("WAVEfmt ", 8);
  // 65534 is the extensible format. Its fmt body has 40 bytes: the plain 16, a two-byte extension
  // length, and 22 bytes holding the valid bits, the channel mask and a 16-byte sub-format GUID.
  const bool ext = format == 65534;
  u32(ext ? 40 : 16);
  u16(format);
  u16(channels);
  u32(rate);
  u32(rate * channels * bits / 8);
  // The division drops any fraction: mono at 12 bits gives 1 byte per frame, at 20 bits it gives
  // 2.
  u16(static_cast<uint16_t>(channels * bits / 8));
  u16(bits);
  if (ext) {
    u16(22);
    u16(bits);
    u32(0);
    // The GUID's first two bytes carry the real format code, 1 for PCM or 3 for float; the
    // fourteen bytes after it complete the GUID.
    u16(subFormat);
    const uint8_t guidTail[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    put(guidTail, 14);
  }
  if (listChunk) {
    put("LIST", 4);
    // An even body length needs no pad byte, so the data tag can follow directly.
    u32(6);
    put("INFOab", 6);
  }
  put("data", 4);
  u32(claimedData == 0xFFFFFFFF ? static_cast<uint32_t>(data.size()) : claimedData);
  put(data.data(), data.size());
  // Counts the bytes really present, even when the data chunk claims another size.
  uint32_t riff = static_cast<uint32_t>(b.size() - 8);
  std::memcpy(b.data() + 4, &riff, 4);
  return b;
}

TEST(WavCodec, ReadsTheFormatsItAcceptsAndRefusesTheRest) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    std::vector<float> samples;  // empty: an error
    const char* error;
  };
  // The bytes 00 00 40 are 0x400000 low byte first, half of 2^23, so the sample is 0.5.
  const float i24 = 0x400000 / 8388608.0f;
  // 8-bit samples are unsigned around 128: 255 gives 127 / 128 and 0 gives -1. Reading 16 bits
  // divides by 32768, so 0x4000 is exactly 0.5, although Encode scales by 32767. Float data is
  // accepted under the extensible header, while plain code 3 is refused. The file that claims 5000
  // bytes has three, which give one sample; the odd byte is dropped.
  const Case cases[] = {
      {"8-bit", Wav(1, 1, 8000, 8, {128, 255, 0}), {0.0f, 127 / 128.0f, -1.0f}, nullptr},
      {"16-bit stereo", Wav(1, 2, 8000, 16, {0x00, 0x40, 0x00, 0xC0}), {0.5f, -0.5f}, nullptr},
      {"24-bit", Wav(1, 1, 8000, 24, {0x00, 0x00, 0x40}), {i24}, nullptr},
      {"32-bit", Wav(1, 1, 8000, 32, {0, 0, 0, 0xC0}), {-0.5f}, nullptr},
      {"extensible 16-bit", Wav(65534, 1, 8000, 16, {0x00, 0x20}), {0.25f}, nullptr},
      {"extensible float", Wav(65534, 1, 8000, 32, {0, 0, 0x80, 0x3E}, 0xFFFFFFFF, false, 3), {0.25f}, nullptr},
      {"a LIST chunk before the data", Wav(1, 1, 8000, 16, {0x00, 0x40}, 0xFFFFFFFF, true), {0.5f}, nullptr},
      {"a data size larger than the file", Wav(1, 1, 8000, 16, {0x00, 0x40, 0x00}, 5000), {0.5f}, nullptr},
      {"12-bit", Wav(1, 1, 8000, 12, {0, 0}), {}, "12 bit depth is not supported."},
      {"extensible 20-bit", Wav(65534, 1, 8000, 20, {0, 0}), {}, "20 bit depth is not supported."},
      {"IEEE float code", Wav(3, 1, 8000, 32, {0, 0, 0, 0}), {}, "format code 3 is not PCM"},
      {"no channels", Wav(1, 0, 8000, 16, {0, 0}), {}, "the file has no channels"},
      {"rate 0", Wav(1, 1, 0, 16, {0, 0}), {}, "sample rate 0 is not usable"},
  };
  for (const auto& c : cases) {
    // The error text picks the branch, and the catch is written out so that the message can be
    // compared, not just the exception type.
    if (c.error) {
      try {
        WavCodec::Decode(c.file, "x");
        ADD_FAILURE() << c.what << " was read";
      } catch (const WavCodecError& e) {
        EXPECT_STREQ(e.what(), c.error) << c.what;
      }
      continue;
    }
    auto clip = WavCodec::Decode(c.file, "x");
    ASSERT_TRUE(clip) << c.what;
    std::vector<float> got(clip->Data().begin(), clip->Data().end());
    // Exact comparison works because the expected values are fractions over powers of two, which a
    // float holds without rounding.
    EXPECT_EQ(got, c.samples) << c.what;
  }
  std::vector<uint8_t> cut = Wav(1, 1, 8000, 16, {0, 0});
  // The fmt chunk still announces 16 bytes from offset 20, but only ten of them are left.
  cut.resize(30);  // inside the fmt chunk
  EXPECT_THROW(WavCodec::Decode(cut, "x"), WavCodecError);
  EXPECT_THROW(WavCodec::Decode(std::vector<uint8_t>{'R', 'I', 'F', 'F'}, "x"), WavCodecError);
}

TEST(WavCodec, AgreesWithLibsndfileBothWays) {
  testing_support::TempDir dir;
  std::vector<float> s(2 * 500);
  // The 0.9 keeps the peaks below full scale, so clamping plays no part in the comparison.
  for (size_t i = 0; i < s.size(); ++i) s[i] = std::sin(static_cast<float>(i) * 0.05f) * 0.9f;
  AudioClip clip("rec", 2, 32000, s);
  auto bytes = WavCodec::Encode(clip);
  const std::string ours = (dir.path() / "ours.wav").string();
  testing_support::WriteFile(ours, std::string(bytes.begin(), bytes.end()));
  SF_INFO info{};
  SNDFILE* f = sf_open(ours.c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.samplerate, 32000);
  ASSERT_EQ(info.frames, 500);
  std::vector<short> pcm(1000);
  // This call counts frames, not items: 500 frames of two channels fill the 1000 shorts.
  sf_readf_short(f, pcm.data(), 500);
  sf_close(f);
  // In the default rounding mode nearbyint also rounds halves to even, so the expected values
  // follow Encode's own rule.
  for (size_t i = 0; i < pcm.size(); ++i) ASSERT_EQ(pcm[i], static_cast<short>(std::nearbyint(s[i] * 32767))) << i;

  // A 24-bit file written by libsndfile decodes to its samples.
  const std::string theirs = (dir.path() / "theirs.wav").string();
  SF_INFO out{};
  // When writing, libsndfile takes the rate, channels and format from this struct, so they are set
  // before the open.
  out.samplerate = 16000;
  out.channels = 1;
  out.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
  SNDFILE* w = sf_open(theirs.c_str(), SFM_WRITE, &out);
  ASSERT_NE(w, nullptr);
  // libsndfile scales int samples to the full 32 bits and a 24-bit file keeps the upper three
  // bytes, so 0x40000000 is stored as 0x400000 and reads back as 0.5.
  std::vector<int> ints = {0, 0x40000000, -0x40000000, 0x7FFFFF00};
  sf_write_int(w, ints.data(), 4);
  // Closing completes the file, so it has to come before reading it back.
  sf_close(w);
  std::string raw = testing_support::ReadFile(theirs);
  auto back = WavCodec::Decode(std::vector<uint8_t>(raw.begin(), raw.end()), "t");
  ASSERT_EQ(back->samples(), 4);
  EXPECT_FLOAT_EQ(back->Data()[1], 0.5f);
  EXPECT_FLOAT_EQ(back->Data()[2], -0.5f);
}

TEST(WavCodec, LoadsOnlyFromTheDataFolders) {
  testing_support::TempDir dir;
  // The platform profile is global, so a copy is kept and put back at the end of the test.
  auto saved = engine::Platform::Current();
  auto profile = saved;
  profile.persistentDataPath = (dir.path() / "persist").string();
  profile.dataPath = (dir.path() / "data").string();
  engine::Platform::Set(profile);
  AudioClip clip("rec", 1, 8000, {0.5f});
  auto bytes = WavCodec::Encode(clip);
  const std::string body(bytes.begin(), bytes.end());
  testing_support::WriteFile(dir.path() / "persist/a.wav", body);
  testing_support::WriteFile(dir.path() / "data/b.wav", body);
  testing_support::WriteFile(dir.path() / "elsewhere.wav", body);
  testing_support::WriteFile(dir.path() / "persist2/c.wav", body);
  AnyLog log;
  EXPECT_TRUE(WavCodec::Load((dir.path() / "persist/a.wav").string()));
  EXPECT_TRUE(WavCodec::Load((dir.path() / "data/b.wav").string()));
  EXPECT_FALSE(WavCodec::Load((dir.path() / "elsewhere.wav").string()));
  // The text starts with an allowed folder but leads out of it, so the path has to be resolved
  // before it is compared.
  EXPECT_FALSE(WavCodec::Load((dir.path() / "persist/../elsewhere.wav").string()));
  EXPECT_FALSE(WavCodec::Load((dir.path() / "persist2/c.wav").string()));  // a prefix is not a folder
  EXPECT_TRUE(log.Has("is outside the data folders"));
  // Inside the folders a missing file throws, whereas a path outside them is logged and gives
  // null.
  EXPECT_THROW(WavCodec::Load((dir.path() / "persist/missing.wav").string()), WavCodecError);

  // Saved in pieces and read back from the file; a long chunk before the data is skipped too.
  std::vector<float> many(100000);
  for (size_t i = 0; i < many.size(); ++i) many[i] = static_cast<float>(i % 200) / 200.0f - 0.5f;
  AudioClip big("big", 1, 8000, many);
  WavCodec::Save(big, (dir.path() / "persist/big.wav").string());
  std::vector<uint8_t> written = WavCodec::Encode(big);
  EXPECT_EQ(testing_support::ReadFile(dir.path() / "persist/big.wav"), std::string(written.begin(), written.end()));
  // The size is stored low byte first: 0x00011170 is 70000.
  std::vector<uint8_t> list = {'L', 'I', 'S', 'T', 0x70, 0x11, 0x01, 0x00};  // 70000 bytes
  list.resize(8 + 70000, 0);
  // Offset 36 is the end of the fmt chunk, so the list lands just before the data tag. The RIFF
  // size keeps its old value, and the load is expected to succeed with it.
  written.insert(written.begin() + 36, list.begin(), list.end());
  testing_support::WriteFile(dir.path() / "persist/listed.wav", std::string(written.begin(), written.end()));
  for (const char* f : {"persist/big.wav", "persist/listed.wav"}) {
    auto back = WavCodec::Load((dir.path() / f).string());
    ASSERT_TRUE(back) << f;
    ASSERT_EQ(back->samples(), 100000) << f;
    // Writing scales by 32767 and reading divides by 32768, so values return only to within a
    // step: sample 12345 is 0.225, stored as 7373 and read as about 0.22501.
    EXPECT_NEAR(back->Data()[12345], many[12345], 1.0 / 32767) << f;
  }
  engine::Platform::Set(saved);
}

}  // namespace
