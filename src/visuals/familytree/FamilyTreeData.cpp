/*
 * Holds the family data's static counters, the shared game-data instance and the family's starting
 * generations.
 */
#include "visuals/familytree/FamilyTreeData.h"

int JiaZuCellInfo::peopID = 1;
int JiaZuCellInfo::peopSampleID = 1;

Family::Family() {
  for (int i = 0; i < 11; ++i) jiaZuCellInfoList.push_back(std::make_shared<JiaZuCellInfo>());
}

// Points second at the family's own list, so the caller's edits change the family.
void Family::GetJiaZuList(int /*first*/, JiaZuCellInfoList*& second) { second = &jiaZuCellInfoList; }

GameManagerF& GameManagerF::GameDataManager() {
  static GameManagerF instance;
  return instance;
}

TimeInfo CommonData::GetTimeInfo(int /*days*/) { return TimeInfo{}; }
