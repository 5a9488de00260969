// The records scripts fill for the family tree: members, generations, the layout summary and
// the game-data holders. Plain data; the view lives in JiaZuTree.h.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/math.h"

namespace engine {
class RectTransform;
}
class HeadNode;

// A layout that cannot go on: a duplicate id, a nil generation or member, a missing scene
// reference. Raised to the calling script.
class FamilyTreeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PeopleInfo {
 public:
  int TempTreeFrontID = 0;  // PeoPleID of the ancestor; 0: none
  int DateOfBirth = 0;
  int PeoPleID = 0;
  std::string HeadIcon;
  std::string Name;
  std::string taptapName;
  int age = 0;
  std::function<void(int)> action;
  bool IsHudPlayer = false;
  bool IsHudDead = false;

  bool IsDead() const { return IsHudDead; }
  bool IsPlayer() const { return IsHudPlayer; }
};

// Lists that scripts hold by reference (a record's own list, not a copy).
class PeopleInfoList : public std::vector<std::shared_ptr<PeopleInfo>> {};

class JiaZuCellInfo {
 public:
  PeopleInfoList allPeopList;

  // Id counters for scripts; the host never reads them.
  static int peopID;
  static int peopSampleID;

  void AddPeopleInfo(std::shared_ptr<PeopleInfo> info) { allPeopList.push_back(std::move(info)); }
  void ClearPeopleInfos() { allPeopList.clear(); }
  PeopleInfoList& GetPeopleList() { return allPeopList; }
};

class JiaZuCellInfoList : public std::vector<std::shared_ptr<JiaZuCellInfo>> {};

struct JiaZuInfo {
  int jiazuage = 0;
  int totallayernum = 0;
  int totalpeonum = 0;
  int playerlayer = 1;
  int nodeathnum = 0;

  void Reset() { *this = JiaZuInfo{}; }
  bool operator==(const JiaZuInfo&) const = default;
};

struct DrawHeadNode {
  std::shared_ptr<PeopleInfo> peoInfo;
  HeadNode* headnode = nullptr;  // left empty by the layout
  engine::Vector2 pos{0, 0};
};

struct DrawLineNode {
  engine::RectTransform* linenode = nullptr;  // left empty by the layout
  engine::Vector2 pos1{0, 0};
  engine::Vector2 pos2{0, 0};
};

class Family {
 public:
  Family();
  JiaZuCellInfoList jiaZuCellInfoList;  // 11 empty generations from the start
  void GetJiaZuList(int first, JiaZuCellInfoList*& second);
};

class PeopleManager {
 public:
  int TempTreeFrontID = 0;
  std::shared_ptr<PeopleInfo> peoInfo;
};

// The game-data singleton; its day is never advanced by the host.
class GameManagerF {
 public:
  int Day = 0;
  std::shared_ptr<Family> FamilyM = std::make_shared<Family>();
  std::shared_ptr<PeopleManager> PeopleM = std::make_shared<PeopleManager>();
  static GameManagerF& GameDataManager();
};

struct TimeInfo {
  int year = 0;
  int month = 0;
  int day = 0;
};

class CommonData {
 public:
  // The game's calendar is script-side; the host's answer is a fresh, all-zero record.
  static TimeInfo GetTimeInfo(int days);
};
