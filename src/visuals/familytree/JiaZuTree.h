// The family tree view: one column per generation, a card per member, a line from each member to
// its ancestor. Only what falls inside a generous window round the visible part is shown, from
// pools of card and line objects that grow as needed and shrink only on a new layout.
#pragma once

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/ui/controls.h"
#include "engine/ui/graphic.h"
#include "engine/ui/text.h"
#include "visuals/familytree/FamilyTreeData.h"

class UIScrollViewNode;

// The card on each head: texts, the alive/dead marks and the player's mask.
class HeadNode : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "HeadNode"; }

  std::string headIcon;
  engine::Ref<engine::Image> headImagIcon;  // the scripts fill it
  engine::Ref<engine::SceneObject> isPlayerMsk;
  engine::Ref<engine::Text> showLabel;
  engine::Ref<engine::Text> showAgeLabel;
  engine::Ref<engine::SceneObject> icon1;  // shown while alive
  engine::Ref<engine::SceneObject> icon2;  // shown when dead
  bool isPlayer = false;
  std::function<void(int)> action;
  std::shared_ptr<PeopleInfo> showPeopleNode;

  void UpdateInfo(const std::shared_ptr<PeopleInfo>& info, bool visble);
  // Bound to the card's button: calls action with the member's id.
  void ClickHander();

  void Awake() override;
  void OnDestroy() override;

 private:
  engine::Ref<engine::Button> button_;
  int clickId_ = 0;
};

// Laid-out cards by PeoPleID, iterated in the order they were added.
class HeadNodePosMap {
 public:
  using Entry = std::pair<int, DrawHeadNode>;
  // False (and nothing added) when the id is already a key.
  bool Add(int id, DrawHeadNode node);
  const DrawHeadNode* Find(int id) const;
  bool Contains(int id) const { return index_.count(id) != 0; }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear() {
    entries_.clear();
    index_.clear();
  }
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<int, size_t> index_;
};

class JiaZuTree : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "JiaZuTree"; }

  engine::Ref<engine::Transform> linerootNode;
  engine::Ref<engine::Transform> headrootNode;
  engine::Ref<HeadNode> headNodePrefab;
  engine::Ref<engine::RectTransform> linePrefab;
  engine::Ref<UIScrollViewNode> scroviewnode;
  HeadNodePosMap tempDrawHeadNodePosMap;
  std::vector<DrawLineNode> tempLineNodePosList;
  std::vector<engine::Ref<HeadNode>> headnodelist;
  std::vector<engine::Ref<engine::RectTransform>> linelist;
  JiaZuCellInfoList dateInfoList;
  JiaZuInfo jiazuinfo;
  engine::Ref<engine::Slider> scaleSlider;
  int headw = 130;
  int headh = 170;
  int rowSpace = 40;
  int colSpace = 100;

  // Zoom factors closer to 0 than this show nothing: the window would be unbounded.
  static constexpr float kMinZoom = 1e-6f;

  void Init() {}
  void ClearJiaZuCellInfo() { dateInfoList.clear(); }
  void AddJiaZuCellInfo(std::shared_ptr<JiaZuCellInfo> cellInfo) { dateInfoList.push_back(std::move(cellInfo)); }
  // Full layout and first draw. Throws FamilyTreeError on a duplicate id, a nil generation or
  // member, or a missing scene reference; the layout stops there and the view is not refreshed.
  void UpdateInfo();
  // Redraw for a content position; always (0, 0).
  engine::Vector2 UpdateByView(engine::Vector2 contentpos);
  void ClearData() { DelAllData(); }
  void SetIsFirst(bool first);
  // Zoom to the slider's current value (the argument is ignored); does not redraw.
  void OnSliderValueChange(float value);

  engine::Vector2 GetPos(float row, int col) const;
  HeadNode* GetHeadNode();
  engine::RectTransform* GetLine();
  void DrawHeadNode(const std::shared_ptr<PeopleInfo>& info, engine::Vector2 pos);
  void DrawLine(engine::Vector2 pos0, engine::Vector2 pos1);
  void HideHeadNode();
  void HideLineNode();
  void DelAllData();

  // Every card and line without culling: what a view without a window would do per scroll.
  void DrawAll();

  void Start() override;
  void OnDestroy() override;

 private:
  UIScrollViewNode& Companion() const;
  engine::Slider& Slider() const;
  void HookSlider();
  void WarnCycles() const;

  // Every pooled object before these is active since the last hide, so takes resume here.
  size_t nextHead_ = 0;
  size_t nextLine_ = 0;
  engine::Ref<engine::Slider> hookedSlider_;
  int sliderListener_ = 0;
  bool zoomWarned_ = false;
};
