// The one table of the main window's commands: every menu entry, menu-bar item and toolbar
// button with its caption, hint, check mark and handler name.
#pragma once

#include <span>
#include <string_view>

namespace veridan::gui {

enum class Place { Menu, BarItem, ToolButton };

// Pictures of the toolbar buttons (drawn at run time).
enum class Icon {
  None, Open, Save, Print, Snapshot, Run, Dark, Reference, CursorLeft, CursorRight, Zoom,
  Unzoom, Autoscale, Area, Baseline, Integration, Solar, Colour, Chemistry
};

struct CommandEntry {
  std::string_view name;     // designer name of the item or button
  Place place;
  std::string_view menu;     // "&File/&Save": the menus that hold a menu entry
  std::string_view caption;  // with "&" marks; toolbar buttons show their hint
  std::string_view hint;
  std::string_view handler;  // click handler
  std::string_view other;    // right mouse button handler of a toolbar button
  bool checkable = false;
  bool checked = false;      // initial check mark
  Icon icon = Icon::None;
};

std::span<const CommandEntry> Commands();

// Tooltip of entries whose handler is not part of this program yet.
inline constexpr std::string_view kNotAvailable = "Not available yet";

}  // namespace veridan::gui
