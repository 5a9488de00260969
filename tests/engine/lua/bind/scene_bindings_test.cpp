// Scripts building and driving screens: scene objects, transforms, components and UI controls.
#include <string>

#include "engine/assets/scene_tree.h"
#include "engine/core/layers.h"
#include "engine/ui/controls.h"
#include "engine_lua_fixture.h"

namespace bindtest {
namespace {

using ::testing::HasSubstr;

class SceneBindingsTest : public EngineLuaTest {};

TEST_F(SceneBindingsTest, BuildsAScreenFromLua) {
  // The title's anchors span the parent's full width, so a sizeDelta of -20 makes it 20 narrower
  // than the parent. Vertically both anchors sit at the top, so 80 is the height itself, and with
  // the centred pivot an offset of -40 puts the upper edge flush with the parent's. Near the end,
  // the path lookup skips the inactive object while Transform.Find still returns it; code that
  // switches hidden panels on depends on that difference.
  Run(R"lua(
    local root = SceneObject.New("UIRoot", true)
    local normal = SceneObject.New("NormalRoot", true)
    normal.transform:SetParent(root.transform, false)
    local label = SceneObject.New("Title", true)
    label:SetParent(normal)
    label.tag = "Title"
    label.layer = Layers.NameToLayer("UI")

    local rt = label.transform
    assert(tostring(rt):find("^RectTransform"), tostring(rt))
    rt.anchorMin = Vector2.New(0, 1)
    rt.anchorMax = Vector2.New(1, 1)
    rt.sizeDelta = Vector2.New(-20, 80)
    rt.anchoredPosition = Vector2.New(0, -40)

    local text = label:AddComponent("Text")
    text.text = "Hello"
    text.color = Color.red
    label:AddComponent("Button")

    local found = SceneObject.Find("UIRoot/NormalRoot")
    assert(found == normal, "path lookup")
    assert(found.transform:Find("Title").gameObject == label)
    assert(found.transform.childCount == 1 and found.transform:GetChild(0).sceneObject == label)
    assert(#root.children == 1 and normal.parent == root)
    assert(SceneObject.FindWithTag("Title") == label)

    -- components come back as their own class, and base names find subclasses
    local t = SceneObject.Find("Title"):GetComponent("Text")
    assert(t.text == "Hello" and t.fontSize == 14)
    assert(root:GetComponentInChildren("Graphic") == t)
    assert(#root:GetComponentsInChildren("Selectable") == 1)
    assert(label:GetComponent("Toggle") == nil)
    assert(t.sceneObject == label and t.transform == rt and t.enabled)

    local second = SceneObject.New("Second", true)
    second.transform:SetParent(normal.transform)
    second.transform:SetAsFirstSibling()
    assert(second.transform:GetSiblingIndex() == 0 and rt:GetSiblingIndex() == 1)
    second:SetActive(false)
    assert(not second.activeInHierarchy and SceneObject.Find("UIRoot/NormalRoot/Second") == nil)
    assert(normal.transform:Find("Second") ~= nil, "transform lookups include inactive objects")
  )lua");
  // The same objects are now read from C++, which shows that the setters reached the native
  // components and did not just store values on the Lua side.
  auto* title = engine::SceneObject::Find("UIRoot/NormalRoot/Title");
  ASSERT_NE(title, nullptr);
  auto* text = title->GetComponent<engine::Text>();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), "Hello");
  EXPECT_EQ(text->color, (engine::Color{1, 0, 0, 1}));
  // The object was created with true as second argument, which gives it a RectTransform in place
  // of a plain Transform.
  auto* rt = title->rectTransform();
  ASSERT_NE(rt, nullptr);
  EXPECT_EQ(rt->sizeDelta, engine::Vector2(-20, 80));
  EXPECT_EQ(rt->anchorMin, engine::Vector2(0, 1));
  EXPECT_EQ(title->layer(), engine::Layers::NameToLayer("UI"));
  EXPECT_EQ(title->tag(), "Title");
}

TEST_F(SceneBindingsTest, TransformValuesAreCopies) {
  // Vectors cross into Lua by value, so changing p.x moves nothing until p is assigned back. The
  // child sits at local (1, 0, 0) under a parent at x = 9 turned 30 degrees about y, which puts it
  // at 9 + cos 30 = 9.866 in x and -sin 30 = -0.5 in z. The rect's x of -100 is minus half the
  // width of 200, since the default pivot is the centre.
  Run(R"lua(
    local o = SceneObject.New("Mover")
    local t = o.transform
    local p = t.localPosition
    p.x = 9
    assert(t.localPosition.x == 0, "a read position is a copy")
    t.localPosition = p
    assert(t.localPosition.x == 9)
    t.localEulerAngles = Vector3.New(0, 30, 0)
    assert(math.abs(t.localEulerAngles.y - 30) < 1e-3)
    local child = SceneObject.New("Child").transform
    child:SetParent(t, false)
    child.localPosition = Vector3.New(1, 0, 0)
    local w = child.position
    -- parent moved to x=9 and turned 30 degrees about y
    local a = math.rad(30)
    assert(math.abs(w.x - (9 + math.cos(a))) < 1e-4 and math.abs(w.z + math.sin(a)) < 1e-4, tostring(w))
    local r = SceneObject.New("R", true).transform
    r.sizeDelta = Vector2.New(200, 100)
    assert(r.rect.width == 200 and r.rect.height == 100 and r.rect.x == -100)
  )lua");
}

TEST_F(SceneBindingsTest, ControlEventsReachLuaListeners) {
  // The controls are made in C++ and the listeners in Lua, so each event has to cross from native
  // code into the script.
  auto holder = engine::SceneObject::Create("Panel", true);
  auto* button = holder->AddComponent<engine::Button>();
  auto* toggle = holder->AddComponent<engine::Toggle>();
  auto* slider = holder->AddComponent<engine::Slider>();
  // Results go into globals because C++ and later chunks read them, while onClick stays local and
  // is captured by removeClick: RemoveListener needs the very function that was added. The
  // slider's maxValue is set before its value, so 25 is clamped to 10 and the listener hears the
  // clamped number. SetValueWithoutNotify then moves the slider to 3, or 0.3 of its range, and
  // leaves slid at 10.
  Run(R"lua(
    local o = SceneObject.Find("Panel")
    clicks, toggled, slid = 0, nil, nil
    local function onClick() clicks = clicks + 1 end
    o:GetComponent("Button").onClick:AddListener(onClick)
    o:GetComponent("Toggle").onValueChanged:AddListener(function(on) toggled = on end)
    local s = o:GetComponent("Slider")
    s.onValueChanged:AddListener(function(v) slid = v end)
    s.maxValue = 10
    s.value = 25
    assert(s.value == 10 and slid == 10, "clamped and notified")
    s:SetValueWithoutNotify(3)
    assert(slid == 10 and math.abs(s.normalizedValue - 0.3) < 1e-6)
    removeClick = function() return o:GetComponent("Button").onClick:RemoveListener(onClick) end
  )lua");
  // Press delivers its event directly, so the counters can be checked without stepping the engine.
  button->Press();
  button->Press();
  toggle->Press();
  EXPECT_EQ(Global<int>("clicks"), 2);
  // The toggle starts on, so one press reports false. The variable began as nil, which keeps a
  // reported false apart from a listener that was never called.
  Run("assert(toggled == false, tostring(toggled))");
  EXPECT_EQ(slider->value(), 3.0f);

  // A removed listener hears nothing more; a disabled button delivers no click.
  EXPECT_TRUE(state.Call<bool>("removeClick"));
  button->Press();
  EXPECT_EQ(Global<int>("clicks"), 2);
  // With the first listener gone, a new one is needed to make the next check mean something: if
  // the disabled button still delivered its click, the count would go from 2 to 12.
  Run("o2 = SceneObject.Find('Panel'):GetComponent('Button'); o2.onClick:AddListener(function() clicks = clicks + 10 end)");
  button->interactable = false;
  button->Press();
  EXPECT_EQ(Global<int>("clicks"), 2);
}

TEST_F(SceneBindingsTest, DestroyedObjectsRaiseInsteadOfCrashing) {
  // Both handles are globals so that they survive the chunk and can be tried again after the
  // native objects are gone.
  Run(R"lua(
    victim = SceneObject.New("Victim", true)
    label = victim:AddComponent("Text")
    Object.Destroy(victim)
    assert(victim.name == "Victim", "destruction waits for the end of the frame")
  )lua");
  // Destruction is carried out during this step, and the Text goes together with the object that
  // holds it.
  eng.Step(0.02);
  EXPECT_EQ(engine::SceneObject::Find("Victim"), nullptr);
  // A handle outlives its object, so every access has to check it first. The message names the
  // class of the handle used, SceneObject for the one and Text for the other.
  EXPECT_THAT(ErrorOf("return victim.name"), HasSubstr("attempt to use a destroyed SceneObject"));
  EXPECT_THAT(ErrorOf("victim:SetActive(true)"), HasSubstr("attempt to use a destroyed SceneObject"));
  EXPECT_THAT(ErrorOf("label.text = 'x'"), HasSubstr("attempt to use a destroyed Text"));
  // Lua evaluates label.transform before it makes the call, so the error comes from reading the
  // dead Text, and SetParent is never entered.
  EXPECT_THAT(ErrorOf("SceneObject.New('P').transform:SetParent(label.transform)"), HasSubstr("destroyed Text"));
  // IsNull is the way to ask about a handle that may be dead, since it answers where reading a
  // member would raise.
  Run("assert(IsNull(victim) and IsNull(label) and not IsNull(SceneObject.New()))");
}

TEST_F(SceneBindingsTest, BadArgumentsNameClassMethodAndArgument) {
  // The target is a global because each case below runs as a chunk of its own.
  Run("obj = SceneObject.New('Target', true)");
  // Argument numbers leave out self, so the value given to obj:SetActive is #1. Call errors name
  // the class that declares the method, as in Transform.GetChild, although the object is a
  // RectTransform; errors about members name the object's own class. Failures inside the engine,
  // such as child 3 of an object without children, are prefixed with the method that was called.
  const struct {
    const char* code;
    const char* message;
  } cases[] = {
      {"obj:SetActive('yes')", "bad argument #1 to 'SceneObject.SetActive' (boolean expected, got string)"},
      {"obj.transform:GetChild('x')", "bad argument #1 to 'Transform.GetChild' (number expected, got string)"},
      {"obj.transform:SetParent(Vector3.New(1, 2, 3))", "'Transform.SetParent'"},
      {"obj.transform.localPosition = 5", "Vector3 expected, got number"},
      {"Preferences.SetInt('k', {})", "bad argument #2 to 'Preferences.SetInt' (number expected, got table)"},
      {"obj:AddComponent('Nope')", "SceneObject.AddComponent: unknown component type 'Nope'"},
      {"obj.transform:GetChild(3)", "Transform.GetChild: Transform child out of bounds"},
      {"obj.transform.nothing = 1", "'RectTransform' has no member 'nothing'"},
      {"obj.transform.childCount = 1", "'childCount' of 'RectTransform' is read-only"},
      {"Object.Instantiate(Vector3.New())", "'Object.Instantiate'"},
      {"Time.timeScale = -1", "timeScale must not be negative"},
  };
  for (const auto& c : cases) EXPECT_THAT(ErrorOf(c.code), HasSubstr(c.message)) << c.code;
}

TEST_F(SceneBindingsTest, InstantiatesLiveObjectsAndPrefabs) {
  // The prefab has a child as well as a component with a field value, so the script can tell that
  // the whole tree and its data are instantiated.
  SetGlobal("prefab", engine::Prefab::FromJson("Card", R"({"name": "Card", "components": [
      {"type": "RectTransform", "fields": {}}, {"type": "Text", "fields": {"text": "card"}}],
      "children": [{"name": "Icon", "components": [{"type": "Image", "fields": {}}]}]})"));
  // Instantiating a component copies the object that holds it. The copy made without a parent
  // argument ends up at the top level, even though the card it came from sits under List. A
  // texture is neither a prefab nor part of a scene, and is refused with an error.
  Run(R"lua(
    local parent = SceneObject.New("List", true)
    local card = Object.Instantiate(prefab, parent.transform)
    assert(card.parent == parent and card:GetComponent("Text").text == "card")
    assert(card.transform:Find("Icon"):GetComponent("Image") ~= nil)
    local copy = Object.Instantiate(card:GetComponent("Text"))
    assert(copy ~= card and copy.parent == nil and copy:GetComponent("Text").text == "card")
    local ok, err = pcall(Object.Instantiate, Texture2D.New(2, 2))
    assert(not ok and err:find("cannot instantiate a Texture"), err)
  )lua");
}

}  // namespace
}  // namespace bindtest
