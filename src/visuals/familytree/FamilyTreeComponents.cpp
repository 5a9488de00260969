#include "visuals/familytree/FamilyTreeComponents.h"

#include <stdexcept>

#include "engine/core/component_fields.h"
#include "visuals/familytree/JiaZuTree.h"
#include "visuals/familytree/UIScrollViewNode.h"

void LinkFamilyTreeLuaBindings();

namespace {

using engine::Component;
using engine::FieldInfo;

// A reference to a component on an object of the same tree, stored as {"ref": "path"}; clones
// get the matching object of the clone.
template <class T, class C>
FieldInfo ComponentRef(std::string name, engine::Ref<C> T::*member, std::string typeName) {
  FieldInfo f;
  f.name = name;
  f.typeName = typeName;
  f.set = [member, name, typeName](Component& c, const nlohmann::json& j) {
    engine::Ref<engine::SceneObject> o;
    engine::fields::Read(j, o);
    auto& self = static_cast<T&>(c);
    if (!o) {
      self.*member = {};
      return;
    }
    C* target = nullptr;
    if constexpr (std::is_same_v<C, engine::Transform>) target = o->transform();
    else if constexpr (std::is_same_v<C, engine::RectTransform>) target = o->rectTransform();
    else target = o->GetComponent<C>();
    if (!target) throw std::runtime_error(name + ": '" + o->Name() + "' has no " + typeName);
    self.*member = engine::Ref<C>(target);
  };
  f.get = [member](const Component& c, nlohmann::json& j) {
    C* target = (static_cast<const T&>(c).*member).get();
    engine::fields::Write(j, target ? engine::Ref<engine::SceneObject>(target->sceneObject()) : engine::Ref<engine::SceneObject>());
  };
  return f;
}

template <class T>
engine::ComponentTypeInfo& Declare(std::string name) {
  engine::ComponentTypeInfo t;
  t.name = std::move(name);
  t.base = "Behaviour";
  t.type = typeid(T);
  t.factory = [] { return std::make_shared<T>(); };
  return engine::ComponentRegistry::Instance().Add(std::move(t));
}

}  // namespace

void RegisterFamilyTreeComponents() {
  static bool done = false;
  if (done) return;
  done = true;
  engine::RegisterUiComponents();

  auto& card = Declare<HeadNode>("HeadNode");
  card.fields.push_back(ComponentRef("headImagIcon", &HeadNode::headImagIcon, "Image"));
  card.fields.push_back(ComponentRef("showLabel", &HeadNode::showLabel, "Text"));
  card.fields.push_back(ComponentRef("showAgeLabel", &HeadNode::showAgeLabel, "Text"));
  engine::ComponentTypeBuilder<HeadNode>(card)
      .Field("headIcon", &HeadNode::headIcon)
      .Field("isPlayerMsk", &HeadNode::isPlayerMsk)
      .Field("icon1", &HeadNode::icon1)
      .Field("icon2", &HeadNode::icon2)
      .Field("isPlayer", &HeadNode::isPlayer);

  auto& tree = Declare<JiaZuTree>("JiaZuTree");
  tree.fields.push_back(ComponentRef("linerootNode", &JiaZuTree::linerootNode, "Transform"));
  tree.fields.push_back(ComponentRef("headrootNode", &JiaZuTree::headrootNode, "Transform"));
  tree.fields.push_back(ComponentRef("headNodePrefab", &JiaZuTree::headNodePrefab, "HeadNode"));
  tree.fields.push_back(ComponentRef("linePrefab", &JiaZuTree::linePrefab, "RectTransform"));
  tree.fields.push_back(ComponentRef("scroviewnode", &JiaZuTree::scroviewnode, "UIScrollViewNode"));
  tree.fields.push_back(ComponentRef("scaleSlider", &JiaZuTree::scaleSlider, "Slider"));
  engine::ComponentTypeBuilder<JiaZuTree>(tree)
      .Field("headw", &JiaZuTree::headw)
      .Field("headh", &JiaZuTree::headh)
      .Field("rowSpace", &JiaZuTree::rowSpace)
      .Field("colSpace", &JiaZuTree::colSpace);

  auto& view = Declare<UIScrollViewNode>("UIScrollViewNode");
  view.fields.push_back(ComponentRef("jiazutree", &UIScrollViewNode::jiazutree, "JiaZuTree"));
  view.fields.push_back(ComponentRef("treeRootNode", &UIScrollViewNode::treeRootNode, "RectTransform"));
  LinkFamilyTreeLuaBindings();
}
