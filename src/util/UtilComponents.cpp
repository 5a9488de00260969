/*
 * Registers the on-screen error log component and three of its fields with the engine, with a
 * static flag that turns repeated calls into no-ops.
 */
#include "util/UtilComponents.h"

#include "engine/core/component_fields.h"
#include "util/log/ErrorLogOnGUIMyTools.h"

namespace util {

void RegisterUtilComponents() {
  static bool done = false;
  if (done) return;
  done = true;
  engine::RegisterComponent<ErrorLogOnGUIMyTools>("ErrorLogOnGUIMyTools", "Behaviour")
      .Field("m_IsVisible", &ErrorLogOnGUIMyTools::m_IsVisible)
      .Field("m_IsEnableOn", &ErrorLogOnGUIMyTools::m_IsEnableOn)
      .Field("m_IsReadDataOne", &ErrorLogOnGUIMyTools::m_IsReadDataOne);
}

}  // namespace util
