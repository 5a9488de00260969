/*
 * Checks the UI controls in two ways: by calling them directly and by building them from a JSON
 * description. Listeners append to local vectors or counters, so each test compares the full
 * history of events instead of the final state. The second test follows one tree from parsed JSON
 * through lookup by path to a clone whose fields must match the live original. No frame is
 * stepped, so events and fields must be up to date as soon as each call returns.
 */
#include "engine/ui/controls.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/core/engine.h"
#include "engine/core/scene_json.h"

namespace {

using namespace engine;

class ControlsTest : public ::testing::Test {
 protected:
  // Runs before each test, so registering the same types again in one process has to be harmless.
  void SetUp() override { RegisterUiComponents(); }
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  Engine engine{clock};
};

TEST_F(ControlsTest, EventsFireOnChangeOnlyAndRespectInteractable) {
  auto obj = SceneObject::Create("Panel", true);
  auto* slider = obj->AddComponent<Slider>();
  auto* button = obj->AddComponent<Button>();
  auto* toggle = obj->AddComponent<Toggle>();
  std::vector<float> values;
  int clicks = 0;
  std::vector<bool> toggles;
  slider->onValueChanged.AddListener([&](float v) { values.push_back(v); });
  button->onClick.AddListener([&] { ++clicks; });
  toggle->onValueChanged.AddListener([&](bool on) { toggles.push_back(on); });
  // Four calls give three events: the second 0.5 is silent, 7 becomes 1 and -1 becomes 0.
  slider->SetValue(0.5f);
  slider->SetValue(0.5f);
  slider->SetValue(7.0f);
  slider->SetValue(-1.0f);
  EXPECT_EQ(values, (std::vector<float>{0.5f, 1.0f, 0.0f})) << "clamped to 0..1, unchanged values are silent";
  button->Press();
  button->interactable = false;
  button->Press();
  EXPECT_EQ(clicks, 1);
  // The toggle starts on, so this press reports false; SetIsOn(false) then changes nothing and
  // stays silent.
  toggle->Press();
  toggle->SetIsOn(false);
  toggle->SetIsOn(true);
  EXPECT_EQ(toggles, (std::vector<bool>{false, true}));
  obj->SetActive(false);
  // Interactable is restored first, so the inactive object is the only reason left for ignoring
  // the press.
  button->interactable = true;
  button->Press();
  EXPECT_EQ(clicks, 1) << "inactive controls ignore presses";
}

TEST_F(ControlsTest, ControlsBuildFromDescriptionsAndCloneWithTheirFields) {
  auto tree = nlohmann::json::parse(R"({
    "name": "Loading_01_UI", "rect": {"sizeDelta": [720, 1280]},
    "children": [
      {"name": "_Slider_01", "rect": {}, "components": [{"type": "Slider", "fields": {"value": 0.3}}]},
      {"name": "_ProgressText", "rect": {}, "components": [{"type": "Text", "fields": {"text": "hi", "fontSize": 30, "color": [1, 0, 0, 1]}}]}
    ]})");
  auto panel = InstantiateTree(tree);
  auto* slider = panel->transform()->Find("_Slider_01")->sceneObject()->GetComponent<Slider>();
  auto* text = panel->transform()->Find("_ProgressText")->sceneObject()->GetComponent<Text>();
  ASSERT_NE(slider, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_FLOAT_EQ(slider->value(), 0.3f);
  EXPECT_EQ(text->text(), "hi");
  EXPECT_EQ(text->color, (Color{1, 0, 0, 1}));
  EXPECT_EQ(panel->rectTransform()->sizeDelta, Vector2(720, 1280));
  EXPECT_EQ(text->sceneObject()->GetComponentByName("Graphic"), text) << "a base type name finds subclasses";
  EXPECT_EQ(panel->GetComponentByName("Graphic"), nullptr);

  // Changed after the build, so the clone must copy the live text and not the "hi" of the
  // description.
  text->SetText("changed");
  auto copy = Instantiate(*panel);
  auto* copiedText = copy->transform()->Find("_ProgressText")->sceneObject()->GetComponent<Text>();
  ASSERT_NE(copiedText, nullptr);
  EXPECT_NE(copiedText, text);
  EXPECT_EQ(copiedText->text(), "changed");
  EXPECT_EQ(copiedText->fontSize, 30);
}

}  // namespace
