// Lua registration of MicroPhoneInput, AudioRecorder and XunFeiTestManeger.
#include "engine/lua/registry.h"
#include "media/AudioRecorder.h"
#include "media/MicroPhoneInput.h"
#include "media/XunFeiTestManeger.h"

// Describes the media classes to Lua through r. The link function at the end refers to the
// function this block defines, so the block's name and LuaBind_Media must change together.
LUA_BINDINGS(Media) {
  // _audio is held as a Ref, so the getter unwraps it to a plain pointer and the setter wraps the
  // pointer again. audioClip and isRecording have getters only, so scripts follow the recording
  // without changing its state.
  r.Class<MicroPhoneInput>("MicroPhoneInput")
      .Base<engine::Behaviour>()
      .Static("getInstance", [] { return MicroPhoneInput::getInstance(); })
      .Static("GetMicLength", [] { return MicroPhoneInput::GetMicLength(); })
      .StaticProperty("micArray", [] { return MicroPhoneInput::micArray; })
      .Method("StartRecord", &MicroPhoneInput::StartRecord)
      .Method("StopRecord", &MicroPhoneInput::StopRecord)
      .Method("PlayRecord", &MicroPhoneInput::PlayRecord)
      .Method("GetAudioFromFileLenth", &MicroPhoneInput::GetAudioFromFileLenth)
      .Method("GetSaveFilePath", &MicroPhoneInput::GetSaveFilePath)
      .Property("_audio", [](const MicroPhoneInput& m) { return m._audio.get(); },
                [](MicroPhoneInput& m, engine::AudioSource* s) { m._audio = engine::Ref<engine::AudioSource>(s); })
      // Read-only: assigning to it has no effect, so scripts assign _audio.
      .Property("audio", [](MicroPhoneInput& m) { return m.audio(); }, [](MicroPhoneInput&, engine::AudioSource*) {})
      .Property("audioClip", [](const MicroPhoneInput& m) { return m.audioClip; })
      .Property("isRecording", [](const MicroPhoneInput& m) { return m.isRecording; });

  // Scripts see only the values listed here, so a new enumerator needs its own row.
  r.Enum<RecordingState>("RecordingState")
      .Value("Stop", RecordingState::Stop)
      .Value("Prepare", RecordingState::Prepare)
      .Value("Sleep", RecordingState::Sleep)
      .Value("Record", RecordingState::Record);

  // The thresholds and times are plain fields that scripts can set directly, with no check in
  // between. State and currentFrameAverage are given without a setter, so recording is controlled
  // through StartRecording and StopRecording.
  r.Class<AudioRecorder>("AudioRecorder")
      .Base<engine::Behaviour>()
      .Method("StartRecording", &AudioRecorder::StartRecording)
      .Method("StopRecording", &AudioRecorder::StopRecording)
      .Method("GetCurrentFrameAverage", &AudioRecorder::GetCurrentFrameAverage)
      .Property("State", &AudioRecorder::State)
      .Property("currentFrameAverage", [](const AudioRecorder& a) { return a.currentFrameAverage; })
      .Field("noiseMin", &AudioRecorder::noiseMin)
      .Field("frequency", &AudioRecorder::frequency)
      .Field("timeForRecording", &AudioRecorder::timeForRecording)
      .Field("timeForSilence", &AudioRecorder::timeForSilence)
      .Event("OnRecordingStart", &AudioRecorder::OnRecordingStart)
      .Event("OnRecordingEnd", &AudioRecorder::OnRecordingEnd);

  // Derives from Manager, unlike the two components above, which derive from Behaviour. Result is
  // the one method here registered with an argument name.
  r.Class<XunFeiTestManeger>("XunFeiTestManeger")
      .Base<LuaFramework::Manager>()
      .Method("Init", &XunFeiTestManeger::Init)
      .Method("StartListener", &XunFeiTestManeger::StartListener)
      .Method("Result", &XunFeiTestManeger::Result, {"recognizerResult"});
}

// Referenced by the program so the registration above is linked.
void LinkMediaLuaBindings() { (void)&LuaBind_Media; }
