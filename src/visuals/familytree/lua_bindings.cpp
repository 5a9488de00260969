// Lua registration of the family tree: the records scripts fill, their list types and the view.
#include "engine/lua/registry.h"
#include "visuals/familytree/JiaZuTree.h"
#include "visuals/familytree/UIScrollViewNode.h"

namespace {

using engine::lua::Function;
using engine::lua::Pushed;

// A script's click callback, kept in its own type so the Lua function can be handed back.
struct LuaIdAction {
  Function f;
  void operator()(int id) const { f.Call(id); }
};

// A host list that scripts hold by reference: 0-based, as the host's lists count.
template <class List, class Item>
void BindList(engine::lua::Registry& r, const char* name) {
  // Valid indexes run from 0 to Count - 1, so an empty list refuses every index. The negative test
  // comes first because the cast to size_t would turn -1 into a huge number.
  auto check = [](const List& l, int index) {
    if (index < 0 || static_cast<size_t>(index) >= l.size())
      throw std::out_of_range("index " + std::to_string(index) + " is outside the list of " + std::to_string(l.size()));
  };
  // Get, Set and RemoveAt check the index before touching the list, so a bad one throws and
  // changes nothing. ToTable copies the list but shares the items: a later Add does not appear in
  // the table, while an edit to a record does.
  r.Class<List>(name)
      .template Constructor<>()
      .Property("Count", [](const List& l) { return static_cast<int>(l.size()); })
      .Method("Add", [](List& l, std::shared_ptr<Item> item) { l.push_back(std::move(item)); }, {"item"})
      .Method("Clear", [](List& l) { l.clear(); })
      .Method("Get", [check](const List& l, int index) { check(l, index); return l[static_cast<size_t>(index)]; }, {"index"})
      .Method("Set", [check](List& l, int index, std::shared_ptr<Item> item) { check(l, index); l[static_cast<size_t>(index)] = std::move(item); },
              {"index", "item"})
      .Method("RemoveAt", [check](List& l, int index) { check(l, index); l.erase(l.begin() + index); }, {"index"})
      .Method("ToTable", [](const List& l) { return std::vector<std::shared_ptr<Item>>(l.begin(), l.end()); });
}

// The record's own list (not a copy), valid while the record lives.
template <class List, class Owner>
Pushed PushOwnList(lua_State* L, List& list) {
  // Stack index 1 is the object the property or method was called on, and it is passed as the
  // owner of the borrowed list. The returned 1 is the number of values pushed.
  engine::lua::PushBorrowed<List>(L, &list, engine::lua::detail::OwnerOf(L, 1));
  return {1};
}

}  // namespace

// Scripts fill PeopleInfo records, group them in a JiaZuCellInfo per generation, hand those to the
// tree with AddJiaZuCellInfo and then call UpdateInfo to lay them out.
LUA_BINDINGS(FamilyTree) {
  r.Class<PeopleInfo>("PeopleInfo")
      .Constructor<>()
      .Field("TempTreeFrontID", &PeopleInfo::TempTreeFrontID)
      .Field("DateOfBirth", &PeopleInfo::DateOfBirth)
      .Field("PeoPleID", &PeopleInfo::PeoPleID)
      .Field("HeadIcon", &PeopleInfo::HeadIcon)
      .Field("Name", &PeopleInfo::Name)
      .Field("taptapName", &PeopleInfo::taptapName)
      .Field("age", &PeopleInfo::age)
      .Property(
          "action",
          [](const PeopleInfo& p) {
            // target gives null when action is empty or holds some other kind of callable, and the
            // script then gets an empty Function.
            const auto* a = p.action.target<LuaIdAction>();
            return a ? a->f : Function();
          },
          [](PeopleInfo& p, Function f) {
            // An empty Function must become an empty action. Wrapped in LuaIdAction it would make
            // action look set and pass the test in HeadNode::ClickHander.
            if (f) p.action = LuaIdAction{std::move(f)};
            else p.action = nullptr;
          })
      .Field("IsHudPlayer", &PeopleInfo::IsHudPlayer)
      .Field("IsHudDead", &PeopleInfo::IsHudDead)
      .Method("IsDead", &PeopleInfo::IsDead)
      .Method("IsPlayer", &PeopleInfo::IsPlayer);

  // Both lists hold shared pointers, so scripts and tree work on the same records. A changed Name
  // shows when the card is next drawn, but a changed TempTreeFrontID needs a new UpdateInfo
  // because the lines are stored.
  BindList<PeopleInfoList, PeopleInfo>(r, "PeopleInfoList");
  BindList<JiaZuCellInfoList, JiaZuCellInfo>(r, "JiaZuCellInfoList");

  r.Class<JiaZuCellInfo>("JiaZuCellInfo")
      .Constructor<>()
      .StaticField("peopID", &JiaZuCellInfo::peopID)
      .StaticField("peopSampleID", &JiaZuCellInfo::peopSampleID)
      .Property("allPeopList", [](JiaZuCellInfo& c, lua_State* L) { return PushOwnList<PeopleInfoList, JiaZuCellInfo>(L, c.allPeopList); })
      .Method("AddPeopleInfo", &JiaZuCellInfo::AddPeopleInfo, {"info"})
      .Method("ClearPeopleInfos", &JiaZuCellInfo::ClearPeopleInfos)
      // The list comes back as the result; a list passed in (the out parameter) is ignored.
      .Method("GetPeopleList", [](JiaZuCellInfo& c, lua_State* L) { return PushOwnList<PeopleInfoList, JiaZuCellInfo>(L, c.allPeopList); });

  // UpdateInfo replaces the tree's whole record, so these figures describe the latest layout.
  // nodeathnum counts the members who are not dead, and playerlayer counts generations from 1.
  r.Value<JiaZuInfo>("JiaZuInfo")
      .Constructor<>()
      .Field("jiazuage", &JiaZuInfo::jiazuage)
      .Field("totallayernum", &JiaZuInfo::totallayernum)
      .Field("totalpeonum", &JiaZuInfo::totalpeonum)
      .Field("playerlayer", &JiaZuInfo::playerlayer)
      .Field("nodeathnum", &JiaZuInfo::nodeathnum)
      .Method("Reset", &JiaZuInfo::Reset);

  // Card sizes and spacings take effect on positions at the next UpdateInfo, as existing positions
  // are not recomputed.
  r.Class<JiaZuTree>("JiaZuTree")
      .Base<engine::Behaviour>()
      .Field("jiazuinfo", &JiaZuTree::jiazuinfo)
      .Field("headw", &JiaZuTree::headw)
      .Field("headh", &JiaZuTree::headh)
      .Field("rowSpace", &JiaZuTree::rowSpace)
      .Field("colSpace", &JiaZuTree::colSpace)
      .Property("dateInfoList", [](JiaZuTree& t, lua_State* L) -> Pushed {
        // Gives out the tree's own list, so edits made through it change what the next UpdateInfo
        // lays out, just as AddJiaZuCellInfo does.
        engine::lua::PushBorrowed<JiaZuCellInfoList>(L, &t.dateInfoList, engine::lua::detail::OwnerOf(L, 1));
        return {1};
      })
      .Method("Init", &JiaZuTree::Init)
      .Method("ClearJiaZuCellInfo", &JiaZuTree::ClearJiaZuCellInfo)
      .Method("AddJiaZuCellInfo", &JiaZuTree::AddJiaZuCellInfo, {"cellInfo"})
      .Method("UpdateInfo", &JiaZuTree::UpdateInfo)
      .Method("UpdateByView", &JiaZuTree::UpdateByView, {"contentpos"})
      .Method("ClearData", &JiaZuTree::ClearData)
      .Method("SetIsFirst", &JiaZuTree::SetIsFirst, {"isFirst"})
      .Method("OnSliderValueChange", &JiaZuTree::OnSliderValueChange, {"value"});
}

// Referenced by RegisterFamilyTreeComponents so the registration above is linked.
void LinkFamilyTreeLuaBindings() { (void)&LuaBind_FamilyTree; }
