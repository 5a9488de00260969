/*
 * Shows the chosen option in a caption and builds the option list on demand. Show puts a
 * click-catching blocker under the root canvas, clones the template, makes one row per option from
 * the template's item and moves the list above the blocker. Each row's toggle calls back into
 * SetValue and Hide through a reference that is tested first. list_ and blocker_ are the only
 * record of what is open, and Hide destroys both.
 */
#include "engine/ui/dropdown.h"

#include <algorithm>

#include "engine/core/console.h"
#include "engine/core/engine.h"
#include "engine/core/scene_json.h"
#include "engine/ui/canvas.h"

namespace engine {

namespace {

// The path of `o` below `root` ("" for root itself), to find the same object in a clone.
bool PathBelow(const SceneObject* root, const SceneObject* o, std::string& out) {
  // Climbs from `o` collecting names, then joins them in reverse: an item two levels down gives
  // "Content/Item". Returns false, with `out` untouched, when `root` is not `o` or above it.
  std::vector<std::string> parts;
  for (; o && o != root; o = o->parent()) parts.push_back(o->Name());
  if (o != root) return false;
  out.clear();
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) out += (out.empty() ? "" : "/") + *it;
  return true;
}

// Finds the clone's counterpart of a component by its path of names. The result is null when the
// original is unset or outside the template, so a label outside the item is simply not filled in.
template <class T>
T* Same(SceneObject* cloneRoot, const SceneObject* templateRoot, T* original) {
  if (!original) return nullptr;
  std::string path;
  if (!PathBelow(templateRoot, original->sceneObject(), path)) return nullptr;
  Transform* t = path.empty() ? cloneRoot->transform() : cloneRoot->transform()->Find(path);
  return t ? t->sceneObject()->GetComponent<T>() : nullptr;
}

}  // namespace

void Dropdown::OnEnable() {
  Selectable::OnEnable();
  RefreshShownValue();
}

void Dropdown::OnDisable() {
  // The list and blocker may hang under the root canvas, where disabling this object would not
  // hide them.
  Hide();
  Selectable::OnDisable();
}

void Dropdown::Set(int v, bool notify) {
  int n = static_cast<int>(options.size());
  // With no options, std::clamp would get an upper bound of -1, below its lower bound.
  v = n == 0 ? 0 : std::clamp(v, 0, n - 1);
  if (v == value_) {
    // The index is the same, but the option's text or image may have been edited.
    RefreshShownValue();
    return;
  }
  value_ = v;
  RefreshShownValue();
  if (notify) onValueChanged.Invoke(v);
}

void Dropdown::SetValue(int v) { Set(v, true); }
void Dropdown::SetValueWithoutNotify(int v) { Set(v, false); }

void Dropdown::AddOptions(const std::vector<std::string>& texts) {
  for (const auto& t : texts) options.push_back({t, nullptr});
  RefreshShownValue();
}

void Dropdown::AddOptions(const std::vector<OptionData>& more) {
  options.insert(options.end(), more.begin(), more.end());
  RefreshShownValue();
}

void Dropdown::ClearOptions() {
  options.clear();
  // Reset directly, so no onValueChanged is raised.
  value_ = 0;
  RefreshShownValue();
}

void Dropdown::RefreshShownValue() {
  // `options` is public and may have been shortened behind value_, so the index is checked here
  // and the caption goes blank when it is out of range.
  const OptionData* o = value_ >= 0 && value_ < static_cast<int>(options.size()) ? &options[static_cast<size_t>(value_)] : nullptr;
  if (Text* t = captionText.get()) t->SetText(o ? o->text : std::string());
  if (Image* i = captionImage.get()) {
    i->SetSprite(o ? o->image : nullptr);
    i->SetEnabled(o && o->image);
  }
}

void Dropdown::OnPointerClick(PointerEventData& d) {
  if (d.button != PointerEventData::InputButton::Left || !IsInteractable()) return;
  if (IsExpanded()) Hide();
  else Show();
}

void Dropdown::Show() {
  if (!IsInteractable() || IsExpanded()) return;
  RectTransform* tpl = templateRect.get();
  if (!tpl) {
    Console::Error("The dropdown template is not assigned on '" + sceneObject()->Name() + "'.");
    return;
  }
  SceneObject* tplObj = tpl->sceneObject();
  Toggle* itemToggle = tplObj->GetComponentInChildren<Toggle>(true);
  if (!itemToggle) {
    Console::Error("The dropdown template of '" + sceneObject()->Name() + "' has no item: it needs a child with a Toggle.");
    return;
  }
  Canvas* c = nullptr;
  // Keeps overwriting `c` on the way up, so it ends as the outermost canvas. Without one, the
  // dropdown's parent takes the blocker.
  for (SceneObject* o = sceneObject(); o; o = o->parent())
    if (auto* cc = o->GetComponent<Canvas>()) c = cc;
  SceneObject* rootObj = c ? c->sceneObject() : sceneObject()->parent();

  // A full-screen blocker behind the list closes it when clicked.
  auto blocker = SceneObject::Create("Blocker", true);
  blocker->SetParent(rootObj, false);
  auto* brt = blocker->rectTransform();
  // Anchors at opposite corners with no extra size make the blocker fill its parent.
  brt->anchorMin = {0, 0};
  brt->anchorMax = {1, 1};
  brt->sizeDelta = {0, 0};
  blocker->AddComponent<EmptyGraphic>();
  auto* bb = blocker->AddComponent<Button>();
  bb->transition = Selectable::Transition::None;
  Ref<Dropdown> self(this);
  bb->onClick.AddListener([self] {
    if (Dropdown* d = self.get()) d->Hide();
  });
  // Stored before the list exists, so that the Hide call on the failure path below can remove it.
  blocker_ = Ref<SceneObject>(blocker.get());

  // The list is a clone of the template, placed where the template is and shown above the blocker.
  SceneObjectPtr list = Instantiate(*tplObj, sceneObject());
  list->SetName("Dropdown List");
  list->SetActive(true);
  Toggle* item = Same(list.get(), tplObj, itemToggle);
  if (!item) {
    // list_ is not set yet, so Hide would miss this clone.
    Destroy(list.get());
    Hide();
    return;
  }
  SceneObject* itemObj = item->sceneObject();
  SceneObject* contentObj = itemObj->parent();
  RectTransform* itemRt = itemObj->rectTransform();
  float itemHeight = itemRt ? itemRt->rect().height : 20;
  Text* labelTpl = Same(itemObj, itemToggle->sceneObject(), itemText.get());
  Image* imageTpl = Same(itemObj, itemToggle->sceneObject(), itemImage.get());
  // The paths are relative to the item because each row is a clone of the item, not of the whole
  // template.
  std::string labelPath, imagePath;
  if (labelTpl) PathBelow(itemObj, labelTpl->sceneObject(), labelPath);
  if (imageTpl) PathBelow(itemObj, imageTpl->sceneObject(), imagePath);
  for (size_t i = 0; i < options.size(); ++i) {
    SceneObjectPtr row = Instantiate(*itemObj, contentObj);
    row->SetName("Item " + std::to_string(i) + ": " + options[i].text);
    row->SetActive(true);
    if (auto* rrt = row->rectTransform()) {
      // Rows hang from the top edge and stretch across the content: with a height of 20, row 2
      // sits at y = -40.
      rrt->anchorMin = {0, 1};
      rrt->anchorMax = {1, 1};
      rrt->pivot = {0.5f, 1};
      rrt->sizeDelta = {0, itemHeight};
      rrt->anchoredPosition = {0, -itemHeight * static_cast<float>(i)};
    }
    auto findIn = [&](const std::string& path) -> SceneObject* {
      if (path.empty()) return row.get();
      Transform* t = row->transform()->Find(path);
      return t ? t->sceneObject() : nullptr;
    };
    if (labelTpl)
      if (SceneObject* o = findIn(labelPath))
        if (auto* t = o->GetComponent<Text>()) t->SetText(options[i].text);
    if (imageTpl)
      if (SceneObject* o = findIn(imagePath))
        if (auto* im = o->GetComponent<Image>()) {
          im->SetSprite(options[i].image);
          im->SetEnabled(options[i].image != nullptr);
        }
    auto* t = row->GetComponent<Toggle>();
    // The group goes first: one that must keep a toggle on could refuse the change on the next
    // line or switch other rows.
    t->SetGroup(nullptr);
    t->SetIsOnWithoutNotify(static_cast<int>(i) == value_);
    int index = static_cast<int>(i);
    // The flag is ignored on purpose. Clicking the row already chosen switches its toggle off, yet
    // the list still closes, and SetValue raises nothing for an unchanged index.
    t->onValueChanged.AddListener([self, index](bool) {
      if (Dropdown* d = self.get()) {
        d->SetValue(index);
        d->Hide();
      }
    });
  }
  if (auto* crt = contentObj->rectTransform()) crt->sizeDelta.y = itemHeight * static_cast<float>(options.size());
  // The item served only as the pattern for the rows; each row was activated by itself.
  itemObj->SetActive(false);
  // Drawn after (over) the blocker: the list moves to the root canvas, keeping its screen place.
  if (c && rootObj != sceneObject()) {
    // The screen rectangle has to be measured before SetParent changes the list's place. If there
    // is none, the list stays under the dropdown.
    if (auto screen = ScreenRectOf(*list->transform(), {0, 0})) {
      RectTransform* lrt = list->rectTransform();
      Vector2 pivot = lrt ? lrt->pivot : Vector2(0.5f);
      Vector4 at(screen->x + screen->width * pivot.x, screen->y + screen->height * pivot.y, 0, 1);
      Vector2 local = Vector2(glm::inverse(rootObj->transform()->localToWorldMatrix()) * at);
      float scale = c->scaleFactor();
      list->SetParent(rootObj, false);
      if (lrt) {
        lrt->anchorMin = lrt->anchorMax = {0.5f, 0.5f};
        // Screen pixels become canvas units: 300 pixels at scale 2 are 150 units.
        lrt->sizeDelta = Vector2(screen->width, screen->height) / scale;
        lrt->anchoredPosition = local;
      }
    }
  }
  // From here on IsExpanded is true.
  list_ = Ref<SceneObject>(list.get());
}

void Dropdown::Hide() {
  if (SceneObject* l = list_.get()) Destroy(l);
  if (SceneObject* b = blocker_.get()) Destroy(b);
  // Cleared at once, so IsExpanded turns false here and a second Hide does nothing.
  list_ = {};
  blocker_ = {};
}

}  // namespace engine
