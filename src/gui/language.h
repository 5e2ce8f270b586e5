#pragma once

#include <QList>
#include <QWidget>

#include "tool/tool.h"

namespace kx {

// Marks the controls of a window whose caption is the text of their object name, so that a
// language change can caption them again.
void tagCaptions(Tool& tool, QWidget* root);

// Captions every tagged control of the windows, its menus and hints in the current language.
void applyLanguage(Tool& tool, const QList<QWidget*>& windows);

}  // namespace kx
