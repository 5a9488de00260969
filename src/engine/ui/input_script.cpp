/*
 * Turns a text script into a list of timed input actions and plays it into the engine's input one
 * frame at a time. Parse reads line by line, breaks compound actions such as click and drag into
 * presses, moves and releases, and sorts the result by frame. A bad line adds an error and parsing
 * goes on, so a script returned with errors still holds the lines that were understood. Apply
 * walks the sorted list with a cursor that never goes back, so it needs rising frame numbers. It
 * also keeps touches between calls, because a finger can stay down over many frames.
 */
#include "engine/ui/input_script.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

namespace engine {

namespace {

// The words are views into `s`, so they are good only while the caller's text lives. A run of
// blanks separates once and gives no empty word.
std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

bool Number(std::string_view w, float& out) {
  // The copy gives strtod its terminating zero. The end pointer must reach the end of the word, so
  // "12px" fails, as do inf and nan.
  std::string s(w);
  char* end = nullptr;
  double d = std::strtod(s.c_str(), &end);
  if (s.empty() || end != s.c_str() + s.size() || !std::isfinite(d)) return false;
  out = static_cast<float>(d);
  return true;
}

bool Integer(std::string_view w, int64_t& out) {
  // from_chars takes no leading plus and stops at a point, so "+5" and "5.0" both fail.
  auto r = std::from_chars(w.data(), w.data() + w.size(), out);
  return r.ec == std::errc() && r.ptr == w.data() + w.size();
}

}  // namespace

InputScript InputScript::Parse(std::string_view text, const std::string& name, std::vector<std::string>& errors) {
  InputScript s;
  int lineNo = 0;
  size_t pos = 0;
  // Taking the last line moves pos past the size, which ends the loop even when that line was
  // rejected with continue. For "a\n" the size is 2, so a second, empty line is read at pos 2.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto fail = [&](const std::string& what) { errors.push_back(name + ":" + std::to_string(lineNo) + ": " + what); };
    // A comment runs to the end of the line, except inside typed text.
    std::vector<std::string_view> w = Words(line);
    // In "5 text a#b" the hash is typed, while "# text" stays a comment because its first word
    // starts with the hash.
    bool isText = w.size() >= 2 && w[1] == "text";
    if (!isText) {
      if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
      // The first split covered the uncut line, so it is done again to drop the comment's words.
      w = Words(line);
    } else if (!w.empty() && w[0].front() == '#') {
      w.clear();
    }
    if (w.empty()) {
      if (pos > text.size()) break;
      continue;
    }
    // "screen W H": the coordinates below are for a screen of that size and follow the run's.
    if (w[0] == "screen") {
      int64_t sw = 0, sh = 0;
      if (w.size() != 3 || !Integer(w[1], sw) || !Integer(w[2], sh) || sw < 1 || sh < 1 || sw > 16384 || sh > 16384) {
        fail("screen takes a width and a height in whole pixels");
      } else {
        // One size serves the whole script wherever the line stands; a later screen line replaces
        // it.
        s.reference_ = {static_cast<float>(sw), static_cast<float>(sh)};
      }
      if (pos > text.size()) break;
      continue;
    }
    int64_t frame = 0;
    if (!Integer(w[0], frame) || frame < 1) {
      fail("the frame must be a whole number from 1, not '" + std::string(w[0]) + "'");
      continue;
    }
    if (w.size() < 2) {
      fail("an action is missing after the frame");
      continue;
    }
    std::string_view act = w[1];
    // After false the error is already reported, so callers just go on to the next line.
    auto nums = [&](size_t from, size_t count, std::vector<float>& out) {
      out.clear();
      for (size_t k = 0; k < count; ++k) {
        float v = 0;
        if (from + k >= w.size()) {
          fail(std::string(act) + " needs " + std::to_string(count) + " numbers");
          return false;
        }
        if (!Number(w[from + k], v)) {
          fail("'" + std::string(w[from + k]) + "' is not a number");
          return false;
        }
        out.push_back(v);
      }
      return true;
    };
    // The id may be left out, which leaves -1, the left button. When given, it must be the last
    // word.
    auto pointerId = [&](size_t at, int& id) {
      id = -1;
      if (at >= w.size()) return true;
      int64_t v = 0;
      if (!Integer(w[at], v) || v < -3 || v > 1000) {
        fail("the pointer id must be -1, -2, -3 (mouse buttons) or a touch from 0, not '" + std::string(w[at]) + "'");
        return false;
      }
      if (at + 1 < w.size()) {
        fail("unexpected '" + std::string(w[at + 1]) + "' after the pointer id");
        return false;
      }
      id = static_cast<int>(v);
      return true;
    };
    std::vector<float> n;
    Action a{};
    a.frame = frame;
    a.line = lineNo;
    if (act == "click") {
      if (!nums(2, 2, n)) continue;
      if (w.size() > 4) {
        fail("click takes X Y only");
        continue;
      }
      a.position = {n[0], n[1]};
      // Press and release share a frame; the stable sort at the end keeps them in this order.
      a.kind = Action::Kind::Down;
      s.actions_.push_back(a);
      a.kind = Action::Kind::Up;
      s.actions_.push_back(a);
    } else if (act == "down" || act == "move" || act == "up") {
      if (!nums(2, 2, n) || !pointerId(4, a.id)) continue;
      a.position = {n[0], n[1]};
      a.kind = act == "down" ? Action::Kind::Down : act == "move" ? Action::Kind::Move : Action::Kind::Up;
      s.actions_.push_back(a);
    } else if (act == "drag") {
      if (!nums(2, 5, n) || !pointerId(7, a.id)) continue;
      int64_t frames = static_cast<int64_t>(n[4]);
      // The cast drops a fraction: 2.5 becomes 2, differs from the number read and is refused.
      if (static_cast<float>(frames) != n[4] || frames < 1) {
        fail("drag FRAMES must be a whole number from 1");
        continue;
      }
      Vector2 from{n[0], n[1]}, to{n[2], n[3]};
      a.kind = Action::Kind::Down;
      a.position = from;
      s.actions_.push_back(a);
      // A drag at frame 10 from x 0 to x 100 over 4 frames presses at 10, moves to 25, 50, 75 and
      // 100 in frames 11 to 14, and releases in frame 14 too.
      for (int64_t k = 1; k <= frames; ++k) {
        a.kind = Action::Kind::Move;
        a.frame = frame + k;
        a.position = from + (to - from) * (static_cast<float>(k) / static_cast<float>(frames));
        s.actions_.push_back(a);
      }
      a.kind = Action::Kind::Up;
      a.position = to;
      s.actions_.push_back(a);
    } else if (act == "scroll") {
      if (!nums(2, 2, n)) continue;
      a.kind = Action::Kind::Scroll;
      a.position = {n[0], n[1]};
      s.actions_.push_back(a);
    } else if (act == "key") {
      if (w.size() != 3) {
        fail("key takes one key name");
        continue;
      }
      a.key = KeyCodeFromName(w[2]);
      if (a.key == KeyCode::None) {
        fail("unknown key '" + std::string(w[2]) + "'");
        continue;
      }
      a.kind = Action::Kind::KeyDown;
      s.actions_.push_back(a);
      // The release comes one frame later, so the key is held across a frame boundary.
      a.kind = Action::Kind::KeyUp;
      a.frame = frame + 1;
      s.actions_.push_back(a);
    } else if (act == "text") {
      // The first word was already read as a number, so the first "text" found is the action
      // itself. One blank after it is the separator; further blanks are typed.
      size_t at = line.find("text");
      std::string_view rest = line.substr(at + 4);
      if (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
      if (rest.empty()) {
        fail("text needs something to type");
        continue;
      }
      a.kind = Action::Kind::Text;
      a.text = std::string(rest);
      s.actions_.push_back(a);
    } else {
      fail("unknown action '" + std::string(act) + "' (click, down, move, up, drag, scroll, key or text)");
    }
    if (pos > text.size()) break;
  }
  // Drags and keys reach into later frames, past lines that follow them, so the list must be
  // sorted for Apply's cursor. Equal frames keep file order.
  std::stable_sort(s.actions_.begin(), s.actions_.end(), [](const Action& x, const Action& y) { return x.frame < y.frame; });
  return s;
}

// Passing the reference width makes the x factor 1, so this form scales y only.
void InputScript::Apply(int64_t frame, float h) { Apply(frame, reference_.x > 0 ? reference_.x : 0, h); }

void InputScript::Apply(int64_t frame, float screenWidth, float h) {
  // Coordinates written for another screen size are scaled to this one.
  const float sx = reference_.x > 0 && screenWidth > 0 ? screenWidth / reference_.x : 1.0f;
  const float sy = reference_.y > 0 ? h / reference_.y : 1.0f;
  // Touches that saw no event since the last frame rest; ended ones are gone.
  bool touchesChanged = false;
  // An ended touch is kept until the next call, so the input can report its end for one frame
  // before it goes.
  for (auto it = touches_.begin(); it != touches_.end();) {
    Touch& t = it->second;
    if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) {
      it = touches_.erase(it);
      touchesChanged = true;
      continue;
    }
    if (t.phase != TouchPhase::Stationary) {
      t.phase = TouchPhase::Stationary;
      t.deltaPosition = {0, 0};
      touchesChanged = true;
    }
    ++it;
  }
  while (next_ < actions_.size() && actions_[next_].frame < frame) ++next_;  // missed (a late start)
  for (; next_ < actions_.size() && actions_[next_].frame == frame; ++next_) {
    // With "screen 800 600" on a 1600 × 1200 screen both factors are 2, so script point (10, 20)
    // becomes (21, 1159).
    const Action& a = actions_[next_];
    // Pixel centres, turned to the engine's lower-left origin.
    Vector2 p{(a.position.x + 0.5f) * sx, h - (a.position.y + 0.5f) * sy};
    switch (a.kind) {
      case Action::Kind::Down:
      case Action::Kind::Move:
      case Action::Kind::Up:
        if (a.id < 0) {
          Input::SetMousePosition(p);
          // Ids -1, -2 and -3 become buttons 0, 1 and 2. The position is set first, so a press
          // lands where the script says.
          if (a.kind != Action::Kind::Move) Input::SetMouseButton(-a.id - 1, a.kind == Action::Kind::Down);
        } else {
          Touch& t = touches_[a.id];
          // A new press has no travel, even when its id was used before.
          Vector2 was = a.kind == Action::Kind::Down ? p : t.position;
          t.fingerId = a.id;
          t.deltaPosition = p - was;
          t.position = p;
          t.phase = a.kind == Action::Kind::Down ? TouchPhase::Began : a.kind == Action::Kind::Move ? TouchPhase::Moved : TouchPhase::Ended;
          touchesChanged = true;
        }
        break;
      case Action::Kind::Scroll: Input::AddMouseScrollDelta(a.position); break;  // wheel steps, not pixels
      case Action::Kind::KeyDown: Input::PressKey(a.key); break;
      case Action::Kind::KeyUp: Input::SetKey(a.key, false); break;
      case Action::Kind::Text: Input::AddInputString(a.text); break;
    }
  }
  // The input gets the whole set, not the changes. When the last touch has gone, the empty list
  // clears it.
  if (touchesChanged) {
    std::vector<Touch> list;
    for (auto& [id, t] : touches_) list.push_back(t);
    Input::SetTouches(std::move(list));
  }
}

}  // namespace engine
