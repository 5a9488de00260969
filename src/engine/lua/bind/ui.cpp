// The UI controls: graphics (text, images) and selectables (button, toggle, slider) with their events.
#include <algorithm>
#include <optional>
#include <string>

#include "engine/lua/bind/engine_bindings.h"
#include "engine/lua/registry.h"
#include "engine/lua/function.h"
#include "engine/ui/controls.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/input_field.h"
#include "engine/ui/layout.h"
#include "engine/ui/scroll_rect.h"

namespace engine::lua::bind {

namespace {

// Setters and getters for references to other UI objects.
template <class T>
T* Raw(const Ref<T>& r) {
  // T is deduced from the Ref, so the property lambdas below can pass a member without naming its
  // type. The member keeps its reference; the script side gets a plain pointer.
  return r.get();
}
template <class T>
Ref<T> HostRef(T* p) {
  // Null becomes a default-made Ref, which is how a script clears a reference: assigning nothing
  // to targetGraphic, for example, stores an empty handle. The pointer constructor is not reached
  // with null from here.
  return p ? Ref<T>(p) : Ref<T>();
}

}  // namespace

// Within this function, base classes are bound before the classes that name them: Graphic ahead of
// Text, Image and RawImage, and Selectable ahead of the button, toggle, slider, scrollbar, input
// field and dropdown. Keep that order when adding a control. Behaviour is used as a base too but
// is not bound here.
void BindUi(Registry& r) {
  // AddComponent("Button") from scripts goes through the component registry.
  RegisterUiComponents();

  // Color and raycastTarget are bound as bare members, while materialName is written through
  // SetMaterialName so that the graphic's own code handles the change. The string arrives by value
  // and is moved on, which avoids a second copy.
  r.Class<Graphic>("Graphic")
      .Base<Behaviour>()
      .Field("color", &Graphic::color)
      .Field("raycastTarget", &Graphic::raycastTarget)
      .Property("materialName", &Graphic::materialNameValue, [](Graphic& g, std::string v) { g.SetMaterialName(std::move(v)); })
      .Method("SetAllDirty", &Graphic::SetAllDirty);

  // Alignment and fontStyle cross to Lua as integers. The setters clamp before the cast, since a
  // cast alone could store a number with no matching enumerator: alignment 12 becomes 8 and -1
  // becomes 0, and fontStyle is held to 0 to 3. No error is raised, so a script that reads the
  // value back sees the clamped one. A new enumerator beyond these limits needs the bound raised
  // here as well.
  r.Class<Text>("Text")
      .Base<Graphic>()
      .Property("text", &Text::text, [](Text& t, std::string v) { t.SetText(std::move(v)); })
      .Field("fontSize", &Text::fontSize)
      .Field("font", &Text::font)
      .Field("richText", &Text::richText)
      .Field("lineSpacing", &Text::lineSpacing)
      .Property("alignment", [](const Text& t) { return static_cast<int>(t.alignment); },
                [](Text& t, int a) { t.alignment = static_cast<TextAnchor>(std::clamp(a, 0, 8)); })
      .Property("fontStyle", [](const Text& t) { return static_cast<int>(t.fontStyle); },
                [](Text& t, int a) { t.fontStyle = static_cast<FontStyle>(std::clamp(a, 0, 3)); })
      .Property("preferredWidth", [](Text& t) { return t.preferredWidth(); })
      .Property("preferredHeight", [](Text& t) { return t.preferredHeight(); })
      .Event("onTextChanged", &Text::onTextChanged);

  // The type follows the same integer scheme with a range of 0 to 3, so assigning 7 stores 3. The
  // sprite is chosen by name through SetSpriteName, not by writing a member.
  r.Class<Image>("Image")
      .Base<Graphic>()
      .Property("spriteName", &Image::spriteNameValue, [](Image& i, std::string v) { i.SetSpriteName(std::move(v)); })
      .Field("fillAmount", &Image::fillAmount)
      .Property("type", [](const Image& i) { return static_cast<int>(i.type); },
                [](Image& i, int t) { i.type = static_cast<Image::Type>(std::clamp(t, 0, 3)); })
      .Method("SetNativeSize", &Image::SetNativeSize)
      .Field("preserveAspect", &Image::preserveAspect);

  // The texture is also chosen by name, through SetTextureName; uvRect is a plain member that is
  // written directly.
  r.Class<RawImage>("RawImage")
      .Base<Graphic>()
      .Property("textureName", &RawImage::textureNameValue, [](RawImage& i, std::string v) { i.SetTextureName(std::move(v)); })
      .Field("uvRect", &RawImage::uvRect);

  // Registered ahead of EventTrigger, whose AddListener and RemoveListener take these values as
  // their first argument.
  r.Enum<EventTriggerType>("EventTriggerType")
      .Value("PointerEnter", EventTriggerType::PointerEnter)
      .Value("PointerExit", EventTriggerType::PointerExit)
      .Value("PointerDown", EventTriggerType::PointerDown)
      .Value("PointerUp", EventTriggerType::PointerUp)
      .Value("PointerClick", EventTriggerType::PointerClick)
      .Value("Drag", EventTriggerType::Drag)
      .Value("Drop", EventTriggerType::Drop)
      .Value("Scroll", EventTriggerType::Scroll)
      .Value("UpdateSelected", EventTriggerType::UpdateSelected)
      .Value("Select", EventTriggerType::Select)
      .Value("Deselect", EventTriggerType::Deselect)
      .Value("Move", EventTriggerType::Move)
      .Value("InitializePotentialDrag", EventTriggerType::InitializePotentialDrag)
      .Value("BeginDrag", EventTriggerType::BeginDrag)
      .Value("EndDrag", EventTriggerType::EndDrag)
      .Value("Submit", EventTriggerType::Submit)
      .Value("Cancel", EventTriggerType::Cancel);

  // What handlers in scripts receive: a copy of the pointer's state at the event.
  r.Value<PointerEventData>("PointerEventData")
      .ReadOnlyField("pointerId", &PointerEventData::pointerId)
      .ReadOnlyField("position", &PointerEventData::position)
      .ReadOnlyField("delta", &PointerEventData::delta)
      .ReadOnlyField("pressPosition", &PointerEventData::pressPosition)
      .ReadOnlyField("scrollDelta", &PointerEventData::scrollDelta)
      .ReadOnlyField("clickCount", &PointerEventData::clickCount)
      .ReadOnlyField("dragging", &PointerEventData::dragging)
      .ReadOnlyField("eligibleForClick", &PointerEventData::eligibleForClick)
      .Property("button", [](const PointerEventData& d) { return static_cast<int>(d.button); })
      .Property("pointerEnter", [](const PointerEventData& d) { return d.pointerEnter.get(); })
      .Property("pointerPress", [](const PointerEventData& d) { return d.pointerPress.get(); })
      .Property("rawPointerPress", [](const PointerEventData& d) { return d.rawPointerPress.get(); })
      .Property("pointerDrag", [](const PointerEventData& d) { return d.pointerDrag.get(); })
      .Property("pointerCurrentRaycast", [](const PointerEventData& d) { return d.pointerCurrentRaycast.sceneObject.get(); })
      .Property("pointerPressRaycast", [](const PointerEventData& d) { return d.pointerPressRaycast.sceneObject.get(); })
      .Method("IsPointerMoving", [](const PointerEventData& d) { return d.IsPointerMoving(); });

  // The static current is looked up at each read, so it follows a change of event system. The
  // selected object can be read as a property but is changed through SetSelectedGameObject.
  // IsPointerOverGameObject called without an id passes -1 on to the C++ method.
  r.Class<EventSystem>("EventSystem")
      .Base<Behaviour>()
      .StaticProperty("current", [] { return EventSystem::current(); })
      .Field("pixelDragThreshold", &EventSystem::pixelDragThreshold)
      .Field("sendNavigationEvents", &EventSystem::sendNavigationEvents)
      .Property("currentSelectedGameObject", [](const EventSystem& e) { return e.currentSelectedGameObject(); })
      .Method("SetSelectedGameObject", [](EventSystem& e, SceneObject* go) { e.SetSelectedGameObject(go); }, {"selected"})
      .Method("IsPointerOverGameObject", [](const EventSystem& e, std::optional<int> id) { return e.IsPointerOverGameObject(id.value_or(-1)); },
              {"pointerId"});

  // Listeners are added and removed per event type. RemoveAllListeners works on a larger scale: it
  // empties the trigger list itself, so the entries go along with their callbacks, for all event
  // types at once.
  r.Class<EventTrigger>("EventTrigger")
      .Base<Behaviour>()
      .Method("AddListener", [](EventTrigger& t, EventTriggerType type, Function fn) {
        // The function is captured by copy because the listener outlives this call; a reference to
        // the parameter would dangle once AddListener returned.
        return t.AddListener(type, [fn](BaseEventData& d) {
          // The pointer form of dynamic_cast yields null for an event that is not a pointer event,
          // where the reference form would throw.
          auto* p = dynamic_cast<PointerEventData*>(&d);
          // Handlers receive a PointerEventData in either case: a copy of the real one, or a
          // default-made one when the event is of another kind. Since it is a copy, nothing a
          // script does to it reaches the event being dispatched. A handler for a non-pointer
          // event should not read meaning into the fields.
          fn.Call(p ? *p : PointerEventData{});
        });
      }, {"eventID", "callback"})
      .Method("RemoveListener", [](EventTrigger& t, EventTriggerType type, int id) {
        // The loop does not stop at the first match, because several entries may have the same
        // eventID. Null entries are skipped, and a matching entry stays in the list even if its
        // last listener goes.
        for (auto& e : t.triggers)
          if (e && e->eventID == type) e->callback.RemoveListener(id);
      }, {"eventID", "id"})
      .Method("RemoveAllListeners", [](EventTrigger& t) { t.triggers.clear(); });

  // The targetGraphic accessors show the pattern used for object references in the controls below:
  // Raw on the way out, HostRef on the way in, with null clearing the reference.
  r.Class<Selectable>("Selectable")
      .Base<Behaviour>()
      .Field("interactable", &Selectable::interactable)
      .Property("targetGraphic", [](const Selectable& s) { return Raw(s.targetGraphic); },
                [](Selectable& s, Graphic* g) { s.targetGraphic = HostRef(g); })
      .Method("Select", &Selectable::Select)
      .Method("IsInteractable", &Selectable::IsInteractable);

  // Interactable, targetGraphic, Select and IsInteractable come from the Selectable base, so the
  // button adds just its click event and Press.
  r.Class<Button>("Button").Base<Selectable>().Event("onClick", &Button::onClick).Method("Press", &Button::Press);

  // Bound ahead of Toggle, whose group property exchanges pointers of this type. The lambda offers
  // scripts the call without arguments and returns nothing.
  r.Class<ToggleGroup>("ToggleGroup")
      .Base<Behaviour>()
      .Field("allowSwitchOff", &ToggleGroup::allowSwitchOff)
      .Method("AnyTogglesOn", &ToggleGroup::AnyTogglesOn)
      .Method("SetAllTogglesOff", [](ToggleGroup& g) { g.SetAllTogglesOff(); });

  // The group is assigned through SetGroup instead of storing a handle, so the toggle can react to
  // joining or leaving one; a null pointer is passed on to it as it is. The graphic is a plain
  // reference and uses HostRef. A script that wants to set the state by the quieter route calls
  // SetIsOnWithoutNotify, since assigning isOn goes through SetIsOn.
  r.Class<Toggle>("Toggle")
      .Base<Selectable>()
      .Property("group", [](const Toggle& t) { return t.group(); }, [](Toggle& t, ToggleGroup* g) { t.SetGroup(g); })
      .Property("graphic", [](const Toggle& t) { return Raw(t.graphic); }, [](Toggle& t, Graphic* g) { t.graphic = HostRef(g); })
      .Property("isOn", &Toggle::isOn, &Toggle::SetIsOn)
      .Method("SetIsOnWithoutNotify", &Toggle::SetIsOnWithoutNotify, {"value"})
      .Method("Press", &Toggle::Press)
      .Event("onValueChanged", &Toggle::onValueChanged);

  // Value is written through SetValue, but minValue, maxValue and wholeNumbers are bare members,
  // so writing them from here does not itself call SetValue. normalizedValue has no setter: a
  // script moves the slider by assigning value.
  r.Class<Slider>("Slider")
      .Base<Selectable>()
      .Property("value", &Slider::value, &Slider::SetValue)
      .Field("minValue", &Slider::minValue)
      .Field("maxValue", &Slider::maxValue)
      .Field("wholeNumbers", &Slider::wholeNumbers)
      .Property("normalizedValue", &Slider::normalizedValue)
      .Method("SetValueWithoutNotify", &Slider::SetValueWithoutNotify, {"value"})
      .Event("onValueChanged", &Slider::onValueChanged)
      .Property("fillRect", [](const Slider& s) { return Raw(s.fillRect); }, [](Slider& s, RectTransform* t) { s.fillRect = HostRef(t); })
      .Property("handleRect", [](const Slider& s) { return Raw(s.handleRect); }, [](Slider& s, RectTransform* t) { s.handleRect = HostRef(t); });

  // Value and size both pass through setter methods, while numberOfSteps is stored directly. The
  // class is bound ahead of ScrollRect, whose two scrollbar properties refer to it.
  r.Class<Scrollbar>("Scrollbar")
      .Base<Selectable>()
      .Property("value", &Scrollbar::value, &Scrollbar::SetValue)
      .Property("size", &Scrollbar::size, &Scrollbar::SetSize)
      .Field("numberOfSteps", &Scrollbar::numberOfSteps)
      .Method("SetValueWithoutNotify", &Scrollbar::SetValueWithoutNotify, {"value"})
      .Event("onValueChanged", &Scrollbar::onValueChanged);

  // The three normalized positions are written through setters, while velocity and the tuning
  // numbers are direct members. movementType is an integer held to 0 to 2, so 5 is stored as 2.
  // Content, viewport and both scrollbars are references that a script detaches by assigning null.
  r.Class<ScrollRect>("ScrollRect")
      .Base<Behaviour>()
      .Property("content", [](const ScrollRect& s) { return Raw(s.content); }, [](ScrollRect& s, RectTransform* t) { s.content = HostRef(t); })
      .Property("viewport", [](const ScrollRect& s) { return Raw(s.viewport); }, [](ScrollRect& s, RectTransform* t) { s.viewport = HostRef(t); })
      .Field("horizontal", &ScrollRect::horizontal)
      .Field("vertical", &ScrollRect::vertical)
      .Property("movementType", [](const ScrollRect& s) { return static_cast<int>(s.movementType); },
                [](ScrollRect& s, int m) { s.movementType = static_cast<ScrollRect::MovementType>(std::clamp(m, 0, 2)); })
      .Field("elasticity", &ScrollRect::elasticity)
      .Field("inertia", &ScrollRect::inertia)
      .Field("decelerationRate", &ScrollRect::decelerationRate)
      .Field("scrollSensitivity", &ScrollRect::scrollSensitivity)
      .Field("velocity", &ScrollRect::velocity)
      .Property("normalizedPosition", &ScrollRect::normalizedPosition, &ScrollRect::SetNormalizedPosition)
      .Property("horizontalNormalizedPosition", &ScrollRect::horizontalNormalizedPosition, &ScrollRect::SetHorizontalNormalizedPosition)
      .Property("verticalNormalizedPosition", &ScrollRect::verticalNormalizedPosition, &ScrollRect::SetVerticalNormalizedPosition)
      .Property("horizontalScrollbar", [](const ScrollRect& s) { return Raw(s.horizontalScrollbar); },
                [](ScrollRect& s, Scrollbar* b) { s.horizontalScrollbar = HostRef(b); })
      .Property("verticalScrollbar", [](const ScrollRect& s) { return Raw(s.verticalScrollbar); },
                [](ScrollRect& s, Scrollbar* b) { s.verticalScrollbar = HostRef(b); })
      .Method("StopMovement", &ScrollRect::StopMovement)
      .Event("onValueChanged", &ScrollRect::onValueChanged);

  // contentType is held to 0 to 9 and lineType to 0 to 2, so 12 and 5 become 9 and 2. The caret
  // can be moved by assignment, but the two selection ends have getters alone. Text has two ways
  // in: assigning it calls SetText, and SetTextWithoutNotify is a separate method for scripts that
  // must not set off their own change handler.
  r.Class<InputField>("InputField")
      .Base<Selectable>()
      .Property("text", &InputField::text, [](InputField& f, std::string v) { f.SetText(std::move(v)); })
      .Method("SetTextWithoutNotify", [](InputField& f, std::string v) { f.SetTextWithoutNotify(std::move(v)); }, {"value"})
      .Field("characterLimit", &InputField::characterLimit)
      .Field("readOnly", &InputField::readOnly)
      .Property("contentType", [](const InputField& f) { return static_cast<int>(f.contentType); },
                [](InputField& f, int t) { f.contentType = static_cast<InputField::ContentType>(std::clamp(t, 0, 9)); })
      .Property("lineType", [](const InputField& f) { return static_cast<int>(f.lineType); },
                [](InputField& f, int t) { f.lineType = static_cast<InputField::LineType>(std::clamp(t, 0, 2)); })
      .Property("textComponent", [](const InputField& f) { return Raw(f.textComponent); }, [](InputField& f, Text* t) { f.textComponent = HostRef(t); })
      .Property("placeholder", [](const InputField& f) { return Raw(f.placeholder); }, [](InputField& f, Graphic* g) { f.placeholder = HostRef(g); })
      .Property("isFocused", &InputField::isFocused)
      .Property("caretPosition", &InputField::caretPosition, &InputField::SetCaretPosition)
      .Property("selectionAnchorPosition", &InputField::selectionAnchorPosition)
      .Property("selectionFocusPosition", &InputField::selectionFocusPosition)
      .Method("ActivateInputField", &InputField::ActivateInputField)
      .Method("DeactivateInputField", &InputField::DeactivateInputField)
      .Event("onValueChanged", &InputField::onValueChanged)
      .Event("onEndEdit", &InputField::onEndEdit);

  // The option list itself is not handed to Lua; scripts work through a count, a lookup by index
  // and methods that add or clear. The count is cast to int because size() is unsigned. AddOption
  // wraps its one string in a vector, as AddOptions takes a list.
  r.Class<Dropdown>("Dropdown")
      .Base<Selectable>()
      .Property("value", &Dropdown::value, &Dropdown::SetValue)
      .Method("SetValueWithoutNotify", &Dropdown::SetValueWithoutNotify, {"value"})
      .Property("optionCount", [](const Dropdown& d) { return static_cast<int>(d.options.size()); })
      .Method("GetOptionText", [](const Dropdown& d, int i) {
        // The index counts from zero, unlike a Lua table. With three options, 0 to 2 return text,
        // while -1 and 3 return an empty string and raise no error. Testing i >= 0 first matters:
        // a negative int cast to size_t would turn into a huge index.
        return i >= 0 && i < static_cast<int>(d.options.size()) ? d.options[static_cast<size_t>(i)].text : std::string();
      }, {"index"})
      .Method("AddOption", [](Dropdown& d, std::string text) { d.AddOptions(std::vector<std::string>{std::move(text)}); }, {"text"})
      .Method("ClearOptions", &Dropdown::ClearOptions)
      .Method("RefreshShownValue", &Dropdown::RefreshShownValue)
      .Method("Show", &Dropdown::Show)
      .Method("Hide", &Dropdown::Hide)
      .Event("onValueChanged", &Dropdown::onValueChanged);

  // Scripts get static calls and no instance members. The lambdas pass the rectangle straight on
  // and return nothing to Lua.
  r.Class<LayoutRebuilder>("LayoutRebuilder")
      .Static("ForceRebuildLayoutImmediate", [](RectTransform* rt) { LayoutRebuilder::ForceRebuildLayoutImmediate(rt); }, {"layoutRoot"})
      .Static("MarkLayoutForRebuild", [](RectTransform* rt) { LayoutRebuilder::MarkLayoutForRebuild(rt); }, {"rect"});
}

}  // namespace engine::lua::bind
