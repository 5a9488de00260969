/*
 * Describes the family tree's three components to the engine's registry, so that they can be
 * created by name and have their fields filled from a scene. Each type is declared with a factory,
 * then given its component references and its other fields. Registration runs once per process,
 * starts with the UI types and ends by linking the Lua bindings.
 */
#include "visuals/familytree/FamilyTreeComponents.h"

#include <stdexcept>

#include "engine/core/component_fields.h"
#include "visuals/familytree/JiaZuTree.h"
#include "visuals/familytree/UIScrollViewNode.h"

void LinkFamilyTreeLuaBindings();

namespace {

using engine::Component;
using engine::FieldInfo;

// Returns the registry's own entry, so fields pushed onto it afterwards count as registered. Each
// entry is completed before the next Declare call. T must be default-constructible for the
// factory.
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
  // Set before the work starts, so a nested call returns at once; a registration that throws is
  // not tried again.
  done = true;
  engine::RegisterUiComponents();

  auto& card = Declare<HeadNode>("HeadNode");
  card.fields.push_back(engine::fields::ComponentRefField("headImagIcon", &HeadNode::headImagIcon, "Image"));
  card.fields.push_back(engine::fields::ComponentRefField("showLabel", &HeadNode::showLabel, "Text"));
  card.fields.push_back(engine::fields::ComponentRefField("showAgeLabel", &HeadNode::showAgeLabel, "Text"));
  // The builder adds to the same entry, so these fields follow the component references above.
  engine::ComponentTypeBuilder<HeadNode>(card)
      .Field("headIcon", &HeadNode::headIcon)
      .Field("isPlayerMsk", &HeadNode::isPlayerMsk)
      .Field("icon1", &HeadNode::icon1)
      .Field("icon2", &HeadNode::icon2)
      .Field("isPlayer", &HeadNode::isPlayer);

  auto& tree = Declare<JiaZuTree>("JiaZuTree");
  tree.fields.push_back(engine::fields::ComponentRefField("linerootNode", &JiaZuTree::linerootNode, "Transform"));
  tree.fields.push_back(engine::fields::ComponentRefField("headrootNode", &JiaZuTree::headrootNode, "Transform"));
  tree.fields.push_back(engine::fields::ComponentRefField("headNodePrefab", &JiaZuTree::headNodePrefab, "HeadNode"));
  tree.fields.push_back(engine::fields::ComponentRefField("linePrefab", &JiaZuTree::linePrefab, "RectTransform"));
  // The tree and the scroll view refer to each other, so one of them has to be named before it is
  // declared; the target type is therefore given as a string.
  tree.fields.push_back(engine::fields::ComponentRefField("scroviewnode", &JiaZuTree::scroviewnode, "UIScrollViewNode"));
  tree.fields.push_back(engine::fields::ComponentRefField("scaleSlider", &JiaZuTree::scaleSlider, "Slider"));
  engine::ComponentTypeBuilder<JiaZuTree>(tree)
      .Field("headw", &JiaZuTree::headw)
      .Field("headh", &JiaZuTree::headh)
      .Field("rowSpace", &JiaZuTree::rowSpace)
      .Field("colSpace", &JiaZuTree::colSpace);

  auto& view = Declare<UIScrollViewNode>("UIScrollViewNode");
  view.fields.push_back(engine::fields::ComponentRefField("jiazutree", &UIScrollViewNode::jiazutree, "JiaZuTree"));
  view.fields.push_back(engine::fields::ComponentRefField("treeRootNode", &UIScrollViewNode::treeRootNode, "RectTransform"));
  LinkFamilyTreeLuaBindings();
}
