/*
 * Builds a scrollable table out of immediate-mode buttons, one for each title and cell. The titles
 * define the columns and their widths, so they are added before the rows. Draw remembers a clicked
 * cell while it walks the rows and tells the listener at the end.
 */
#include "resource/debug/GUI_ListView.h"

#include "engine/core/console.h"
#include "engine/gui/gui.h"

namespace com::corvel::plugin::res::debuger {

void GUI_ListView::SetPosition(int l, int t) { leftTop = {static_cast<float>(l), static_cast<float>(t)}; }

void GUI_ListView::AddTitle(const std::string& title, float w) { titles.push_back({title, w, titleHeight}); }

void GUI_ListView::AddRow(const std::vector<std::string>& items) {
  if (items.size() != titles.size()) {
    engine::Console::Error("items == null || items.Length != titles.Count");
    return;
  }
  std::vector<GUI_ListView_Item> row;
  row.reserve(items.size());
  int r = static_cast<int>(rows.size());
  // Each cell keeps a pointer to this list, so the list must stay at its address while it has
  // rows. The row index is the one the row gets when it is appended below.
  for (size_t c = 0; c < items.size(); ++c) row.push_back({this, r, static_cast<int>(c), items[c]});
  rows.push_back(std::move(row));
}

float GUI_ListView::GetTitleWidth(int i) const {
  // A column out of range counts as zero wide, so it adds nothing to the offsets.
  if (i < 0 || i >= static_cast<int>(titles.size())) return 0;
  return titles[static_cast<size_t>(i)].width;
}

// Sums the widths to the left: with titles of 200, 80 and 80, column 2 starts at 280.
float GUI_ListView::GetItemlPosX(int colume) const {
  float x = 0;
  for (int i = 0; i < colume; ++i) x += GetTitleWidth(i);
  return x;
}

void GUI_ListView::Draw() {
  using engine::ImmediateGui;
  scrollPosition = ImmediateGui::BeginScrollView({leftTop.x, leftTop.y, 500, 200}, scrollPosition, {0, 0, 510, listHeight});
  for (size_t i = 0; i < titles.size(); ++i)
    ImmediateGui::Button({GetItemlPosX(static_cast<int>(i)), 0, titles[i].width, titles[i].height}, titles[i].title);
  // The listener runs after the rows are drawn: it may change them or switch views.
  int clickedRow = -1, clickedColumn = -1;
  for (size_t r = 0; r < rows.size(); ++r) {
    for (const GUI_ListView_Item& cell : rows[r]) {
      // Rows start below the title: with a title height of 20 and rows of 18, row 2 begins at 56.
      engine::Rect at{GetItemlPosX(cell.column), rowHeight * static_cast<float>(r) + titleHeight,
                      GetTitleWidth(cell.column), rowHeight};
      if (ImmediateGui::Button(at, cell.context)) clickedRow = cell.row, clickedColumn = cell.column;
    }
  }
  ImmediateGui::EndScrollView();
  // Takes effect in the next frame, since the scroll view has already been opened. Ten rows of 18
  // under a title of 20 give 300, including 100 of spare room.
  listHeight = titleHeight + static_cast<float>(rows.size()) * rowHeight + 100;
  if (clickedRow >= 0 && m_OnRowClicked) m_OnRowClicked(clickedRow, clickedColumn);
}

}  // namespace com::corvel::plugin::res::debuger
