// Toolbar pictures drawn at run time, simple enough to read at a glance.
#pragma once

#include <QIcon>

#include "gui/command_table.h"

namespace veridan::gui {

QIcon MakeIcon(Icon icon);

}  // namespace veridan::gui
