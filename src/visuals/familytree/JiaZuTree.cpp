/*
 * Turns the generations in dateInfoList into positioned cards and connecting lines, then shows the
 * part that is in view. UpdateInfo computes the positions and lines, sizes and zooms the scroll
 * view through UIScrollViewNode, and gets its first draw when UpdateShow calls back into
 * UpdateByView. Later scrolling enters at UpdateByView directly and reuses the stored layout, so
 * changed records move nothing until UpdateInfo runs again. Cards and lines come from two pools,
 * each with a cursor that is valid only if the pool is hidden before a redraw starts.
 */
#include "visuals/familytree/JiaZuTree.h"

#include <cmath>
#include <glm/gtc/quaternion.hpp>
#include <string>
#include <unordered_map>

#include "engine/core/console.h"
#include "engine/core/scene_json.h"
#include "visuals/familytree/UIScrollViewNode.h"

namespace {

// Makes one pass over the pattern and never rescans inserted text, so a member whose name contains
// "{1}" is shown literally. The tests short-circuit at the terminator, so a pattern ending in "{"
// is not read past its end.
std::string Format(const char* pattern, const std::string& a, const std::string& b = {}) {
  // The card texts are fixed composite formats with {0} and {1}.
  std::string out;
  for (const char* p = pattern; *p; ++p) {
    if (p[0] == '{' && (p[1] == '0' || p[1] == '1') && p[2] == '}') {
      out += p[1] == '0' ? a : b;
      // The loop's own ++p takes the third character of the placeholder.
      p += 2;
    } else {
      out += *p;
    }
  }
  return out;
}

std::string ObjectName(const engine::Component& c) {
  return c.sceneObject() ? "'" + c.sceneObject()->Name() + "'" : std::string("(detached)");
}

}  // namespace

// ---- HeadNode --------------------------------------------------------------------------------

void HeadNode::Awake() {
  if (auto* b = GetComponent<engine::Button>()) {
    button_ = engine::Ref<engine::Button>(b);
    // The listener captures this, so the id is kept for OnDestroy to unhook it before the card
    // goes away.
    clickId_ = b->onClick.AddListener([this] { ClickHander(); });
  }
}

void HeadNode::OnDestroy() {
  if (auto* b = button_.get()) b->onClick.RemoveListener(clickId_);
  button_.reset();
}

void HeadNode::UpdateInfo(const std::shared_ptr<PeopleInfo>& info, bool /*visble*/) {
  showPeopleNode = info;
  // With a null info the old texts and action stay, but showPeopleNode is now empty and
  // ClickHander does nothing.
  if (!info) return;
  action = info->action;
  headIcon = info->HeadIcon;
  isPlayer = info->IsHudPlayer;
  const bool dead = info->IsHudDead;
  const std::string age = std::to_string(info->age);
  if (auto* t = showAgeLabel.get()) t->SetText(Format(dead ? "<color=#FF0000>{0}岁</color>" : "<color=#000000>{0}岁</color>", age));
  if (auto* t = showLabel.get())
    t->SetText(Format(dead ? "<color=#FF0000>({0}){1}</color>" : "<color=#000000>({0}){1}</color>", info->Name, info->taptapName));
  if (auto* o = icon1.get()) o->SetActive(!dead);
  if (auto* o = icon2.get()) o->SetActive(dead);
  if (auto* o = isPlayerMsk.get()) o->SetActive(info->IsHudPlayer);
}

void HeadNode::ClickHander() {
  if (!action || !showPeopleNode) return;
  try {
    action(showPeopleNode->PeoPleID);
  } catch (const std::exception& e) {
    // A failing script callback must not end the frame's event dispatch.
    engine::Console::Error(std::string("HeadNode click callback failed: ") + e.what());
  }
}

// ---- HeadNodePosMap --------------------------------------------------------------------------

bool HeadNodePosMap::Add(int id, DrawHeadNode node) {
  // The index stores the slot the entry is about to take, which is the current size. A repeated id
  // fails here, before entries_ is touched, so the two containers stay in step.
  auto [it, added] = index_.emplace(id, entries_.size());
  if (!added) return false;
  entries_.emplace_back(id, std::move(node));
  return true;
}

const DrawHeadNode* HeadNodePosMap::Find(int id) const {
  auto it = index_.find(id);
  // The pointer leads into the vector, so it holds only until the next Add or clear.
  return it == index_.end() ? nullptr : &entries_[it->second].second;
}

// ---- JiaZuTree -------------------------------------------------------------------------------

engine::Vector2 JiaZuTree::GetPos(float row, int col) const {
  // Rows grow downwards while y grows upwards, hence the minus. With the default sizes a column
  // step is 230 and a row step 210, so row -0.5 in column 1 gives (230, 105).
  return {static_cast<float>(colSpace + headw) * static_cast<float>(col), -(static_cast<float>(rowSpace + headh) * row)};
}

UIScrollViewNode& JiaZuTree::Companion() const {
  auto* c = scroviewnode.get();
  if (!c) throw FamilyTreeError("JiaZuTree " + ObjectName(*this) + ": scroviewnode is not set");
  return *c;
}

engine::Slider& JiaZuTree::Slider() const {
  auto* s = scaleSlider.get();
  if (!s) throw FamilyTreeError("JiaZuTree " + ObjectName(*this) + ": scaleSlider is not set");
  return *s;
}

// Safe to call repeatedly: it acts only when scaleSlider differs from the slider already hooked,
// and then moves the listener across. Start and UpdateInfo both call it, so a slider assigned
// after Start is picked up at the next layout.
void JiaZuTree::HookSlider() {
  engine::Slider* s = scaleSlider.get();
  if (s == hookedSlider_.get()) return;
  if (auto* old = hookedSlider_.get()) old->onValueChanged.RemoveListener(sliderListener_);
  hookedSlider_ = scaleSlider;
  sliderListener_ = s ? s->onValueChanged.AddListener([this](float v) { OnSliderValueChange(v); }) : 0;
}

void JiaZuTree::Start() { HookSlider(); }

void JiaZuTree::OnDestroy() {
  if (auto* s = hookedSlider_.get()) s->onValueChanged.RemoveListener(sliderListener_);
  hookedSlider_.reset();
}

void JiaZuTree::SetIsFirst(bool first) { Companion().SetIsFirst(first); }

void JiaZuTree::OnSliderValueChange(float /*value*/) { Companion().ScaleView(Slider().value()); }

void JiaZuTree::UpdateInfo() {
  // References first, so a set-up error leaves the previous view untouched.
  UIScrollViewNode& companion = Companion();
  engine::Slider& slider = Slider();
  HookSlider();

  DelAllData();
  jiazuinfo = JiaZuInfo{};
  zoomWarned_ = false;
  // The extents start at 0 so that the origin is included. No minimum x is needed because columns
  // begin at x = 0 and run to the right.
  float maxX = 0, maxY = 0, minY = 0;
  for (size_t col = 0; col < dateInfoList.size(); ++col) {
    const auto& cell = dateInfoList[col];
    if (!cell) throw FamilyTreeError("JiaZuTree.UpdateInfo: generation " + std::to_string(col + 1) + " is nil");
    const auto& people = cell->allPeopList;
    const int n = static_cast<int>(people.size());
    // Age 0 means not set yet, so the first member of each following generation is tried until one
    // gives a nonzero year. A null first member is passed over here and reported by the loop
    // below.
    if (jiazuinfo.jiazuage == 0 && n > 0 && people.front())
      jiazuinfo.jiazuage = CommonData::GetTimeInfo(GameManagerF::GameDataManager().Day - people.front()->DateOfBirth).year;
    // Centres the generation on row 0. Three members get rows -1, 0 and 1; four start at -2 + 0.5
    // and get -1.5, -0.5, 0.5 and 1.5.
    float row = static_cast<float>(-(n / 2)) + (n % 2 == 0 ? 0.5f : 0.0f);
    for (int i = 0; i < n; ++i, row += 1.0f) {
      const auto& member = people[static_cast<size_t>(i)];
      if (!member)
        throw FamilyTreeError("JiaZuTree.UpdateInfo: member " + std::to_string(i + 1) + " of generation " +
                              std::to_string(col + 1) + " is nil");
      const engine::Vector2 pos = GetPos(row, static_cast<int>(col));
      jiazuinfo.totalpeonum += 1;
      if (!member->IsHudDead) jiazuinfo.nodeathnum += 1;
      // Counted from 1. If several members are marked as the player, the last one visited decides.
      if (member->IsHudPlayer) jiazuinfo.playerlayer = static_cast<int>(col) + 1;
      // Lines find their ancestor by id, so an id has to name exactly one card.
      if (!tempDrawHeadNodePosMap.Add(member->PeoPleID, ::DrawHeadNode{member, nullptr, pos}))
        throw FamilyTreeError("JiaZuTree.UpdateInfo: duplicate PeoPleID " + std::to_string(member->PeoPleID) +
                              " (member " + std::to_string(i + 1) + " of generation " + std::to_string(col + 1) + ")");
      maxX = std::max(maxX, pos.x);
      maxY = std::max(maxY, pos.y);
      minY = std::min(minY, pos.y);
    }
  }
  jiazuinfo.totallayernum = static_cast<int>(dateInfoList.size());

  // Lines run from half a card right of the ancestor's position to half a card left of the
  // member's. With headw 130, an ancestor at (0, 0) and a member at (230, 105) are joined from
  // (65, 0) to (165, 105).
  const engine::Vector2 half{static_cast<float>(headw) * 0.5f, 0};
  // This needs its own pass after all positions are known, because an ancestor may have been added
  // later than its descendant. Id 0 means no ancestor, and an id that is not in the layout simply
  // gets no line.
  for (const auto& [id, node] : tempDrawHeadNodePosMap) {
    const int front = node.peoInfo->TempTreeFrontID;
    if (front == 0) continue;
    if (const ::DrawHeadNode* f = tempDrawHeadNodePosMap.Find(front))
      tempLineNodePosList.push_back(DrawLineNode{nullptr, f->pos + half, node.pos - half});
  }
  WarnCycles();

  const engine::Vector2 view = companion.GetViewSize();
  // Adds a card's size on both sides of the extents and never goes below the view. Three columns
  // whose largest generation has three members give 460 + 260 = 720 by 420 + 340 = 760, and the
  // root is then placed at (130, -380).
  const float w = std::max(std::abs(maxX) + 2.0f * static_cast<float>(headw), view.x);
  const float h = std::max(std::abs(minY - maxY) + 2.0f * static_cast<float>(headh), view.y);
  const engine::Vector2 start{static_cast<float>(headw), -0.5f * h};

  // The first flag must be read before UpdateShow, which clears it. A first view starts at zoom 1,
  // later layouts keep the slider's zoom.
  const float factor = companion.IsFirst() ? 1.0f : slider.value();
  slider.SetValue(factor);
  // Called directly so that the zoom is applied whether or not SetValue reached the listener.
  companion.ScaleView(factor);

  // Must be set before UpdateShow, whose last step draws through this reference and draws nothing
  // while it is empty.
  companion.jiazutree = engine::Ref<JiaZuTree>(this);
  companion.UpdateShow(start, w, h);
}

// An ancestor chain that comes back to itself is a data fault of the script; the layout draws
// its lines as for any other member, so it is only reported.
void JiaZuTree::WarnCycles() const {
  std::unordered_map<int, int> state;  // 1 on the current chain, 2 finished
  state.reserve(tempDrawHeadNodePosMap.size());
  std::vector<int> chain;
  // Follows the ancestors of each member until the chain ends or meets an id already finished.
  // Finished ids are not walked again, so the work stays linear and a cycle is reported once
  // however many members lead into it.
  for (const auto& entry : tempDrawHeadNodePosMap) {
    chain.clear();
    int id = entry.first;
    while (true) {
      int& s = state[id];
      if (s == 2) break;
      if (s == 1) {
        std::string ids;
        bool in = false;
        // Skips the part of the chain that only leads into the cycle. For 1 -> 2 -> 3 -> 2 the
        // chain is 1, 2, 3 and the report reads "2 -> 3 -> 2".
        for (int c : chain) {
          in = in || c == id;
          if (in) ids += (ids.empty() ? "" : " -> ") + std::to_string(c);
        }
        engine::Console::Error("JiaZuTree " + ObjectName(*this) + ": TempTreeFrontID forms a cycle: " + ids + " -> " +
                               std::to_string(id));
        break;
      }
      s = 1;
      chain.push_back(id);
      const ::DrawHeadNode* node = tempDrawHeadNodePosMap.Find(id);
      const int front = node->peoInfo->TempTreeFrontID;
      // The Contains test also guarantees that Find succeeds in the next round.
      if (front == 0 || !tempDrawHeadNodePosMap.Contains(front)) break;
      id = front;
    }
    for (int c : chain) state[c] = 2;
  }
}

// Hides everything and then takes objects from the pools again for what lies in the window. Hiding
// has to come first, as it rewinds the pool cursors.
engine::Vector2 JiaZuTree::UpdateByView(engine::Vector2 contentpos) {
  HideHeadNode();
  HideLineNode();
  const float s = Slider().value();
  // The window is computed by dividing by the zoom, so a value near 0 or not finite ends here with
  // everything hidden. The warning appears once per layout, since UpdateInfo resets zoomWarned_.
  if (!std::isfinite(s) || std::abs(s) < kMinZoom) {
    if (!zoomWarned_)
      engine::Console::Warning("JiaZuTree " + ObjectName(*this) + ": zoom " + std::to_string(s) + " shows nothing");
    zoomWarned_ = true;
    return {0, 0};
  }
  const engine::Vector2 view = Companion().GetViewSize();
  const float cw = static_cast<float>(colSpace + headw), rh = static_cast<float>(rowSpace + headh);
  // The content position is in zoomed units, and dividing by s brings it into the tree's own. With
  // s = 0.5, contentpos.x = -200, a view 800 wide and cw = 230, the window runs from -230 + 400 =
  // 170 to 1600 + 400 = 2000.
  const float left = -cw - contentpos.x / s;
  const float right = 2.0f * view.x - contentpos.x / s;
  const float top = view.y + rh - contentpos.y / s;
  const float bottom = -(view.y + rh) - contentpos.y / s;
  auto inside = [&](engine::Vector2 p) { return p.x >= left && p.x <= right && p.y >= bottom && p.y <= top; };
  for (const auto& [id, node] : tempDrawHeadNodePosMap)
    if (inside(node.pos)) DrawHeadNode(node.peoInfo, node.pos);
  for (const auto& line : tempLineNodePosList)
    if (inside(line.pos1) || inside(line.pos2)) DrawLine(line.pos1, line.pos2);
  return {0, 0};
}

void JiaZuTree::DrawAll() {
  HideHeadNode();
  HideLineNode();
  for (const auto& [id, node] : tempDrawHeadNodePosMap) DrawHeadNode(node.peoInfo, node.pos);
  for (const auto& line : tempLineNodePosList) DrawLine(line.pos1, line.pos2);
}

// Returns the first inactive card from the cursor on, or a new one from the prefab. The cursor
// stays on the returned card, so the caller must activate it before asking again, as DrawHeadNode
// does; otherwise the same card could be handed out twice.
HeadNode* JiaZuTree::GetHeadNode() {
  for (; nextHead_ < headnodelist.size(); ++nextHead_) {
    HeadNode* card = headnodelist[nextHead_].get();
    if (card && card->sceneObject() && !card->sceneObject()->activeSelf()) return card;
  }
  HeadNode* prefab = headNodePrefab.get();
  if (!prefab || !prefab->sceneObject()) throw FamilyTreeError("JiaZuTree " + ObjectName(*this) + ": headNodePrefab is not set");
  engine::Transform* root = headrootNode.get();
  if (!root) throw FamilyTreeError("JiaZuTree " + ObjectName(*this) + ": headrootNode is not set");
  engine::SceneObjectPtr obj = engine::Instantiate(*prefab->sceneObject(), root->sceneObject());
  obj->transform()->localScale = {1, 1, 1};
  HeadNode* card = obj->GetComponent<HeadNode>();
  headnodelist.emplace_back(card);
  return card;
}

// Works like GetHeadNode, and the caller must likewise activate the result before the next call.
engine::RectTransform* JiaZuTree::GetLine() {
  for (; nextLine_ < linelist.size(); ++nextLine_) {
    engine::RectTransform* line = linelist[nextLine_].get();
    if (line && !line->sceneObject()->activeSelf()) return line;
  }
  engine::RectTransform* prefab = linePrefab.get();
  if (!prefab) throw FamilyTreeError("JiaZuTree " + ObjectName(*this) + ": linePrefab is not set");
  engine::Transform* root = linerootNode.get();
  if (!root) throw FamilyTreeError("JiaZuTree " + ObjectName(*this) + ": linerootNode is not set");
  engine::SceneObjectPtr obj = engine::Instantiate(*prefab->sceneObject(), root->sceneObject());
  obj->transform()->localScale = {1, 1, 1};
  // A new line is handed out inactive, in the same state as one reused from the pool.
  obj->SetActive(false);
  engine::RectTransform* line = obj->rectTransform();
  linelist.emplace_back(line);
  return line;
}

void JiaZuTree::DrawHeadNode(const std::shared_ptr<PeopleInfo>& info, engine::Vector2 pos) {
  HeadNode* card = GetHeadNode();
  card->sceneObject()->SetActive(true);
  if (auto* rt = card->sceneObject()->rectTransform()) rt->anchoredPosition = pos;
  card->UpdateInfo(info, false);
}

// Stretches an upright bar 3 units wide to the distance between the points, centres it between
// them and turns it about z. From (65, 0) to (165, 105) the length is 145, the centre (115, 52.5)
// and the angle about -43.6 degrees.
void JiaZuTree::DrawLine(engine::Vector2 pos0, engine::Vector2 pos1) {
  engine::RectTransform* line = GetLine();
  line->sceneObject()->SetActive(true);
  const engine::Vector2 mid = (pos0 + pos1) * 0.5f;
  const float dx = pos1.x - pos0.x, dy = pos1.y - pos0.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  float z = 90.0f;
  // A height difference under 1 truncates to 0 and counts as level, which keeps the division below
  // away from zero.
  if (static_cast<int>(std::abs(dy)) != 0) {
    const float sign = pos0.y < pos1.y ? -1.0f : 1.0f;
    z = sign * std::atan(std::abs(dx) / std::abs(dy)) * 57.29578f;
  }
  engine::Vector3 euler = glm::degrees(glm::eulerAngles(line->localRotation));
  euler.z = z;
  line->localRotation = engine::Quaternion(glm::radians(euler));
  line->anchoredPosition = mid;
  line->sizeDelta = {3, length};
}

void JiaZuTree::HideHeadNode() {
  for (auto& card : headnodelist)
    if (HeadNode* c = card.get()) c->sceneObject()->SetActive(false);
  // Rewinding is right only because every card was just made inactive.
  nextHead_ = 0;
}

void JiaZuTree::HideLineNode() {
  for (auto& line : linelist)
    if (engine::RectTransform* l = line.get()) l->sceneObject()->SetActive(false);
  nextLine_ = 0;
}

// Drops the layout and both pools but leaves dateInfoList alone, which UpdateInfo relies on: it
// calls this before reading the generations.
void JiaZuTree::DelAllData() {
  tempDrawHeadNodePosMap.clear();
  tempLineNodePosList.clear();
  for (auto& card : headnodelist) {
    if (HeadNode* c = card.get()) {
      engine::SceneObject* o = c->sceneObject();
      // Deactivated first, so the card leaves the view without depending on when Destroy takes
      // effect.
      o->SetActive(false);
      engine::Destroy(o);
      engine::Destroy(c);
    }
  }
  for (auto& line : linelist) {
    if (engine::RectTransform* l = line.get()) {
      l->sceneObject()->SetActive(false);
      engine::Destroy(l->sceneObject());
    }
  }
  headnodelist.clear();
  linelist.clear();
  nextHead_ = nextLine_ = 0;
}
