// A scrolled table of buttons for the resource debugger: a title line and rows of cells, each
// cell clickable.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/core/math.h"

namespace com::corvel::plugin::res::debuger {

class GUI_ListView;

struct GUI_ListView_Title {
  std::string title;
  float width = 0;
  float height = 0;
};

struct GUI_ListView_Item {
  GUI_ListView* listView = nullptr;
  int row = 0;
  int column = 0;
  std::string context;
};

class GUI_ListView {
 public:
  engine::Vector2 leftTop{0, 0};
  std::vector<GUI_ListView_Title> titles;
  std::vector<std::vector<GUI_ListView_Item>> rows;
  float rowHeight = 30;
  float titleHeight = 30;
  float listHeight = 0;
  std::function<void(int row, int column)> m_OnRowClicked;
  engine::Vector2 scrollPosition{0, 0};

  void SetPosition(int l, int t);
  // The title takes the current titleHeight.
  void AddTitle(const std::string& title, float w);
  // Needs one item per title; otherwise logs an error and adds nothing.
  void AddRow(const std::vector<std::string>& items);
  void ClearRowData() { rows.clear(); }
  void SetRowHeight(float h) { rowHeight = h; }
  void SetTitleHeight(float h) { titleHeight = h; }
  void AddRowClickedListener(std::function<void(int row, int column)> listener) { m_OnRowClicked = std::move(listener); }
  // 0 for i < 0.
  float GetTitleWidth(int i) const;
  // The sum of the widths of the columns before.
  float GetItemlPosX(int colume) const;
  // One GUI pass.
  void Draw();
};

}  // namespace com::corvel::plugin::res::debuger
