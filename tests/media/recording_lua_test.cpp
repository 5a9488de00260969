// The voice classes as scripts use them: the recorder's events and state, and the player fields of
// MicroPhoneInput.
#include <gtest/gtest.h>
#include <lua.hpp>

#include "engine/audio/audio_fixture.h"
#include "engine/lua/state.h"
#include "media/MediaComponents.h"
#include "lua/LuaManager.h"
#include "media/MicroPhoneInput.h"

namespace {

using namespace engine;

// Twenty seconds of samples: silence for the first, a 1 kHz tone at half amplitude during the
// second and third, then silence to the end.
std::vector<float> Voice(int rate) {
  std::vector<float> v(static_cast<size_t>(rate) * 20, 0.0f);
  for (int i = rate; i < 3 * rate; ++i) v[static_cast<size_t>(i)] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000 * i / rate));
  return v;
}

class RecordingLuaTest : public audiotest::AudioFixture {
 protected:
  void SetUp() override {
    AudioFixture::SetUp();
    RegisterMediaComponents();
    LuaFramework::LinkAllLuaBindings();  // the shell's Manager is the speech hook's base
    // The shared instance is static and would otherwise carry over from an earlier test.
    MicroPhoneInput::m_instance.reset();
    state.InstallBindings();
  }
  void TearDown() override {
    MicroPhoneInput::m_instance.reset();
    AudioFixture::TearDown();
  }
  // A global that is unset or not a number reads as 0, which is why the script's flags use 1 for
  // success.
  double Number(const char* global) {
    lua_getglobal(state.L(), global);
    double v = lua_tonumber(state.L(), -1);
    lua_pop(state.L(), 1);
    return v;
  }
  lua::State state;
};

TEST_F(RecordingLuaTest, ScriptsListenToTheRecorderAndSetThePlayer) {
  Microphone::Install(std::make_unique<WavFileMicrophone>("mic", Voice(44100), 44100));
  state.DoString(R"(
    local obj = SceneObject.New('rec')
    local src = obj:AddComponent('AudioSource')
    local rec = obj:AddComponent('AudioRecorder')
    ended, started = -1, 0
    rec.OnRecordingEnd:AddListener(function(clip) ended = clip.length end)
    sleeping = (rec.State == RecordingState.Sleep) and 1 or 0
    rate = rec.frequency
    local mic = MicroPhoneInput.getInstance()
    local player = mic.sceneObject:AddComponent('AudioSource')
    mic.audio = src            -- read-only: no effect
    same = (mic.audio == player) and 1 or 0
    mic._audio = src
    assigned = (mic.audio == src) and 1 or 0
  )");
  EXPECT_EQ(Number("sleeping"), 1);
  EXPECT_EQ(Number("rate"), 44100);
  // Writing to audio changes nothing, and reading it finds the source on the instance's own
  // object; only _audio overrides that.
  EXPECT_EQ(Number("same"), 1);
  EXPECT_EQ(Number("assigned"), 1);
  Run(6.0);
  // The voice lasts from 1 s to 3 s, the recorder stops about 2 s later and cuts the last second:
  // 5 - 1 - 1 = 3 s. A value of -1 would mean the listener never ran.
  EXPECT_NEAR(Number("ended"), 3.0, 0.1);
}

}  // namespace
