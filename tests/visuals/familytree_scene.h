// The family tree scene the tree tests and its benchmark build: a 400 x 300 scroll view in the
// middle of an 800 x 600 screen, content anchored top left, card and line templates inactive.
#pragma once

namespace familytree_fixture {

// Each "ref" is a path of names from the FamilyTree root, so renaming or moving a child means
// changing the refs that pass through it. The sizes feed the numbers in the tests: the 130 x 170
// card gives a column step of 100 + 130 = 230 and a row step of 40 + 170 = 210, and the line
// template is taller than wide, so a line's length runs along y. Inertia is off so that content
// stops where a drag ends. The slider starts at 1 but reaches down to 0, which the zoom test
// needs, and it lies below the view, out of the way of drags.
inline constexpr const char* kTreeScene = R"({
  "name": "FamilyTree",
  "rect": {"sizeDelta": [800, 600]},
  "components": [{"type": "JiaZuTree", "fields": {
      "linerootNode": {"ref": "View/Content/Root/Lines"}, "headrootNode": {"ref": "View/Content/Root/Heads"},
      "headNodePrefab": {"ref": "Templates/Card"}, "linePrefab": {"ref": "Templates/Line"},
      "scroviewnode": {"ref": "View"}, "scaleSlider": {"ref": "Zoom"}}}],
  "children": [
    {"name": "View", "rect": {"sizeDelta": [400, 300]},
     "components": [{"type": "Image"},
                    {"type": "ScrollRect", "fields": {"content": {"ref": "View/Content"}, "movementType": 0, "inertia": false}},
                    {"type": "UIScrollViewNode", "fields": {"treeRootNode": {"ref": "View/Content/Root"}}}],
     "children": [{"name": "Content",
                   "rect": {"anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "sizeDelta": [400, 300]},
                   "children": [{"name": "Root", "rect": {"anchorMin": [0, 1], "anchorMax": [0, 1], "sizeDelta": [0, 0]},
                                 "children": [{"name": "Lines", "rect": {"sizeDelta": [0, 0]}},
                                              {"name": "Heads", "rect": {"sizeDelta": [0, 0]}}]}]}]},
    {"name": "Zoom", "rect": {"anchoredPosition": [0, -280], "sizeDelta": [200, 20]},
     "components": [{"type": "Slider", "fields": {"minValue": 0, "maxValue": 2, "value": 1}}]},
    {"name": "Templates", "active": false, "children": [
      {"name": "Card", "rect": {"sizeDelta": [130, 170]},
       "components": [{"type": "Image"}, {"type": "Button"},
                      {"type": "HeadNode", "fields": {"showLabel": {"ref": "Templates/Card/Label"},
                        "showAgeLabel": {"ref": "Templates/Card/Age"}, "icon1": {"ref": "Templates/Card/Alive"},
                        "icon2": {"ref": "Templates/Card/Dead"}, "isPlayerMsk": {"ref": "Templates/Card/Mine"}}}],
       "children": [{"name": "Label", "components": [{"type": "Text"}]}, {"name": "Age", "components": [{"type": "Text"}]},
                    {"name": "Alive"}, {"name": "Dead"}, {"name": "Mine"}]},
      {"name": "Line", "rect": {"sizeDelta": [3, 10]}, "components": [{"type": "Image"}]}]}
  ]
})";

}  // namespace familytree_fixture
