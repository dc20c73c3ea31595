/*
 * Turns each widget call into a row and answers buttons and fields from the script, which
 * end_window empties so that nothing carries over into the next frame.
 */
#include "debug_ui/scripted_ui.h"

#include <algorithm>
#include <ostream>

namespace zk {

// A collapsed window still records its title row.
bool ScriptedUi::begin_window(std::string_view title) {
  rows_.clear();
  missed_clicks_.clear();
  rows_.push_back({Widget::window, std::string(title)});
  return !collapsed_;
}

void ScriptedUi::end_window() {
  rows_.push_back({Widget::window_end, {}});
  // The script was for this frame only: what was not used now is reported, not kept.
  missed_clicks_ = std::move(clicks_);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly.
  clicks_.clear();
  typed_.reset();
}

void ScriptedUi::label(std::string_view text) { rows_.push_back({Widget::label, std::string(text)}); }

bool ScriptedUi::button(std::string_view text) {
  rows_.push_back({Widget::button, std::string(text)});
  auto it = std::find(clicks_.begin(), clicks_.end(), text);
  if (it == clicks_.end()) return false;
  // Erases one entry only: two scripted "Connect" clicks need two such buttons in the frame, or
  // one is missed.
  clicks_.erase(it);
  return true;
}

bool ScriptedUi::text_field(std::string_view /*id*/, std::string& text) {
  bool changed = false;
  if (typed_) {
    // Compared before the move, so typing the text already there reports no change.
    changed = *typed_ != text;
    text = std::move(*typed_);
    typed_.reset();
  }
  rows_.push_back({Widget::text_field, text});
  return changed;
}

std::ostream& operator<<(std::ostream& os, const ScriptedUi::Row& row) {
  switch (row.widget) {
    case ScriptedUi::Widget::window: return os << "window \"" << row.text << '"';
    case ScriptedUi::Widget::window_end: return os << "window end";
    case ScriptedUi::Widget::label: return os << "label \"" << row.text << '"';
    case ScriptedUi::Widget::button: return os << "button \"" << row.text << '"';
    case ScriptedUi::Widget::text_field: return os << "field \"" << row.text << '"';
  }
  return os;
}

}  // namespace zk
