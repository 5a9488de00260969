/*
 * Init fills in the class and field that lead to the Android activity, and StartListener asks that
 * activity through the phone bridge to start listening.
 */
#include "media/XunFeiTestManeger.h"

#include "engine/platform/phone_bridge.h"
#include "util/log/LogSystem.h"

void XunFeiTestManeger::Init() { jo = {kPlayerClass, kActivityField}; }

void XunFeiTestManeger::StartListener() {
  if (!jo) {
    com::Log::plugin::log::LogSystem::WarnT("", "{0}", "XunFeiTestManeger.StartListener: Init has not run");
    return;
  }
  engine::PhoneBridge::Current().Call(jo.className, jo.field, {}, "startSpeechListener");
}

void XunFeiTestManeger::Result(const std::string&) {}
