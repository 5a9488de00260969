/*
 * Listens for the four update notifications and keeps the body text of the latest one, ignoring
 * other names.
 */
#include "shell/AppView.h"

#include <algorithm>

namespace LuaFramework {

const std::vector<std::string>& AppView::MessageList() {
  static const std::vector<std::string> list = {NotiConst::UPDATE_MESSAGE, NotiConst::UPDATE_EXTRACT,
                                                NotiConst::UPDATE_DOWNLOAD, NotiConst::UPDATE_PROGRESS};
  return list;
}

void AppView::Awake() {
  // Dropping the old registration first keeps a repeated Awake from registering the view twice.
  RemoveMessage(this, MessageList());
  RegisterMessage(this, MessageList());
}

void AppView::OnMessage(const IMessage& m) {
  const auto& list = MessageList();
  if (std::find(list.begin(), list.end(), m.Name()) != list.end()) message = BodyText(m.Body());
}

}  // namespace LuaFramework
