// The UI components by name, for prefabs, scenes and AddComponent from scripts.
#include "engine/core/component_fields.h"
#include "engine/ui/canvas.h"
#include "engine/ui/controls.h"
#include "engine/ui/layout.h"

namespace engine {

namespace {

// An enumeration stored as its number; values outside [0, count) are refused with their names.
template <class T, class E>
FieldInfo EnumField(std::string name, E T::*member, int count, std::string what) {
  FieldInfo f;
  f.name = name;
  f.typeName = "int";
  f.set = [member, count, name, what](Component& c, const nlohmann::json& j) {
    int v = j.get<int>();
    if (v < 0 || v >= count) throw std::runtime_error(name + " must be " + what);
    static_cast<T&>(c).*member = static_cast<E>(v);
  };
  f.get = [member](const Component& c, nlohmann::json& j) { j = static_cast<int>(static_cast<const T&>(c).*member); };
  return f;
}

template <class T>
ComponentTypeInfo& Info(std::string name, std::string base) {
  ComponentTypeInfo info;
  info.name = std::move(name);
  info.base = std::move(base);
  info.type = typeid(T);
  if constexpr (!std::is_abstract_v<T>) info.factory = [] { return std::make_shared<T>(); };
  return ComponentRegistry::Instance().Add(std::move(info));
}

}  // namespace

void RegisterUiComponents() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterComponent<Behaviour>("Behaviour");
  RegisterComponent<CanvasRenderer>("CanvasRenderer");
  RegisterComponent<Graphic>("Graphic", "Behaviour")
      .Field("color", &Graphic::color)
      .Field("raycastTarget", &Graphic::raycastTarget)
      .Property("material", &Graphic::materialNameValue, &Graphic::SetMaterialName);
  auto& text = Info<Text>("Text", "Graphic");
  text.fields.push_back(EnumField("alignment", &Text::alignment, 9, "0..8 (upper left .. lower right)"));
  text.fields.push_back(EnumField("fontStyle", &Text::fontStyle, 4, "0 (normal), 1 (bold), 2 (italic) or 3 (bold and italic)"));
  text.fields.push_back(EnumField("horizontalOverflow", &Text::horizontalOverflow, 2, "0 (wrap) or 1 (overflow)"));
  text.fields.push_back(EnumField("verticalOverflow", &Text::verticalOverflow, 2, "0 (truncate) or 1 (overflow)"));
  ComponentTypeBuilder<Text>(text)
      .Property("text", &Text::text, &Text::SetText)
      .Field("fontSize", &Text::fontSize)
      .Property("font", &Text::fontNameValue, &Text::SetFontName)
      .Field("lineSpacing", &Text::lineSpacing)
      .Field("richText", &Text::richText);

  auto& image = Info<Image>("Image", "Graphic");
  image.fields.push_back(EnumField("type", &Image::type, 4, "0 (simple), 1 (sliced), 2 (tiled) or 3 (filled)"));
  FieldInfo method;
  method.name = "fillMethod";
  method.typeName = "int";
  method.set = [](Component& c, const nlohmann::json& j) {
    int v = j.get<int>();
    if (v != 0 && v != 1 && v != 4) throw std::runtime_error("fillMethod must be 0 (horizontal), 1 (vertical) or 4 (radial 360)");
    static_cast<Image&>(c).fillMethod = static_cast<Image::FillMethod>(v);
  };
  method.get = [](const Component& c, nlohmann::json& j) { j = static_cast<int>(static_cast<const Image&>(c).fillMethod); };
  image.fields.push_back(std::move(method));
  ComponentTypeBuilder<Image>(image)
      .Property("sprite", &Image::spriteNameValue, &Image::SetSpriteName)
      .Field("fillAmount", &Image::fillAmount)
      .Field("fillClockwise", &Image::fillClockwise)
      .Field("fillOrigin", &Image::fillOrigin)
      .Field("fillCenter", &Image::fillCenter)
      .Field("preserveAspect", &Image::preserveAspect)
      .Field("pixelsPerUnitMultiplier", &Image::pixelsPerUnitMultiplier);
  RegisterComponent<RawImage>("RawImage", "Graphic")
      .Property("texture", &RawImage::textureNameValue, &RawImage::SetTextureName)
      .Field("uvRect", &RawImage::uvRect);
  RegisterComponent<EmptyGraphic>("EmptyGraphic", "Graphic");

  RegisterComponent<Selectable>("Selectable", "Behaviour").Field("interactable", &Selectable::interactable);
  RegisterComponent<Button>("Button", "Selectable");
  RegisterComponent<Toggle>("Toggle", "Selectable").Property("isOn", &Toggle::isOn, &Toggle::SetIsOnWithoutNotify);
  RegisterComponent<Slider>("Slider", "Selectable")
      .Field("minValue", &Slider::minValue)
      .Field("maxValue", &Slider::maxValue)
      .Field("wholeNumbers", &Slider::wholeNumbers)
      .Property("value", &Slider::value, &Slider::SetValueWithoutNotify);

  auto& canvas = Info<Canvas>("Canvas", "Behaviour");
  canvas.fields.push_back(EnumField("renderMode", &Canvas::renderMode, 3, "0 (overlay), 1 (camera) or 2 (world)"));
  ComponentTypeBuilder<Canvas>(canvas)
      .Field("sortingOrder", &Canvas::sortingOrder)
      .Field("overrideSorting", &Canvas::overrideSorting);
  auto& scaler = Info<CanvasScaler>("CanvasScaler", "Behaviour");
  scaler.fields.push_back(EnumField("uiScaleMode", &CanvasScaler::uiScaleMode, 2, "0 (constant pixel size) or 1 (scale with screen size)"));
  ComponentTypeBuilder<CanvasScaler>(scaler)
      .Field("scaleFactor", &CanvasScaler::scaleFactor)
      .Field("referenceResolution", &CanvasScaler::referenceResolution)
      .Field("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight);
  RegisterComponent<GraphicRaycaster>("GraphicRaycaster", "Behaviour").Field("blockingObjects", &GraphicRaycaster::blockingObjects);
  RegisterComponent<RectMask2D>("RectMask2D", "Behaviour").Field("padding", &RectMask2D::padding);

  RegisterComponent<LayoutElement>("LayoutElement", "Behaviour")
      .Field("ignoreLayout", &LayoutElement::ignoreLayout)
      .Field("minWidth", &LayoutElement::minWidth)
      .Field("minHeight", &LayoutElement::minHeight)
      .Field("preferredWidth", &LayoutElement::preferredWidth)
      .Field("preferredHeight", &LayoutElement::preferredHeight)
      .Field("flexibleWidth", &LayoutElement::flexibleWidth)
      .Field("flexibleHeight", &LayoutElement::flexibleHeight);
  auto groupFields = [](ComponentTypeInfo& info) {
    info.fields.push_back(EnumField("childAlignment", &LayoutGroup::childAlignment, 9, "0..8 (upper left .. lower right)"));
    FieldInfo pad;
    pad.name = "padding";
    pad.typeName = "Vector4";
    pad.set = [](Component& c, const nlohmann::json& j) {
      auto& p = static_cast<LayoutGroup&>(c).padding;
      p = {j.at(0).get<int>(), j.at(1).get<int>(), j.at(2).get<int>(), j.at(3).get<int>()};
    };
    pad.get = [](const Component& c, nlohmann::json& j) {
      auto& p = static_cast<const LayoutGroup&>(c).padding;
      j = {p.left, p.right, p.top, p.bottom};
    };
    info.fields.push_back(std::move(pad));
  };
  groupFields(Info<LayoutGroup>("LayoutGroup", "Behaviour"));
  for (const char* name : {"HorizontalLayoutGroup", "VerticalLayoutGroup"}) {
    auto& info = std::string_view(name) == "HorizontalLayoutGroup" ? Info<HorizontalLayoutGroup>(name, "LayoutGroup")
                                                                    : Info<VerticalLayoutGroup>(name, "LayoutGroup");
    ComponentTypeBuilder<HorizontalOrVerticalLayoutGroup>(info)
        .Field("spacing", &HorizontalOrVerticalLayoutGroup::spacing)
        .Field("childForceExpandWidth", &HorizontalOrVerticalLayoutGroup::childForceExpandWidth)
        .Field("childForceExpandHeight", &HorizontalOrVerticalLayoutGroup::childForceExpandHeight)
        .Field("childControlWidth", &HorizontalOrVerticalLayoutGroup::childControlWidth)
        .Field("childControlHeight", &HorizontalOrVerticalLayoutGroup::childControlHeight)
        .Field("reverseArrangement", &HorizontalOrVerticalLayoutGroup::reverseArrangement);
  }
  auto& grid = Info<GridLayoutGroup>("GridLayoutGroup", "LayoutGroup");
  grid.fields.push_back(EnumField("startCorner", &GridLayoutGroup::startCorner, 4, "0..3"));
  grid.fields.push_back(EnumField("startAxis", &GridLayoutGroup::startAxis, 2, "0 (horizontal) or 1 (vertical)"));
  grid.fields.push_back(EnumField("constraint", &GridLayoutGroup::constraint, 3, "0 (flexible), 1 (columns) or 2 (rows)"));
  ComponentTypeBuilder<GridLayoutGroup>(grid)
      .Field("cellSize", &GridLayoutGroup::cellSize)
      .Field("spacing", &GridLayoutGroup::spacing)
      .Field("constraintCount", &GridLayoutGroup::constraintCount);
  auto& fitter = Info<ContentSizeFitter>("ContentSizeFitter", "Behaviour");
  fitter.fields.push_back(EnumField("horizontalFit", &ContentSizeFitter::horizontalFit, 3, "0 (unconstrained), 1 (min) or 2 (preferred)"));
  fitter.fields.push_back(EnumField("verticalFit", &ContentSizeFitter::verticalFit, 3, "0 (unconstrained), 1 (min) or 2 (preferred)"));
}

}  // namespace engine
