// The resource debugger's views over the bundle registry.
#pragma once

#include <string>

#include "resource/debug/GUI_ListView.h"

namespace com::corvel::plugin::res::debuger {

class ResDebuger;

class IDebugUI {
 public:
  virtual ~IDebugUI() = default;
  virtual void Draw() = 0;
  // The periodic refresh, called by ResDebuger.
  virtual void Update() = 0;
};

class DebugUI_Main : public IDebugUI {
 public:
  explicit DebugUI_Main(ResDebuger& owner) : owner_(owner) {}
  void Draw() override;
  void Update() override;
  // Both counts are the number of records in the bundle registry.
  int m_UsedCount = 0;
  int m_UnusedCount = 0;

 private:
  ResDebuger& owner_;
};

// A view with a list and the "Back" and "Refresh" buttons.
class DebugUI_List : public IDebugUI {
 public:
  explicit DebugUI_List(ResDebuger& owner);
  void Draw() override;
  GUI_ListView m_ListView;

 protected:
  virtual void Back();
  ResDebuger& owner_;
};

class DebugUI_UsedAssetBundle : public DebugUI_List {
 public:
  explicit DebugUI_UsedAssetBundle(ResDebuger& owner);
  void Update() override;
};

class DebugUI_UnusedAssetBundle : public DebugUI_List {
 public:
  explicit DebugUI_UnusedAssetBundle(ResDebuger& owner);
  void Update() override { m_ListView.ClearRowData(); }
};

class DebugUI_ObjectAssetBundle : public DebugUI_List {
 public:
  explicit DebugUI_ObjectAssetBundle(ResDebuger& owner);
  void Update() override;
};

class DebugUI_AbPkgDetail : public DebugUI_List {
 public:
  DebugUI_AbPkgDetail(ResDebuger& owner, const std::string& bundleName);
  void Update() override {}
  // The view is kept: opening it for another bundle retitles it.
  void SetBundle(const std::string& bundleName);

 protected:
  void Back() override;
};

class DebugUI_LoadingQueue : public DebugUI_List {
 public:
  explicit DebugUI_LoadingQueue(ResDebuger& owner);
  void Update() override { m_ListView.ClearRowData(); }
};

}  // namespace com::corvel::plugin::res::debuger
