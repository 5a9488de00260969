// pethost run with --audio-out and --mic: the WAV file holds exactly what the mixer made for the
// frames run, and a voice note recorded from the microphone file lands in the data folder.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "run_pethost.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::WriteFile;

using pethost_run::RunPethost;

TEST(PethostRunAudio, WritesTheMixAndRecordsFromTheMicrophoneFile) {
  TempDir dir;
  fs::create_directories(dir / "pkg/Data");
  fs::copy_file(testing_support::SourcePath("examples/boot/Data/boot.scene.json"), dir / "pkg/Data/boot.scene.json");
  WriteFile(dir / "pkg/StreamingAssets/lua/Main.lua", "function Main() end\n");
  WriteFile(dir / "pkg/StreamingAssets/lua/Logic/Game.lua", R"(
Game = {}
function Game.OnInitOK()
  local clip = AudioClip.Create('hum', 48000 * 5, 1, 48000)
  local data = {}
  for i = 1, 48000 * 5 do data[i] = 0.5 end
  clip:SetData(data, 0)
  LuaFramework.LuaHelper.GetSoundManager():PlayClip(clip)
  local mic = MicroPhoneInput.getInstance()
  mic:StartRecord()
  coroutine.start(function()
    coroutine.wait(1.0)
    mic:StopRecord()
    KBEngine.Dbg.INFO_MSG(string.format('note %.3f', mic:GetAudioFromFileLenth()))
  end)
end
)");
  // Two seconds of a 0.25 tone at 16 kHz as the microphone.
  const std::string micPath = (dir / "voice.wav").string();
  SF_INFO info{};
  info.samplerate = 16000;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* w = sf_open(micPath.c_str(), SFM_WRITE, &info);
  ASSERT_NE(w, nullptr);
  std::vector<float> tone(32000);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.25f * std::sin(2 * M_PI * 500 * i / 16000.0);
  sf_write_float(w, tone.data(), static_cast<sf_count_t>(tone.size()));
  sf_close(w);

  const std::string outPath = (dir / "mix.wav").string();
  int status = -1;
  std::string out = RunPethost("run " + (dir / "pkg").string() + " --platform editor --data " + (dir / "data").string() +
                                   " --frames 120 --virtual-clock --audio-out " + outPath + " --mic " + micPath,
                               &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("audio:           " + outPath + " (96000 frames)"), std::string::npos) << out;

  SF_INFO got{};
  SNDFILE* r = sf_open(outPath.c_str(), SFM_READ, &got);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(got.samplerate, 48000);
  EXPECT_EQ(got.channels, 2);
  ASSERT_EQ(got.frames, 96000);
  std::vector<float> mix(static_cast<size_t>(got.frames) * 2);
  sf_readf_float(r, mix.data(), got.frames);
  sf_close(r);
  // The interface channel's volume times the clip, on both sides, for as long as the run lasted
  // after the first frames of the boot.
  const float level = 0.5f * 0.042f;
  size_t start = 0;
  while (start < 96000 && mix[start * 2] == 0.0f) ++start;
  ASSERT_LT(start, 48000u);
  for (size_t i = start + 128; i < 96000; ++i) {
    ASSERT_EQ(mix[i * 2], level) << i;
    ASSERT_EQ(mix[i * 2 + 1], level) << i;
  }

  // One second of voice at 44.1 kHz, saved as 16-bit PCM behind the 44-byte header.
  const fs::path note = dir / "data/corvel_microPhoneInput.wav";
  ASSERT_TRUE(fs::exists(note)) << out;
  EXPECT_EQ(fs::file_size(note), 44u + 2 * 44100) << out;
  EXPECT_NE(out.find("note 1.000"), std::string::npos) << out;
}

TEST(PethostRunAudio, AMissingMicrophoneFileIsRefused) {
  TempDir dir;
  int status = -1;
  std::string out = RunPethost("run " + testing_support::SourcePath("examples/boot") + " --data " + dir.str() +
                                   " --frames 1 --mic " + (dir / "none.wav").string(), &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("--mic"), std::string::npos) << out;
}

}  // namespace
