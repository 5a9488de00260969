// Panels from asset bundles: instantiated under one of five layer roots, given a LuaBehaviour,
// handed to a script function, and destroyed by name.
#pragma once

#include <string>

#include "engine/lua/function.h"
#include "shell/Base.h"

namespace LuaFramework {

class PanelManager : public Manager {
 public:
  std::string_view TypeName() const override { return "PanelManager"; }

  // panelType values.
  enum Layer { Normal = 0, Fixed = 1, Pop = 2, Guide = 3, Foremost = 4 };

  engine::Ref<engine::Transform> parent;  // kept for scripts; nothing uses it
  engine::Ref<engine::Transform> m_NormalParent, m_FixedParent, m_PopParent, m_GuideParent, m_ForemostParent;

  engine::Transform* normalParent();
  engine::Transform* fixedParent();
  engine::Transform* popParent();
  engine::Transform* guideParent();
  engine::Transform* foremostParent();

  // Loads the bundle of `name` (lower case plus the bundle extension) and instantiates its panel;
  // func gets the new panel object.
  void CreatePanel(const std::string& name, int panelType, const engine::lua::Function& func);
  void ClosePanel(const std::string& name);

 private:
  engine::Transform* ByTag(engine::Ref<engine::Transform>& cache, const char* tag);
  engine::Transform* BesidePop(engine::Ref<engine::Transform>& cache, const char* name);
  engine::Transform* LayerRoot(int panelType);
  void OnLoaded(const std::string& name, const std::string& assetName, int panelType, const engine::lua::Function& func,
                const engine::ObjectPtr& loaded);
};

}  // namespace LuaFramework
