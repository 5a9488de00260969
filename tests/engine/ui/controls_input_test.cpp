// Controls driven through the event system: buttons, toggle groups, sliders, scrollbars, scroll
// views, input fields and dropdowns, with pointers and keys fed to the engine input.
#include "engine/ui/dropdown.h"
#include "engine/ui/input_field.h"
#include "engine/ui/scroll_rect.h"
#include "ui_fixture.h"

namespace {

using namespace engine;

// Input is static state, so it is cleared before and after each test. The helpers feed it and then
// run frames, because controls react only when a frame is processed. A node without a parent is
// placed relative to the screen point (400, 300), so an offset of (-200, 0) is clicked at (200,
// 300).
class ControlsInputTest : public engine::testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    Input::Reset();
  }
  void TearDown() override {
    // Undoes SetUp in reverse: first the input, then the base fixture.
    Input::Reset();
    UiFixture::TearDown();
  }
  template <class C>
  C* Control(const std::string& name, SceneObject* parent, Vector2 size, Vector2 pos = {0, 0}) {
    auto* o = Node(name, parent, size, pos);
    // The image gives the pointer something to hit; without a graphic the control would get no
    // events.
    o->AddComponent<Image>();
    return o->AddComponent<C>();
  }
  // Leaving out down keeps the button as it was, which is how a drag moves with the button held.
  // Position and button are both set before the frame, so one frame sees them together.
  void At(Vector2 p, std::optional<bool> down = std::nullopt) {
    Input::SetMousePosition(p);
    if (down) Input::SetMouseButton(0, *down);
    Frame();
  }
  // Press and release need a frame each. Set within one frame, the second would overwrite the
  // first.
  void Click(Vector2 p) {
    At(p, true);
    At(p, false);
  }
  // Takes steps + 2 frames: the press at from, the moves, and the release at to. From 350 to 450
  // in two steps the pointer is at 350, 400 and 450, and is released at 450.
  void Drag(Vector2 from, Vector2 to, int steps) {
    At(from, true);
    for (int i = 1; i <= steps; ++i) At(from + (to - from) * (static_cast<float>(i) / steps));
    At(to, false);
  }
};

TEST_F(ControlsInputTest, ButtonsClickOnlyWhenInteractableAndToggleGroupsKeepOneOn) {
  auto* b = Control<Button>("B", nullptr, {100, 50}, {-200, 0});
  int clicks = 0;
  b->onClick.AddListener([&] { ++clicks; });
  auto* groupObj = Node("Group", nullptr, {10, 10});
  auto* group = groupObj->AddComponent<ToggleGroup>();
  Toggle* t[3];
  for (int i = 0; i < 3; ++i) {
    // The toggles are centred at x = 400, 460 and 520 on y = 400, 50 wide with a gap of 10, so
    // each click meets one only.
    t[i] = Control<Toggle>("T" + std::to_string(i), nullptr, {50, 50}, {static_cast<float>(60 * i), 100});
    // The states are set before the toggles join the group, so it starts with exactly one on.
    t[i]->SetIsOnWithoutNotify(i == 0);
    t[i]->SetGroup(group);
  }
  Frame();
  Click({200, 300});
  b->interactable = false;
  // The second click falls on a disabled button, so the count stays at 1.
  Click({200, 300});
  EXPECT_EQ(clicks, 1);
  std::vector<std::string> changes;
  // Added after the setup, so only changes from clicks are recorded. i is captured by value, as
  // each listener needs its own number.
  for (int i = 0; i < 3; ++i) t[i]->onValueChanged.AddListener([&, i](bool on) { changes.push_back(std::to_string(i) + (on ? "+" : "-")); });
  Click({460, 400});  // T1
  // The toggle that goes off reports before the one that goes on.
  EXPECT_EQ(changes, (std::vector<std::string>{"0-", "1+"}));
  Click({460, 400});
  EXPECT_TRUE(t[1]->isOn()) << "the last one on stays on";
  // Lifts the rule that one must stay on, so the same click now turns the last one off.
  group->allowSwitchOff = true;
  Click({460, 400});
  EXPECT_FALSE(t[1]->isOn());
  EXPECT_FALSE(group->AnyTogglesOn());
}

TEST_F(ControlsInputTest, SliderAndScrollbarFollowThePointer) {
  auto* slider = Control<Slider>("Slider", nullptr, {200, 20});
  // Stretched over the whole slider, so the handle's anchor, a fraction of this area, equals the
  // normalized value.
  auto* area = Node("Handle Area", slider->sceneObject(), {0, 0}, {0, 0}, {0, 0}, {1, 1});
  slider->handleRect = Ref<RectTransform>(Node("Handle", area, {10, 10})->rectTransform());
  slider->minValue = 0;
  slider->maxValue = 10;
  slider->wholeNumbers = true;
  std::vector<float> values;
  slider->onValueChanged.AddListener([&](float v) { values.push_back(v); });
  Frame();
  // The slider spans 300 to 500. The points 350, 400 and 450 give 2.5, 5 and 7.5, rounded to 3, 5
  // and 8. The release at 450 changes nothing and so adds no fourth event.
  Drag({350, 300}, {450, 300}, 2);
  EXPECT_EQ(values, (std::vector<float>{3, 5, 8})) << "pressed at a quarter (2.5 rounds up), dragged to three quarters";
  // The handle follows the rounded value, 8 of 10, and not the pointer's 0.75.
  EXPECT_FLOAT_EQ(slider->handleRect->anchorMin.x, 0.8f);
  slider->direction = SliderDirection::RightToLeft;
  Click({350, 300});
  EXPECT_EQ(slider->value(), 8) << "a quarter from the left is three quarters from the right";

  auto* bar = Control<Scrollbar>("Bar", nullptr, {20, 200}, {200, 0});
  bar->direction = Scrollbar::Direction::BottomToTop;
  auto* sliding = Node("Sliding", bar->sceneObject(), {0, 0}, {0, 0}, {0, 0}, {1, 1});
  bar->handleRect = Ref<RectTransform>(Node("Handle", sliding, {0, 0})->rectTransform());
  // The bar spans 200 to 400 in y, so at size 0.5 the handle is 100 long and has 100 left to move
  // in.
  bar->SetSize(0.5f);
  Frame();
  At({600, 250}, true);  // on the handle, 50 below its centre at 300... the handle spans 200..300
  // Pressing on the handle doesn't make it jump. It moves by as much as the pointer does: 50 / 100
  // = 0.5.
  At({600, 300});
  At({600, 300}, false);
  EXPECT_NEAR(bar->value(), 0.5f, 1e-4) << "the handle moves by the pointer's 50 of 100 free units";
}

TEST_F(ControlsInputTest, ScrollViewDragsSpringsBackAndGlides) {
  auto* view = Node("View", nullptr, {200, 200});
  // The background image catches the pointer for the whole view, as the content has no graphic of
  // its own.
  view->AddComponent<Image>();
  view->AddComponent<RectMask2D>();
  auto* scroll = view->AddComponent<ScrollRect>();
  // Anchor and pivot are at the top left, so anchoredPosition.y is 0 at the top and grows as the
  // content moves up. With 1000 of content in a view of 200, the bottom is at 800.
  auto* content = Node("Content", view, {200, 1000}, {0, 0}, {0, 1}, {0, 1}, {0, 1});
  scroll->content = Ref<RectTransform>(content->rectTransform());
  scroll->horizontal = false;
  Frame();
  EXPECT_FLOAT_EQ(scroll->verticalNormalizedPosition(), 1) << "at the top";
  std::vector<Vector2> changes;
  scroll->onValueChanged.AddListener([&](Vector2 v) { changes.push_back(v); });

  // The pointer moves down by 100, which would pull the content to -100 and open a gap at the top.
  Drag({400, 300}, {400, 200}, 4);  // pull down at the top: rubber band
  float pulled = content->rectTransform()->anchoredPosition.y;
  EXPECT_LT(pulled, 0);
  EXPECT_GT(pulled, -100) << "an overshoot shows less than the pointer moved";
  for (int i = 0; i < 60; ++i) Frame();
  EXPECT_NEAR(content->rectTransform()->anchoredPosition.y, 0, 0.5) << "sprung back within a second";

  // The pointer travels 150 up in three steps, so there is speed left at the release.
  Drag({400, 200}, {400, 350}, 3);  // a fast flick up
  float released = content->rectTransform()->anchoredPosition.y;
  EXPECT_GT(scroll->velocity.y, 0);
  Frame();
  float after1 = content->rectTransform()->anchoredPosition.y;
  EXPECT_GT(after1, released) << "inertia keeps it moving";
  for (int i = 0; i < 600; ++i) Frame();
  // Exactly zero, not just small: the slowing down must come to a real end, or the view would go
  // on moving by tiny amounts.
  EXPECT_EQ(scroll->velocity.y, 0) << "deceleration stops it";
  EXPECT_FALSE(changes.empty());

  scroll->movementType = ScrollRect::MovementType::Clamped;
  // The normalized position runs the other way from anchoredPosition.y: 1 is the top and 0 the
  // bottom.
  scroll->SetVerticalNormalizedPosition(0);
  Frame();
  EXPECT_NEAR(content->rectTransform()->anchoredPosition.y, 800, 1e-3) << "the bottom";
  // This drag would take the content 150 further up, past its end.
  Drag({400, 200}, {400, 350}, 2);
  EXPECT_NEAR(content->rectTransform()->anchoredPosition.y, 800, 1e-3) << "clamped at the end";
  // Scrolling up moves the content towards the top, so y falls, from 800 to 799.
  Input::AddMouseScrollDelta({0, 1});
  Frame();
  EXPECT_NEAR(content->rectTransform()->anchoredPosition.y, 799, 1e-3) << "the wheel scrolls up by its sensitivity";
  scroll->StopMovement();
  EXPECT_EQ(scroll->velocity, Vector2(0, 0));
}

TEST_F(ControlsInputTest, InputFieldTakesTextAndKeysWithLimitsAndValidation) {
  auto* field = Control<InputField>("Field", nullptr, {300, 40});
  auto* label = Node("Text", field->sceneObject(), {0, 0}, {0, 0}, {0, 0}, {1, 1})->AddComponent<Text>();
  field->textComponent = Ref<Text>(label);
  field->characterLimit = 5;
  std::vector<std::string> changed, ended;
  field->onValueChanged.AddListener([&](const std::string& s) { changed.push_back(s); });
  field->onEndEdit.AddListener([&](const std::string& s) { ended.push_back(s); });
  Frame();
  // The field takes text only while it has the focus, which this click gives it.
  Click({400, 300});
  ASSERT_TRUE(field->isFocused());
  Input::AddInputString("ab你好xyz");
  Frame();
  // a, b, the two ideographs and x make five units, so the limit counts UTF-16 units and not UTF-8
  // bytes. What doesn't fit is dropped.
  EXPECT_EQ(field->text(), "ab你好x") << "five UTF-16 units";
  EXPECT_EQ(label->text(), field->text());
  Input::PressKey(KeyCode::Backspace);
  // Both keys arrive in one frame and act in order: Backspace removes the x, then the caret steps
  // back over the last ideograph to position 3.
  Input::PressKey(KeyCode::LeftArrow);
  Frame();
  Input::AddInputString("!");
  Frame();
  EXPECT_EQ(field->text(), "ab你!好");
  // The "!" went in at position 3, and the caret stands after it.
  EXPECT_EQ(field->caretPosition(), 4);
  Input::PressKey(KeyCode::Return);
  Frame();
  EXPECT_FALSE(field->isFocused());
  EXPECT_EQ(ended, (std::vector<std::string>{"ab你!好"}));
  EXPECT_EQ(changed.back(), "ab你!好");

  // A validator and a content type, then Escape restores the text editing began with.
  field->characterLimit = 0;
  field->contentType = InputField::ContentType::IntegerNumber;
  // Returning 0 rejects the character.
  field->onValidateInput = [](const std::string&, int, char16_t c) -> char16_t { return c == '7' ? 0 : c; };
  field->SetText("");
  Click({400, 300});
  Input::AddInputString("-12a7-3");
  Frame();
  // The letter a is no digit, the 7 is turned down by the validator, and the second minus isn't at
  // the start. What remains is -123.
  EXPECT_EQ(field->text(), "-123");
  Input::PressKey(KeyCode::Escape);
  Frame();
  EXPECT_EQ(field->text(), "") << "canceled";
  // Canceling ends the edit as well, so onEndEdit fires with the restored text.
  EXPECT_EQ(ended.back(), "");
  field->contentType = InputField::ContentType::Standard;
  field->onValidateInput = nullptr;
  // One unit is free beside the "a", while the emoji typed below needs two.
  field->characterLimit = 2;
  field->SetText("a");
  Click({400, 300});
  EXPECT_EQ(field->selectedText(), "a") << "focus selects the text";
  // End drops the selection. With "a" still selected, typing would replace it, and the pair would
  // fit into the limit of 2.
  Input::PressKey(KeyCode::End);
  Frame();
  Input::AddInputString("\xF0\x9F\x98\x80");
  Frame();
  EXPECT_EQ(field->text(), "a") << "a surrogate pair that does not fit is not split";
  // The listeners refer to the local vectors, which are gone by the time the engine is torn down.
  field->onEndEdit.RemoveAllListeners();  // the field ends editing when the engine goes
  field->onValueChanged.RemoveAllListeners();
}

TEST_F(ControlsInputTest, DropdownShowsItsOptionsAndTakesTheChosenOne) {
  auto* dd = Control<Dropdown>("Dropdown", nullptr, {200, 40});
  dd->captionText = Ref<Text>(Node("Label", dd->sceneObject(), {0, 0}, {0, 0}, {0, 0}, {1, 1})->AddComponent<Text>());
  // Anchored to the lower edge of the dropdown with its pivot at the top, so the list opens
  // downwards from 20 below it.
  auto* tpl = Node("Template", dd->sceneObject(), {0, 150}, {0, -20}, {0, 0}, {1, 0}, {0.5f, 1});
  tpl->AddComponent<Image>();
  auto* content = Node("Content", tpl, {0, 0}, {0, 0}, {0, 1}, {1, 1}, {0.5f, 1});
  auto* item = Node("Item", content, {0, 40}, {0, 0}, {0, 1}, {1, 1}, {0.5f, 1});
  item->AddComponent<Image>();
  item->AddComponent<Toggle>();
  dd->itemText = Ref<Text>(Node("Item Label", item, {0, 0}, {0, 0}, {0, 0}, {1, 1})->AddComponent<Text>());
  // The template only serves as a pattern and must not show itself.
  tpl->SetActive(false);
  dd->templateRect = Ref<RectTransform>(tpl->rectTransform());
  dd->AddOptions(std::vector<std::string>{"苹果", "香蕉", "樱桃"});
  std::vector<int> values;
  dd->onValueChanged.AddListener([&](int v) { values.push_back(v); });
  Frame();
  // The first option is shown without any choice being made, and no change event is counted for it
  // below.
  EXPECT_EQ(dd->captionText->text(), "苹果");
  Click({400, 300});
  ASSERT_TRUE(dd->IsExpanded());
  Frame();
  int rows = 0;
  // Searches the opened list only, so the caption can't be counted as a row.
  for (auto* t : dd->list()->GetComponentsInChildren<Text>())
    if (t->text() == "香蕉") ++rows;
  EXPECT_EQ(rows, 1);
  // The list hangs 20 below the caption (bottom 280), rows 40 high: the second spans 220..180.
  Click({400, 200});
  EXPECT_FALSE(dd->IsExpanded());
  // Listeners get the index of the option, counted from 0.
  EXPECT_EQ(values, (std::vector<int>{1}));
  EXPECT_EQ(dd->captionText->text(), "香蕉");
  Frame();
  Click({400, 300});
  ASSERT_TRUE(dd->IsExpanded());
  Frame();
  Click({50, 50});
  EXPECT_FALSE(dd->IsExpanded()) << "a click outside closes the list";
  // Closing without a choice raises no event: the single entry is still the one from before.
  EXPECT_EQ(values.size(), 1u);
}

TEST_F(ControlsInputTest, TintFollowsTheStateAndKeysNavigateAndSubmit) {
  auto* a = Control<Button>("A", nullptr, {100, 50}, {-150, 0});
  auto* b = Control<Button>("B", nullptr, {100, 50}, {150, 0});
  // As far to the right as B but 200 higher, so it competes with B when the right arrow is
  // pressed.
  auto* far = Control<Button>("Far", nullptr, {100, 50}, {150, 200});
  (void)far;
  int bClicks = 0;
  b->onClick.AddListener([&] { ++bClicks; });
  Frame();
  // The tint is read from the renderer of the target graphic, which is where the state's colour
  // ends up.
  auto tint = [](Button* x) { return x->targetGraphic->canvasRenderer()->tint; };
  EXPECT_EQ(tint(a), a->colors.normalColor);
  At({250, 300});
  EXPECT_EQ(tint(a), a->colors.highlightedColor);
  At({250, 300}, true);
  EXPECT_EQ(tint(a), a->colors.pressedColor);
  At({250, 300}, false);
  EXPECT_EQ(EventSystem::current()->currentSelectedGameObject(), a->sceneObject()) << "a press selects";
  // The pointer leaves, but the button stays selected and so doesn't return to its normal colour.
  At({10, 10});
  EXPECT_EQ(tint(a), a->colors.selectedColor);
  Input::PressKey(KeyCode::RightArrow);
  Frame();
  EXPECT_EQ(EventSystem::current()->currentSelectedGameObject(), b->sceneObject()) << "the nearest to the right, not the far one";
  Input::PressKey(KeyCode::Return);
  Frame();
  EXPECT_EQ(bClicks, 1) << "submit presses the selected button";
  b->interactable = false;
  Frame();
  // The disabled colour wins, although B was the selected button just before.
  EXPECT_EQ(tint(b), b->colors.disabledColor);
}

TEST_F(ControlsInputTest, ScrollbarsAndTheirScrollViewMoveEachOther) {
  auto* view = Node("View", nullptr, {200, 200});
  view->AddComponent<Image>();
  auto* scroll = view->AddComponent<ScrollRect>();
  auto* content = Node("Content", view, {200, 600}, {0, 0}, {0, 1}, {0, 1}, {0, 1});
  scroll->content = Ref<RectTransform>(content->rectTransform());
  scroll->horizontal = false;
  scroll->movementType = ScrollRect::MovementType::Clamped;
  auto* bar = Control<Scrollbar>("Bar", nullptr, {20, 200}, {120, 0});
  // Makes value 1 the top, the same sense as the view's normalized position.
  bar->direction = Scrollbar::Direction::BottomToTop;
  auto* area = Node("Sliding", bar->sceneObject(), {0, 0}, {0, 0}, {0, 0}, {1, 1});
  bar->handleRect = Ref<RectTransform>(Node("Handle", area, {0, 0})->rectTransform());
  scroll->verticalScrollbar = Ref<Scrollbar>(bar);
  Frame();
  Frame();
  // The view shows 200 of 600, which leaves 400 to scroll.
  EXPECT_NEAR(bar->size(), 1.0f / 3, 1e-4) << "a third of the content shows";
  EXPECT_NEAR(bar->value(), 1, 1e-4) << "at the top";
  // Works at once: the content is checked below without a frame in between. The other way round,
  // the bar follows the view on the next frame.
  bar->SetValue(0);
  EXPECT_NEAR(content->rectTransform()->anchoredPosition.y, 400, 1e-3) << "the bar moved the content to the bottom";
  scroll->SetVerticalNormalizedPosition(0.5f);
  Frame();
  EXPECT_NEAR(bar->value(), 0.5f, 1e-4) << "the view moved the bar";
}

TEST_F(ControlsInputTest, TheCaretBlinksAfterTheTextAndTheSelectionCoversIt) {
  auto* field = Control<InputField>("Field", nullptr, {300, 40});
  auto* label = Node("Text", field->sceneObject(), {0, 0}, {0, 0}, {0, 0}, {1, 1})->AddComponent<Text>();
  label->fontSize = 20;
  // Caret and selection are placed by the glyphs of this label, so the field needs it before the
  // text is set.
  field->textComponent = Ref<Text>(label);
  field->SetText("AB");
  Frame();
  Click({400, 300});
  Frame();
  ASSERT_TRUE(field->caret());
  // Returns a fresh copy on each call, so every check sees the geometry of the latest frame.
  auto quads = [&] { return field->caret()->canvasRenderer()->vertices(); };
  ASSERT_EQ(quads().size(), 4u) << "focus selects everything: one band";
  // Vertices 0 and 2 are opposite corners of the quad, so their difference gives its width and
  // height.
  EXPECT_FLOAT_EQ(quads()[2].position.x - quads()[0].position.x, 24) << "two 12-unit glyphs";
  EXPECT_FLOAT_EQ(quads()[2].position.y - quads()[0].position.y, 24) << "one 24-unit line";
  // The selection begins at the first glyph, so its left edge marks where the text starts.
  float textLeft = quads()[0].position.x;
  Input::PressKey(KeyCode::End);
  Frame();
  Frame();
  ASSERT_EQ(quads().size(), 4u) << "the caret";
  EXPECT_FLOAT_EQ(quads()[0].position.x, textLeft + 24) << "after the text";
  // Band and caret both have four vertices. The width tells them apart.
  EXPECT_FLOAT_EQ(quads()[2].position.x - quads()[0].position.x, field->caretWidth);
  bool hidden = false;
  // Stops at the first frame without geometry, so the test doesn't depend on the exact blink rate.
  for (int i = 0; i < 60 && !hidden; ++i) {
    Frame();
    hidden = quads().empty();
  }
  EXPECT_TRUE(hidden) << "it blinks off within a second";
  // Presses on a focused field place the caret at the nearest gap; drags select.
  label->alignment = TextAnchor::MiddleLeft;
  Frame();
  Vector2 origin(250, 300);  // the field's left edge, on screen
  // The gaps between glyphs lie at 0, 12 and 24; the one nearest to 13 is 12, position 1.
  Click(origin + Vector2(13, 0));
  EXPECT_EQ(field->caretPosition(), 1) << "just past the first 12-unit glyph";
  Click(origin + Vector2(100, 0));
  EXPECT_EQ(field->caretPosition(), 2) << "beyond the text: its end";
  // The press at 1 is nearest to gap 0. The end at 20 is past 18, the middle of B, so it goes to
  // gap 24, position 2.
  Drag(origin + Vector2(1, 0), origin + Vector2(20, 0), 2);
  EXPECT_EQ(field->selectionAnchorPosition(), 0);
  EXPECT_EQ(field->selectionFocusPosition(), 2) << "dragged from the start past the middle of B";
  EXPECT_EQ(field->selectedText(), "AB");
  field->DeactivateInputField();
  Frame();
  // Without the focus neither caret nor selection is drawn.
  EXPECT_TRUE(quads().empty());
}

}  // namespace
