// The UI components by name, for prefabs, scenes and AddComponent from scripts.
#include "engine/core/component_fields.h"
#include "engine/ui/canvas.h"
#include "engine/ui/controls.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/input_field.h"
#include "engine/ui/layout.h"
#include "engine/ui/scroll_rect.h"

namespace engine {

namespace {

// An enumeration stored as its number; values outside [0, count) are refused with their names.
template <class T, class E>
FieldInfo EnumField(std::string name, E T::*member, int count, std::string what) {
  FieldInfo f;
  f.name = name;
  f.typeName = "int";
  // The setter outlives this call, so it captures the name and message by value. The range check
  // comes before the write, so a refused number leaves the member as it was: with count 9, a 9
  // throws and 8 is stored. The message text is not derived from count, so the two must be changed
  // together.
  f.set = [member, count, name, what](Component& c, const nlohmann::json& j) {
    int v = j.get<int>();
    if (v < 0 || v >= count) throw std::runtime_error(name + " must be " + what);
    // The cast to T is unchecked: the setter must only be given components of the type it was
    // registered for, or of one derived from it.
    static_cast<T&>(c).*member = static_cast<E>(v);
  };
  f.get = [member](const Component& c, nlohmann::json& j) { j = static_cast<int>(static_cast<const T&>(c).*member); };
  return f;
}

// A reference to a component on another object of the same tree: {"ref": "path"} as for objects.
template <class T, class C>
FieldInfo RefField(std::string name, Ref<C> T::*member) {
  // Builds a temporary C just to ask for its type name, so C must be default constructible.
  // Callers name no template arguments, since both T and C are deduced from the member pointer.
  return fields::ComponentRefField(std::move(name), member, std::string(C().TypeName()));
}

}  // namespace

void RegisterUiComponents() {
  // Later calls return here, so the types and their field lists are not added twice. Below, each
  // type that is named as a base is registered before the types that name it; keep that order when
  // adding one.
  static bool done = false;
  if (done) return;
  done = true;
  RegisterComponent<Behaviour>("Behaviour");
  RegisterComponent<CanvasRenderer>("CanvasRenderer");
  RegisterComponent<Graphic>("Graphic", "Behaviour")
      .Field("color", &Graphic::color)
      .Field("raycastTarget", &Graphic::raycastTarget)
      .Property("material", &Graphic::materialNameValue, &Graphic::SetMaterialName);
  // The reference matters: fields pushed by hand and those added by the builder below must land in
  // the same registered entry, and a copy would lose them. This pattern recurs for types that mix
  // hand-made fields with plain ones, and each reference is finished with before the next type is
  // added.
  auto& text = AddComponentType<Text>("Text", "Graphic");
  text.fields.push_back(EnumField("alignment", &Text::alignment, 9, "0..8 (upper left .. lower right)"));
  text.fields.push_back(EnumField("fontStyle", &Text::fontStyle, 4, "0 (normal), 1 (bold), 2 (italic) or 3 (bold and italic)"));
  text.fields.push_back(EnumField("horizontalOverflow", &Text::horizontalOverflow, 2, "0 (wrap) or 1 (overflow)"));
  text.fields.push_back(EnumField("verticalOverflow", &Text::verticalOverflow, 2, "0 (truncate) or 1 (overflow)"));
  // Continues the entry above rather than starting a new one. Property pairs a getter with a
  // setter, so text and font are written through SetText and SetFontName, while Field points
  // straight at a member.
  ComponentTypeBuilder<Text>(text)
      .Property("text", &Text::text, &Text::SetText)
      .Field("fontSize", &Text::fontSize)
      .Property("font", &Text::fontNameValue, &Text::SetFontName)
      .Field("lineSpacing", &Text::lineSpacing)
      .Field("richText", &Text::richText);

  auto& image = AddComponentType<Image>("Image", "Graphic");
  image.fields.push_back(EnumField("type", &Image::type, 4, "0 (simple), 1 (sliced), 2 (tiled) or 3 (filled)"));
  // Made by hand because the accepted numbers have a gap. EnumField tests only a range, so a count
  // of 5 would let 2 and 3 through.
  FieldInfo method;
  method.name = "fillMethod";
  method.typeName = "int";
  method.set = [](Component& c, const nlohmann::json& j) {
    int v = j.get<int>();
    // Refuses before the cast, so a 2 throws and the image keeps its former fillMethod.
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

  auto& selectable = AddComponentType<Selectable>("Selectable", "Behaviour");
  selectable.fields.push_back(EnumField("transition", &Selectable::transition, 2, "0 (none) or 1 (colour tint)"));
  selectable.fields.push_back(RefField("targetGraphic", &Selectable::targetGraphic));
  ComponentTypeBuilder<Selectable>(selectable).Field("interactable", &Selectable::interactable);
  RegisterComponent<Button>("Button", "Selectable");
  RegisterComponent<ToggleGroup>("ToggleGroup", "Behaviour").Field("allowSwitchOff", &ToggleGroup::allowSwitchOff);
  auto& toggle = AddComponentType<Toggle>("Toggle", "Selectable");
  toggle.fields.push_back(RefField("graphic", &Toggle::graphic));
  // Toggle's group is read and written through group() and SetGroup instead of a Ref member, so
  // RefField cannot describe it and the two functions are written out.
  FieldInfo group;
  group.name = "group";
  group.typeName = "ToggleGroup";
  group.set = [](Component& c, const nlohmann::json& j) {
    // The JSON refers to a scene object, not to the component. The object is resolved first and
    // its ToggleGroup looked up on it; an empty reference passes null to SetGroup.
    Ref<SceneObject> o;
    fields::Read(j, o);
    static_cast<Toggle&>(c).SetGroup(o ? o->GetComponent<ToggleGroup>() : nullptr);
  };
  group.get = [](const Component& c, nlohmann::json& j) {
    // Writes the object that holds the group, the same form the setter reads, so a saved value can
    // be loaded again. No group is written as an empty reference.
    ToggleGroup* g = static_cast<const Toggle&>(c).group();
    fields::Write(j, g ? Ref<SceneObject>(g->sceneObject()) : Ref<SceneObject>());
  };
  toggle.fields.push_back(std::move(group));
  // Loading a toggle goes through SetIsOnWithoutNotify, not SetIsOn or a bare member. The value of
  // Slider, Scrollbar and Dropdown and the text of InputField are wired to their WithoutNotify
  // setters in the same way.
  ComponentTypeBuilder<Toggle>(toggle).Property("isOn", &Toggle::isOn, &Toggle::SetIsOnWithoutNotify);
  auto& slider = AddComponentType<Slider>("Slider", "Selectable");
  slider.fields.push_back(EnumField("direction", &Slider::direction, 4, "0..3 (left to right .. top to bottom)"));
  slider.fields.push_back(RefField("fillRect", &Slider::fillRect));
  slider.fields.push_back(RefField("handleRect", &Slider::handleRect));
  // The value is listed after minValue, maxValue and wholeNumbers. Keep it last, so that code
  // applying the fields in list order has the limits in place before SetValueWithoutNotify runs.
  ComponentTypeBuilder<Slider>(slider)
      .Field("minValue", &Slider::minValue)
      .Field("maxValue", &Slider::maxValue)
      .Field("wholeNumbers", &Slider::wholeNumbers)
      .Property("value", &Slider::value, &Slider::SetValueWithoutNotify);
  auto& scrollbar = AddComponentType<Scrollbar>("Scrollbar", "Selectable");
  scrollbar.fields.push_back(EnumField("direction", &Scrollbar::direction, 4, "0..3 (left to right .. top to bottom)"));
  scrollbar.fields.push_back(RefField("handleRect", &Scrollbar::handleRect));
  ComponentTypeBuilder<Scrollbar>(scrollbar)
      .Property("value", &Scrollbar::value, &Scrollbar::SetValueWithoutNotify)
      .Property("size", &Scrollbar::size, &Scrollbar::SetSize)
      .Field("numberOfSteps", &Scrollbar::numberOfSteps);
  auto& scroll = AddComponentType<ScrollRect>("ScrollRect", "Behaviour");
  scroll.fields.push_back(RefField("content", &ScrollRect::content));
  scroll.fields.push_back(RefField("viewport", &ScrollRect::viewport));
  scroll.fields.push_back(RefField("horizontalScrollbar", &ScrollRect::horizontalScrollbar));
  scroll.fields.push_back(RefField("verticalScrollbar", &ScrollRect::verticalScrollbar));
  scroll.fields.push_back(EnumField("movementType", &ScrollRect::movementType, 3, "0 (unrestricted), 1 (elastic) or 2 (clamped)"));
  ComponentTypeBuilder<ScrollRect>(scroll)
      .Field("horizontal", &ScrollRect::horizontal)
      .Field("vertical", &ScrollRect::vertical)
      .Field("elasticity", &ScrollRect::elasticity)
      .Field("inertia", &ScrollRect::inertia)
      .Field("decelerationRate", &ScrollRect::decelerationRate)
      .Field("scrollSensitivity", &ScrollRect::scrollSensitivity);
  auto& input = AddComponentType<InputField>("InputField", "Selectable");
  input.fields.push_back(RefField("textComponent", &InputField::textComponent));
  input.fields.push_back(RefField("placeholder", &InputField::placeholder));
  input.fields.push_back(EnumField("contentType", &InputField::contentType, 10, "0..9 (standard .. custom)"));
  input.fields.push_back(EnumField("lineType", &InputField::lineType, 3, "0 (single), 1 (multi, submit) or 2 (multi, newline)"));
  ComponentTypeBuilder<InputField>(input)
      .Property("text", &InputField::text, &InputField::SetTextWithoutNotify)
      .Field("characterLimit", &InputField::characterLimit)
      .Field("readOnly", &InputField::readOnly);
  auto& dropdown = AddComponentType<Dropdown>("Dropdown", "Selectable");
  dropdown.fields.push_back(RefField("template", &Dropdown::templateRect));
  dropdown.fields.push_back(RefField("captionText", &Dropdown::captionText));
  dropdown.fields.push_back(RefField("captionImage", &Dropdown::captionImage));
  dropdown.fields.push_back(RefField("itemText", &Dropdown::itemText));
  dropdown.fields.push_back(RefField("itemImage", &Dropdown::itemImage));
  // The list needs its own functions because each entry may take two forms on input but has one on
  // output: ["A", {"text": "B"}] loads as two options and is written back as ["A", "B"].
  FieldInfo opts;
  opts.name = "options";
  opts.typeName = "string[]";
  opts.set = [](Component& c, const nlohmann::json& j) {
    auto& d = static_cast<Dropdown&>(c);
    // The new list replaces the old one instead of adding to it, and a JSON null or empty array
    // leaves no options.
    d.options.clear();
    // An entry that is not a string must be an object with a "text" string, otherwise at() or
    // get() throws. By then the old options are gone and the entries before the bad one are
    // already in. The second member of each option starts out null, as the JSON has no place for
    // it.
    for (auto& o : j) d.options.push_back({o.is_string() ? o.get<std::string>() : o.at("text").get<std::string>(), nullptr});
    // Runs once, after the list is complete, so the refresh works on the new options and not on a
    // partly filled list.
    d.RefreshShownValue();
  };
  opts.get = [](const Component& c, nlohmann::json& j) {
    j = nlohmann::json::array();
    for (auto& o : static_cast<const Dropdown&>(c).options) j.push_back(o.text);
  };
  dropdown.fields.push_back(std::move(opts));
  ComponentTypeBuilder<Dropdown>(dropdown).Property("value", &Dropdown::value, &Dropdown::SetValueWithoutNotify);
  RegisterComponent<EventTrigger>("EventTrigger", "Behaviour");
  RegisterComponent<EventSystem>("EventSystem", "Behaviour").Field("pixelDragThreshold", &EventSystem::pixelDragThreshold);

  auto& canvas = AddComponentType<Canvas>("Canvas", "Behaviour");
  canvas.fields.push_back(EnumField("renderMode", &Canvas::renderMode, 3, "0 (overlay), 1 (camera) or 2 (world)"));
  ComponentTypeBuilder<Canvas>(canvas)
      .Field("sortingOrder", &Canvas::sortingOrder)
      .Field("overrideSorting", &Canvas::overrideSorting);
  auto& scaler = AddComponentType<CanvasScaler>("CanvasScaler", "Behaviour");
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
  // Called once, for LayoutGroup itself. The horizontal, vertical and grid groups name LayoutGroup
  // as their base and do not list childAlignment and padding again.
  auto groupFields = [](ComponentTypeInfo& info) {
    info.fields.push_back(EnumField("childAlignment", &LayoutGroup::childAlignment, 9, "0..8 (upper left .. lower right)"));
    FieldInfo pad;
    pad.name = "padding";
    pad.typeName = "Vector4";
    pad.set = [](Component& c, const nlohmann::json& j) {
      auto& p = static_cast<LayoutGroup&>(c).padding;
      // The four numbers are read before the assignment, so an array that is too short throws in
      // at() and leaves the padding unchanged. Elements past the fourth are ignored, and fractions
      // are cut off: 2.9 becomes 2.
      p = {j.at(0).get<int>(), j.at(1).get<int>(), j.at(2).get<int>(), j.at(3).get<int>()};
    };
    pad.get = [](const Component& c, nlohmann::json& j) {
      auto& p = static_cast<const LayoutGroup&>(c).padding;
      // The order is left, right, top, bottom. The setter fills the members by position, so this
      // order and the one it relies on must stay the same for a saved padding to load unchanged.
      j = {p.left, p.right, p.top, p.bottom};
    };
    info.fields.push_back(std::move(pad));
  };
  groupFields(AddComponentType<LayoutGroup>("LayoutGroup", "Behaviour"));
  // Both types take the same six fields, so one loop serves them and a field added here reaches
  // both.
  for (const char* name : {"HorizontalLayoutGroup", "VerticalLayoutGroup"}) {
    // The string_view makes this a comparison of characters; == on two char pointers would compare
    // addresses. Both branches yield a reference to the registered entry, so info is not a copy.
    auto& info = std::string_view(name) == "HorizontalLayoutGroup" ? AddComponentType<HorizontalLayoutGroup>(name, "LayoutGroup")
                                                                    : AddComponentType<VerticalLayoutGroup>(name, "LayoutGroup");
    // The builder is typed on the shared base class, where these members are reached for either
    // type. That base is not registered under a name of its own.
    ComponentTypeBuilder<HorizontalOrVerticalLayoutGroup>(info)
        .Field("spacing", &HorizontalOrVerticalLayoutGroup::spacing)
        .Field("childForceExpandWidth", &HorizontalOrVerticalLayoutGroup::childForceExpandWidth)
        .Field("childForceExpandHeight", &HorizontalOrVerticalLayoutGroup::childForceExpandHeight)
        .Field("childControlWidth", &HorizontalOrVerticalLayoutGroup::childControlWidth)
        .Field("childControlHeight", &HorizontalOrVerticalLayoutGroup::childControlHeight)
        .Field("reverseArrangement", &HorizontalOrVerticalLayoutGroup::reverseArrangement);
  }
  // The grid has its own spacing member, separate from the one the horizontal and vertical groups
  // share, so a change to one does not carry over to the other.
  auto& grid = AddComponentType<GridLayoutGroup>("GridLayoutGroup", "LayoutGroup");
  grid.fields.push_back(EnumField("startCorner", &GridLayoutGroup::startCorner, 4, "0..3"));
  grid.fields.push_back(EnumField("startAxis", &GridLayoutGroup::startAxis, 2, "0 (horizontal) or 1 (vertical)"));
  grid.fields.push_back(EnumField("constraint", &GridLayoutGroup::constraint, 3, "0 (flexible), 1 (columns) or 2 (rows)"));
  ComponentTypeBuilder<GridLayoutGroup>(grid)
      .Field("cellSize", &GridLayoutGroup::cellSize)
      .Field("spacing", &GridLayoutGroup::spacing)
      .Field("constraintCount", &GridLayoutGroup::constraintCount);
  auto& fitter = AddComponentType<ContentSizeFitter>("ContentSizeFitter", "Behaviour");
  // Each axis has its own field with the same three choices, so width and height can be fitted
  // differently, such as 0 across and 2 down.
  fitter.fields.push_back(EnumField("horizontalFit", &ContentSizeFitter::horizontalFit, 3, "0 (unconstrained), 1 (min) or 2 (preferred)"));
  fitter.fields.push_back(EnumField("verticalFit", &ContentSizeFitter::verticalFit, 3, "0 (unconstrained), 1 (min) or 2 (preferred)"));
}

}  // namespace engine
