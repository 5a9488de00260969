// The sound manager: its three channels, the two player settings, background music by name,
// clips registered by path, positional sounds; and the same from Lua through the bindings.
#include "lua/SoundManager.h"

#include <gtest/gtest.h>

#include "engine/audio/audio_fixture.h"
#include "engine/core/component_registry.h"
#include "engine/platform/platform.h"
#include "engine/platform/preferences.h"
#include "lua/LuaComponents.h"
#include "lua/LuaManager.h"
#include "shell/Commands.h"
#include "shell/ShellComponents.h"
#include "support/temp_dir.h"
#include "util/log/LogSystem.h"

namespace {

using namespace engine;
using LuaFramework::SoundManager;
using audiotest::Constant;

// SetUp adds the manager without stepping the engine, so a test that needs the channels must call
// eng.Step first. The preferences are wiped before and after because the sound settings live there
// and would carry over into other tests.
class SoundManagerTest : public audiotest::AudioFixture {
 protected:
  void SetUp() override {
    AudioFixture::SetUp();
    LuaFramework::RegisterLuaComponents();
    Preferences::DeleteAll();
    root = SceneObject::Create("Application");
    sm = root->AddComponent<SoundManager>();
  }
  void TearDown() override {
    Preferences::DeleteAll();
    AudioFixture::TearDown();
  }
  SceneObjectPtr root;
  SoundManager* sm = nullptr;
};

TEST_F(SoundManagerTest, ChannelsExistFromTheManagersStart) {
  auto clip = Constant(0.5f, 48000, 4800, "click");
  // No frame has run yet, so there is no channel to play on and both calls throw.
  EXPECT_THROW(sm->PlayClip(clip), std::runtime_error);
  EXPECT_THROW(sm->PlayBacksound("home", true, clip), std::runtime_error);
  eng.Step(1.0 / 60);
  // The sources are gathered in component order, which is the order in which the manager added
  // them: music, effects, voice.
  std::vector<AudioSource*> sources;
  for (auto& c : root->components())
    if (auto* s = dynamic_cast<AudioSource*>(c.get())) sources.push_back(s);
  ASSERT_EQ(sources.size(), 3u);
  EXPECT_EQ(sources[0], sm->_audio_bgm.get());
  EXPECT_EQ(sources[1], sm->_audio_ui.get());
  EXPECT_EQ(sources[2], sm->_audio_voice.get());
  EXPECT_FLOAT_EQ(sources[0]->volume(), 0.2f);
  EXPECT_FLOAT_EQ(sources[1]->volume(), 0.042f);
  EXPECT_FLOAT_EQ(sources[2]->volume(), 0.042f);
  // The facade's start-up attaches this type, not the placeholder.
  EXPECT_TRUE(ComponentRegistry::Instance().Find("SoundManager"));
  // Creating by name must yield the real manager type, since start-up code works from the
  // registered name.
  auto made = ComponentRegistry::Instance().Create("SoundManager");
  EXPECT_TRUE(dynamic_cast<SoundManager*>(made.get()));
}

TEST_F(SoundManagerTest, BackgroundMusicKeepsPlayingWhenTheNameContainsItsClip) {
  eng.Step(1.0 / 60);
  // 480000 frames at 48000 per second last ten seconds, so neither clip ends by itself during the
  // test.
  auto home = Constant(0.5f, 48000, 480000, "home");
  auto home2 = Constant(0.5f, 48000, 480000, "home_2");
  AudioSource& bgm = *sm->_audio_bgm;
  sm->PlayBacksound("home", true, home);
  EXPECT_TRUE(bgm.loop());
  Run(0.5);
  sm->PlayBacksound("home_2", true, home2);  // "home_2" contains "home": no restart
  EXPECT_EQ(bgm.clip(), home);
  // A position near half a second shows that the first clip went on; a restart would have put it
  // at zero.
  EXPECT_NEAR(bgm.time(), 0.5f, 0.02f);
  // Without this stop the next call would be ignored again, since "home_2" contains the name of
  // the current clip.
  sm->StopBackGround();
  sm->PlayBacksound("home_2", true, home2);
  Run(0.5);
  sm->PlayBacksound("home", true, home);  // "home" does not contain "home_2": the new clip
  EXPECT_EQ(bgm.clip(), home);
  EXPECT_EQ(bgm.time(), 0.0f);
  EXPECT_TRUE(bgm.isPlaying());
  // A false second argument stops the music and drops the clip; the later call with another name
  // must not set one either.
  sm->PlayBacksound("home", false, home);
  EXPECT_FALSE(bgm.isPlaying());
  EXPECT_FALSE(bgm.clip());
  sm->PlayBacksound("other", false, home2);
  EXPECT_FALSE(bgm.clip());
}

TEST_F(SoundManagerTest, TheEffectSettingSilencesPlayButNotPlayClip) {
  eng.Step(1.0 / 60);
  auto click = Constant(1.0f, 48000, 48000, "click");
  Preferences::SetInt(SoundManager::kSoundEffectKey, 0);
  EXPECT_FALSE(SoundManager::CanPlaySoundEffect());
  EXPECT_TRUE(SoundManager::CanPlayBackSound());
  // Play and PlayVoice look at the setting and stay silent, whereas PlayClip and PlayVoiceClip
  // below sound regardless of it.
  sm->Play(click);
  sm->PlayVoice(click);
  Run(0.1);
  EXPECT_EQ(L(framesKept() - 1), 0.0f);
  sm->PlayClip(click);
  Run(0.1);
  // The clip is a constant 1.0, so the last sample kept equals the channel volume of 0.042.
  EXPECT_FLOAT_EQ(L(framesKept() - 1), 0.042f);
  sm->PlayVoiceClip(click);
  Run(0.1);
  // The effect clip lasts one second and is still sounding, so the voice adds to it: 0.042 + 0.042
  // = 0.084.
  EXPECT_FLOAT_EQ(L(framesKept() - 1), 0.084f);
  sm->StopEffect();
  sm->StopVoice();
  Run(0.1);
  EXPECT_EQ(L(framesKept() - 1), 0.0f);
  Preferences::SetInt(SoundManager::kSoundEffectKey, 1);
  sm->Play(click);
  sm->Play(click);  // one-shots overlap
  Run(0.1);
  // Two one-shots on the same channel add up as well, again 2 x 0.042.
  EXPECT_FLOAT_EQ(L(framesKept() - 1), 0.084f);
  Preferences::SetInt(SoundManager::kBackSoundKey, 2);
  EXPECT_FALSE(SoundManager::CanPlayBackSound());  // exactly 1 allows
}

TEST_F(SoundManagerTest, ClipsRegisteredByPath) {
  auto a = Constant(0.1f, 8000, 10, "a"), b = Constant(0.1f, 8000, 10, "b");
  sm->ProLoadingSoundAssetBound("Sound/Click", a);
  sm->ProLoadingSoundAssetBound("Sound/Click", b);
  EXPECT_EQ(sm->sounds.at("Sound/Click"), a);  // mixed case: the first stays
  sm->ProLoadingSoundAssetBound("sound/click", a);
  sm->ProLoadingSoundAssetBound("sound/click", b);
  EXPECT_EQ(sm->sounds.at("sound/click"), b);  // lower case: the second replaces it
  // A null clip must leave no entry behind, so a lookup does not find an empty one.
  sm->ProLoadingSoundAssetBound("Sound/None", nullptr);
  EXPECT_FALSE(sm->sounds.count("Sound/None"));
}

TEST_F(SoundManagerTest, Play3DReusesAndConfiguresTheTargetsSource) {
  auto target = SceneObject::Create("pet");
  auto* existing = target->AddComponent<AudioSource>();
  // Starting from another rolloff mode shows that Play3D overwrites the settings of a source it
  // reuses.
  existing->SetRolloffMode(RolloffMode::Linear);
  auto clip = Constant(1.0f, 48000, 48000, "purr");
  // The last argument is the delay in seconds: after 0.2 s the output is still silent, and after
  // 0.3 s the clip can be heard.
  sm->Play3D(clip, target.get(), true, 0.25f);
  EXPECT_EQ(target->GetComponent<AudioSource>(), existing);
  // Counting the sources makes sure that no second one was added beside the existing one.
  int count = 0;
  for (auto& c : target->components()) count += dynamic_cast<AudioSource*>(c.get()) != nullptr;
  EXPECT_EQ(count, 1);
  EXPECT_EQ(existing->spatialBlend(), 1.0f);
  EXPECT_EQ(existing->rolloffMode(), RolloffMode::Logarithmic);
  EXPECT_EQ(existing->minDistance(), 0.5f);
  EXPECT_EQ(existing->maxDistance(), 15.0f);
  EXPECT_TRUE(existing->loop());
  EXPECT_EQ(existing->clip(), clip);
  Run(0.2);
  EXPECT_EQ(L(framesKept() - 1), 0.0f);  // the delay is not over
  Run(0.1);
  EXPECT_GT(L(framesKept() - 1), 0.0f);
  auto bare = SceneObject::Create("bare");
  // A target without a source is given one.
  sm->Play3D(clip, bare.get(), false, 0);
  EXPECT_TRUE(bare->GetComponent<AudioSource>());
  sm->Stop3D(target.get());
  EXPECT_FALSE(existing->isPlaying());
  sm->Stop3D(nullptr);
}

TEST_F(SoundManagerTest, ScriptsReachTheManagerAndTheEngineAudioTypes) {
  testing_support::TempDir dir;
  // The platform settings are process-wide; they are kept here and put back at the end, after the
  // Lua state is closed.
  auto saved = Platform::Current();
  auto p = saved;
  p.platform = RuntimePlatform::Desktop;
  p.streamingAssetsPath = (dir / "pkg/StreamingAssets").string();
  p.persistentDataPath = (dir / "data").string();
  Platform::Set(p);
  LuaFramework::ResetShellForTests();
  LuaFramework::RegisterShellComponents();
  auto* lua = root->AddComponent<LuaFramework::LuaManager>();
  // Both managers are registered by name before the script runs, as Main asks LuaHelper for the
  // sound manager.
  LuaFramework::AppFacade::Instance()->AddManager("LuaManager", lua);
  LuaFramework::AppFacade::Instance()->AddManager("SoundManager", sm);
  // Main collects five outcomes in result: the registered clip is the same object, the effect
  // volume is above 0.04, the spatial blend is 1, the rolloff is logarithmic, and a spectrum of
  // size 100 is refused, which makes pcall return false.
  testing_support::WriteFile(dir / "pkg/StreamingAssets/lua/Main.lua", R"(
function Main()
  local sm = LuaFramework.LuaHelper.GetSoundManager()
  local clip = AudioClip.Create('beep', 4800, 1, 48000)
  local data = {}
  for i = 1, 4800 do data[i] = 0.5 end
  clip:SetData(data, 0)
  sm:PlayClip(clip)
  sm:ProLoadingSoundAssetBound('Sound/Beep', clip)
  result = tostring(sm:GetLoadedSound('Sound/Beep') == clip) .. ' ' .. tostring(sm._audio_ui.volume > 0.04)
  local pet = SceneObject.New('pet')
  sm:Play3D(clip, pet)
  local src = pet:GetComponent('AudioSource')
  result = result .. ' ' .. src.spatialBlend .. ' ' .. tostring(src.rolloffMode == AudioRolloffMode.Logarithmic)
  local ok, err = pcall(function() return src:GetSpectrumData(100) end)
  result = result .. ' ' .. tostring(ok)
end
function Probe() return result end)");
  // This step has to come before InitStart, because PlayClip inside Main throws while there are no
  // channels.
  eng.Step(1.0 / 60);  // the manager starts: channels exist
  lua->BindLuaInterface();
  lua->InitStart();
  auto r = lua->lua()->CallFunction("Probe", std::vector<lua::Value>{});
  ASSERT_TRUE(r && !r->empty());
  EXPECT_EQ((*r)[0].asString(), "true true 1 true false");
  // The script's clip has 4800 frames at 48000 per second, or 0.1 s, so both sounds are still
  // running after 0.05 s.
  Run(0.05);
  // The 3D source contributes the full 0.5 and the effect channel 0.5 x 0.042 = 0.021, together
  // 0.521.
  EXPECT_FLOAT_EQ(L(framesKept() - 1), 0.5f + 0.5f * 0.042f);  // the 3D sound beside the click
  lua->Close();
  Platform::Set(saved);
}

}  // namespace
