#pragma once

#include <QList>
#include <QString>

class QWidget;

namespace kx {

class TForm_Kalmir;

// Renders the main window once per page ("TForm_Kalmir_<page panel>.png") and every other
// window as "<objectName>.png" into `dir`, creating it when missing. The main window keeps its
// page. On failure returns false and says which file could not be written.
bool renderScreenshots(TForm_Kalmir& main, const QList<QWidget*>& others, const QString& dir,
                       QString* error);

}  // namespace kx
