/*
 * Registers the audio and media components with the engine under string names, together with the
 * fields that are bound by name.
 */
#include "media/MediaComponents.h"

#include "engine/audio/audio_source.h"
#include "engine/core/component_fields.h"
#include "media/AudioRecorder.h"
#include "media/MicroPhoneInput.h"
#include "media/XunFeiTestManeger.h"

void RegisterMediaComponents() {
  static bool done = false;
  if (done) return;
  // The flag is set before the registrations, so even a call made from within them would return at
  // once instead of registering twice.
  done = true;
  engine::RegisterAudioComponents();
  engine::RegisterComponent<MicroPhoneInput>("MicroPhoneInput", "Behaviour").Field("_saveFilePath", &MicroPhoneInput::_saveFilePath);
  engine::RegisterComponent<AudioRecorder>("AudioRecorder", "Behaviour")
      .Field("noiseMin", &AudioRecorder::noiseMin)
      .Field("frequency", &AudioRecorder::frequency)
      .Field("timeForRecording", &AudioRecorder::timeForRecording)
      .Field("timeForSilence", &AudioRecorder::timeForSilence);
  engine::RegisterComponent<XunFeiTestManeger>("XunFeiTestManeger", "Manager");
}
