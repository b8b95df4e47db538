// The command table made into menus, menu-bar items and toolbar buttons, each bound to its
// handler by the table's handler name; menus are found by their id.
#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "gui/command_table.h"

class QAction;
class QMainWindow;
class QMenu;
class QToolBar;
class QToolButton;

namespace veridan::gui {

class CommandBinding : public QObject {
 public:
  using Handler = std::function<void()>;
  // `afterRun` follows every handler a control runs (check marks, redraw).
  CommandBinding(QMainWindow& window, QToolBar& toolBar, std::function<void()> afterRun);

  // Builds every entry of the table in order; `afterButton` may add widgets behind a button.
  void Build(const std::function<void(std::string_view button)>& afterButton);
  void Bind(std::string_view handler, Handler f);
  // Enables the bound entries and gives them their hints (once every handler is bound).
  void ApplyHints();

  Handler Find(std::string_view handler) const;
  // Runs a handler as its control would: the handler, then `afterRun`; false when unbound.
  bool Run(std::string_view handler);
  QAction* Action(std::string_view name) const;
  QToolButton* Button(std::string_view name) const;
  QMenu* Menu(MenuId id) const;

 protected:
  // The right mouse button of a tool button runs its second handler.
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  QMenu* MenuFor(MenuId id);

  QMainWindow& window_;
  QToolBar& toolBar_;
  std::function<void()> afterRun_;
  std::map<std::string, QAction*, std::less<>> actions_;
  std::map<std::string, QToolButton*, std::less<>> buttons_;
  std::map<MenuId, QMenu*> menus_;
  std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace veridan::gui
