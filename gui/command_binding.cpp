// Menus, menu-bar items and toolbar buttons from the command table.
#include "gui/command_binding.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QToolBar>
#include <QToolButton>

#include "gui/icons.h"

namespace veridan::gui {

namespace {

// Turns the command table into menus, menu-bar items and tool buttons, and runs handlers by name.
// Build creates the widgets, Bind supplies the functions, and ApplyHints then enables what has a
// handler, so it must come after both. Clicks end in Run, which looks the handler up at that
// moment; a function bound after Build is therefore still found.
QString Text(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}

}  // namespace

CommandBinding::CommandBinding(QMainWindow& window, QToolBar& toolBar,
                               std::function<void()> afterRun)
    : QObject(&window), window_(window), toolBar_(toolBar), afterRun_(std::move(afterRun)) {}

QMenu* CommandBinding::MenuFor(MenuId id) {
  if (auto it = menus_.find(id); it != menus_.end()) return it->second;
  const MenuEntry& entry = MenuOf(id);
  // Creates a menu on first use and its parents before it, by recursion up to the menu bar. Menus
  // thus appear in the order the table first needs them, and a parent chain that looped would
  // never end.
  QMenu* menu = entry.parent == MenuId::None ? window_.menuBar()->addMenu(Text(entry.caption))
                                             : MenuFor(entry.parent)->addMenu(Text(entry.caption));
  menu->setToolTipsVisible(true);
  menus_.emplace(id, menu);
  return menu;
}

void CommandBinding::Build(const std::function<void(std::string_view button)>& afterButton) {
  for (const auto& entry : Commands()) {
    const std::string name(entry.name);
    const QString caption = Text(entry.caption);
    const std::string handler(entry.handler);
    // Holds the handler's name by value, since the click comes long after this loop has ended.
    auto run = [this, handler] { Run(handler); };
    switch (entry.place) {
      case Place::Menu: {
        auto* a = MenuFor(entry.menu)->addAction(caption);
        a->setObjectName(QString::fromStdString(name));
        a->setCheckable(entry.checkable);
        a->setChecked(entry.checked);
        // Check marks follow the state the handler leaves, not the click itself.
        connect(a, &QAction::triggered, this, run);
        actions_.emplace(name, a);
        break;
      }
      case Place::BarItem: {
        // A disabled "|" item serves as a divider before the command.
        window_.menuBar()->addAction("|")->setEnabled(false);
        auto* a = window_.menuBar()->addAction(caption);
        a->setObjectName(QString::fromStdString(name));
        connect(a, &QAction::triggered, this, run);
        actions_.emplace(name, a);
        break;
      }
      case Place::ToolButton: {
        auto* b = new QToolButton(&toolBar_);
        b->setObjectName(QString::fromStdString(name));
        b->setIcon(MakeIcon(entry.icon));
        if (entry.name == "AutoDSF") {
          b->setText(caption);
          b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        }
        b->setAutoRaise(true);
        b->setMinimumWidth(26);
        connect(b, &QToolButton::clicked, this, run);
        if (!entry.other.empty()) {
          b->setProperty("otherHandler", Text(entry.other));
          // Only buttons with a second handler are watched; eventFilter reads its name back from
          // the property.
          b->installEventFilter(this);
        }
        toolBar_.addWidget(b);
        buttons_.emplace(name, b);
        // Called once the button is in the toolbar, so whatever the callback adds there lands
        // right after it.
        if (afterButton) afterButton(entry.name);
        break;
      }
    }
  }
}

void CommandBinding::Bind(std::string_view handler, Handler f) {
  // Binding a name again replaces the earlier function.
  handlers_[std::string(handler)] = std::move(f);
}

void CommandBinding::ApplyHints() {
  for (const auto& entry : Commands()) {
    const bool bound = handlers_.count(entry.handler) > 0;
    const QString hint = Text(entry.hint);
    if (entry.place == Place::ToolButton) {
      // at throws when Build has not created the entry, so the order of calls matters here.
      auto* b = buttons_.at(std::string(entry.name));
      b->setEnabled(bound);
      b->setToolTip(hint);
    } else {
      auto* a = actions_.at(std::string(entry.name));
      a->setEnabled(bound);
      // An empty hint is not set, which leaves the action with Qt's default tool tip, made from
      // its caption.
      if (!entry.hint.empty()) a->setToolTip(hint);
      a->setStatusTip(hint);
    }
  }
}

CommandBinding::Handler CommandBinding::Find(std::string_view handler) const {
  if (auto it = handlers_.find(handler); it != handlers_.end()) return it->second;
  return {};
}

bool CommandBinding::Run(std::string_view handler) {
  // Works on a copy, so a handler may rebind its own name while it runs. An unknown name returns
  // false and skips afterRun_.
  auto h = Find(handler);
  if (!h) return false;
  h();
  if (afterRun_) afterRun_();
  return true;
}

QAction* CommandBinding::Action(std::string_view name) const {
  auto it = actions_.find(name);
  return it == actions_.end() ? nullptr : it->second;
}

QToolButton* CommandBinding::Button(std::string_view name) const {
  auto it = buttons_.find(name);
  return it == buttons_.end() ? nullptr : it->second;
}

QMenu* CommandBinding::Menu(MenuId id) const {
  auto it = menus_.find(id);
  return it == menus_.end() ? nullptr : it->second;
}

bool CommandBinding::eventFilter(QObject* watched, QEvent* e) {
  auto* b = qobject_cast<QToolButton*>(watched);
  if (b && (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease)) {
    const QString other = b->property("otherHandler").toString();
    auto* me = static_cast<QMouseEvent*>(e);
    if (!other.isEmpty() && me->button() == Qt::RightButton) {
      // The name decides the moment: one ending in MouseUp or MouseUP runs on release, any other
      // on press.
      const bool onUp = other.endsWith("MouseUp") || other.endsWith("MouseUP");
      if ((e->type() == QEvent::MouseButtonRelease) == onUp) Run(other.toStdString());
      // Both right-button events are consumed, including the one that ran nothing. Left clicks
      // pass on and reach the clicked signal.
      return true;
    }
  }
  return QObject::eventFilter(watched, e);
}

}  // namespace veridan::gui
