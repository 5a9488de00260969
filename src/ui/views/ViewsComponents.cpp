/*
 * Registers the view components and the members that scene data may set, leaving out run-time
 * state and references the components find for themselves. References are stored in the data as
 * scene objects, so the helpers here convert between an object and the part of it that a member
 * needs. The list record of FixGridRectBase is read and written as one nested object.
 */
#include "ui/views/ViewsComponents.h"

#include <stdexcept>

#include "engine/core/component_fields.h"
#include "engine/ui/controls.h"
#include "engine/ui/scroll_rect.h"
#include "ui/views/FixGridRectBase.h"
#include "ui/views/PageView.h"
#include "ui/views/PageViewAutoSize.h"
#include "ui/views/UITurnPage.h"

namespace {

using engine::FieldInfo;
using engine::Ref;
using engine::SceneObject;

// Finds the part of type C on an object, or null. The two transform types come from the object's
// own accessors, other types from GetComponent; the choice is made at compile time, so each
// instance contains just its own branch.
template <class C>
C* PartOf(SceneObject& o) {
  if constexpr (std::is_same_v<C, engine::RectTransform>) return o.rectTransform();
  else if constexpr (std::is_same_v<C, engine::Transform>) return o.transform();
  else return o.GetComponent<C>();
}

// An empty reference is allowed and gives an empty Ref. An object that lacks the part throws, and
// the message carries the field, the object and the expected type.
template <class C>
Ref<C> ReadPart(const nlohmann::json& j, const std::string& name, const char* typeName) {
  Ref<SceneObject> o;
  engine::fields::Read(j, o);
  if (!o) return {};
  C* part = PartOf<C>(*o);
  if (!part) throw std::runtime_error(name + ": '" + o->Name() + "' has no " + typeName);
  return Ref<C>(part);
}

// The reverse of ReadPart: writes the object that owns the part, or an empty reference when the
// part is unset or gone.
template <class C>
void WritePart(nlohmann::json& j, const Ref<C>& part) {
  C* p = part.get();
  engine::fields::Write(j, p ? Ref<SceneObject>(p->sceneObject()) : Ref<SceneObject>());
}

// The list record as an object: {"ScrollRectContent": {"ref": ...}, "m_ScorllRect": {"ref": ...},
// "ItemSize": 100, "ItemSpaceLength": 20, "Margin": 0, "m_DragDirection": 1}; null for none.
FieldInfo ContentField() {
  using UIContent = FixGridRectBase::UIContent;
  FieldInfo f;
  f.name = "m_uiContent";
  f.typeName = "UIContent";
  f.set = [](engine::Component& c, const nlohmann::json& j) {
    auto& grid = static_cast<FixGridRectBase&>(c);
    if (j.is_null()) {
      grid.m_uiContent.reset();
      return;
    }
    if (!j.is_object()) throw std::runtime_error("m_uiContent must be an object or null");
    // Filled from defaults and assigned at the end, so a key left out gets its default and not the
    // grid's earlier value, and a throw halfway leaves the old record untouched.
    UIContent ui;
    for (auto& [key, value] : j.items()) {
      if (key == "ScrollRectContent") {
        // This member refers to the object itself, so it needs no part lookup, unlike the scroll
        // rect below.
        engine::fields::Read(value, ui.ScrollRectContent);
      } else if (key == "m_ScorllRect") {
        ui.m_ScorllRect = ReadPart<engine::ScrollRect>(value, "m_ScorllRect", "ScrollRect");
      } else if (key == "ItemSize") {
        ui.ItemSize = value.get<float>();
      } else if (key == "ItemSpaceLength") {
        ui.ItemSpaceLength = value.get<float>();
      } else if (key == "Margin") {
        ui.Margin = value.get<float>();
      } else if (key == "m_DragDirection") {
        int d = value.get<int>();
        // Checked before the cast, since OnEndDrag would treat any value other than Vertical as
        // horizontal.
        if (d != 0 && d != 1) throw std::runtime_error("m_uiContent.m_DragDirection must be 0 (horizontal) or 1 (vertical)");
        ui.m_DragDirection = static_cast<FixGridRectBase::DragDirection>(d);
      } else {
        // A misspelt key fails here instead of quietly leaving a member at its default.
        throw std::runtime_error("m_uiContent has no field '" + key + "'");
      }
    }
    // Just stores the record; for one set before Start, Start calls Prepare.
    grid.m_uiContent = ui;
  };
  f.get = [](const engine::Component& c, nlohmann::json& j) {
    auto& grid = static_cast<const FixGridRectBase&>(c);
    // No record is written as null, which the setter turns back into no record.
    if (!grid.m_uiContent) {
      j = nullptr;
      return;
    }
    const UIContent& ui = *grid.m_uiContent;
    j = nlohmann::json::object();
    engine::fields::Write(j["ScrollRectContent"], ui.ScrollRectContent);
    WritePart(j["m_ScorllRect"], ui.m_ScorllRect);
    j["ItemSize"] = ui.ItemSize;
    j["ItemSpaceLength"] = ui.ItemSpaceLength;
    j["Margin"] = ui.Margin;
    j["m_DragDirection"] = static_cast<int>(ui.m_DragDirection);
  };
  return f;
}

}  // namespace

void RegisterUiViewsComponents() {
  static bool done = false;
  if (done) return;
  // Set before the work starts, so a nested call returns at once and no type is added twice.
  done = true;
  engine::RegisterUiComponents();
  LinkUiViewsLuaBindings();

  // The scroll rect is not a field, as Start looks it up on the same object; the page positions
  // are computed there too.
  auto& page = engine::AddComponentType<PageView>("PageView", "Behaviour");
  page.fields.push_back(engine::fields::ComponentRefField("content", &PageView::content, "RectTransform"));
  engine::ComponentTypeBuilder<PageView>(page).Field("smooting", &PageView::smooting).Field("sensitivity", &PageView::sensitivity);

  auto& autoSize = engine::AddComponentType<PageViewAutoSize>("PageViewAutoSize", "Behaviour");
  autoSize.fields.push_back(engine::fields::ComponentRefField("content", &PageViewAutoSize::content, "RectTransform"));
  engine::ComponentTypeBuilder<PageViewAutoSize>(autoSize)
      .Field("offsetX", &PageViewAutoSize::offsetX)
      .Field("offsetY", &PageViewAutoSize::offsetY)
      .Field("accountx", &PageViewAutoSize::accountx)
      .Field("accouny", &PageViewAutoSize::accouny);

  // The half item size and content transform are left out because Prepare derives them from this
  // record.
  engine::AddComponentType<FixGridRectBase>("FixGridRectBase", "Behaviour").fields.push_back(ContentField());

  // A reference to the entry's own field list, so the additions below reach the type. rtBack is
  // left out, as Awake derives it from _Back.
  auto& turn = engine::AddComponentType<UITurnPage>("UITurnPage", "Behaviour").fields;
  turn.push_back(engine::fields::ComponentRefField("_Corner", &UITurnPage::_Corner, "Transform"));
  turn.push_back(engine::fields::ComponentRefField("_Back", &UITurnPage::_Back, "Transform"));
  turn.push_back(engine::fields::ComponentRefField("_Front", &UITurnPage::_Front, "Transform"));
  turn.push_back(engine::fields::ComponentRefField("_Shadow", &UITurnPage::_Shadow, "Transform"));
  turn.push_back(engine::fields::ComponentRefField("_Mask", &UITurnPage::_Mask, "Transform"));
}
