/*
 * Renders message bodies and whole messages as text by testing the body against one known type
 * after another.
 */
#include "shell/Message.h"

#include <cstdint>

#include "util/format.h"

namespace LuaFramework {

std::string BodyText(const std::any& body) {
  if (!body.has_value()) return "null";
  // any_cast matches the exact stored type without converting, so an unsigned int, for instance,
  // passes every test and ends up as its type name.
  if (auto* s = std::any_cast<std::string>(&body)) return *s;
  // A null C string also reads as "null".
  if (auto* c = std::any_cast<const char*>(&body)) return *c ? *c : "null";
  if (auto* i = std::any_cast<int>(&body)) return std::to_string(*i);
  if (auto* l = std::any_cast<int64_t>(&body)) return std::to_string(*l);
  if (auto* f = std::any_cast<float>(&body)) return util::FormatArg(*f).ToString();
  if (auto* d = std::any_cast<double>(&body)) return util::FormatArg(*d).ToString();
  if (auto* b = std::any_cast<bool>(&body)) return *b ? "True" : "False";
  if (auto* n = std::any_cast<NotiData>(&body)) return "NotiData(" + n->evName + ")";
  return body.type().name();
}

std::string Message::ToString() const {
  return "Notification Name: " + m_name + "\nBody:" + BodyText(m_body) + "\nType:" + (m_type ? *m_type : "null");
}

}  // namespace LuaFramework
