// The one table of the main window's commands: every menu entry, menu-bar item and toolbar
// button with its caption, hint, check mark and handler name.
#pragma once

#include <span>
#include <string_view>

namespace veridan::gui {

enum class Place { Menu, BarItem, ToolButton };

// The drop-down menus and their submenus; code finds a menu by this id, never by its caption.
enum class MenuId {
  None,
  File,
  FileSave,
  Setup,
  Smoothing,
  Timing,
  Channels,
  Gain,
  Baseline,
  PeakAction,
  View,
  Radiometer,
  FluxArea,
  XAxis,
  YScale,
  TraceAs,
  Applications,
  Help
};

struct MenuEntry {
  MenuId id;
  MenuId parent;             // None: a menu of the menu bar
  std::string_view caption;  // with "&" marks
};

// Pictures of the toolbar buttons (drawn at run time).
enum class Icon {
  None,
  Open,
  Save,
  Print,
  Snapshot,
  Run,
  Dark,
  Reference,
  CursorLeft,
  CursorRight,
  Zoom,
  Unzoom,
  Autoscale,
  Area,
  Baseline,
  Integration,
  Solar,
  Colour,
  Chemistry
};

struct CommandEntry {
  std::string_view name;  // designer name of the item or button
  Place place;
  MenuId menu;               // the menu that holds a menu entry
  std::string_view caption;  // with "&" marks; toolbar buttons show their hint
  std::string_view hint;
  std::string_view handler;  // click handler
  std::string_view other;    // right mouse button handler of a toolbar button
  bool checkable = false;
  bool checked = false;  // initial check mark
  Icon icon = Icon::None;
};

std::span<const CommandEntry> Commands();

// Every menu of the table, parents before their submenus.
std::span<const MenuEntry> Menus();
const MenuEntry& MenuOf(MenuId id);

}  // namespace veridan::gui
