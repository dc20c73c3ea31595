// A DebugUi without a screen: it records every widget drawn in the current frame and
// plays clicks and typing that a test scripted beforehand.
//
//   ScriptedUi ui;
//   ui.type("[::1]:33333");      // the next frame's text field gets this text
//   ui.click("Connect");         // the next frame's "Connect" button is clicked
//   draw_connection_window(ui, state, world);
//   ui.rows()                    // what that frame drew, top to bottom
//   ui.missed_clicks()           // scripted clicks whose button was not drawn
#pragma once

#include "debug_ui/debug_ui.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace zk {

class ScriptedUi final : public DebugUi {
 public:
  enum class Widget { window, window_end, label, button, text_field };
  struct Row {
    Widget widget = Widget::label;
    std::string text;  // title, label, button text, or the field's text as shown
    bool operator==(const Row&) const = default;
  };

  // Script for the next frame. A click is spent on the first button with that text;
  // a click whose button is not drawn before the window ends is a missed click.
  void click(std::string button_text) { clicks_.push_back(std::move(button_text)); }
  void type(std::string text) { typed_ = std::move(text); }
  void set_collapsed(bool collapsed) { collapsed_ = collapsed; }

  // What the last (or current) frame drew; begin_window starts a new record.
  const std::vector<Row>& rows() const { return rows_; }
  const std::vector<std::string>& missed_clicks() const { return missed_clicks_; }

  bool begin_window(std::string_view title) override;
  void end_window() override;
  void label(std::string_view text) override;
  bool button(std::string_view text) override;
  bool text_field(std::string_view id, std::string& text) override;

 private:
  std::vector<Row> rows_;
  std::vector<std::string> clicks_;
  std::vector<std::string> missed_clicks_;
  std::optional<std::string> typed_;
  bool collapsed_ = false;
};

// Builders that make expected rows read like the window.
inline ScriptedUi::Row window_row(std::string title) { return {ScriptedUi::Widget::window, std::move(title)}; }
inline ScriptedUi::Row window_end_row() { return {ScriptedUi::Widget::window_end, {}}; }
inline ScriptedUi::Row label_row(std::string text) { return {ScriptedUi::Widget::label, std::move(text)}; }
inline ScriptedUi::Row button_row(std::string text) { return {ScriptedUi::Widget::button, std::move(text)}; }
inline ScriptedUi::Row field_row(std::string text) { return {ScriptedUi::Widget::text_field, std::move(text)}; }

// For test failure messages: e.g. button "Connect".
std::ostream& operator<<(std::ostream& os, const ScriptedUi::Row& row);

}  // namespace zk
