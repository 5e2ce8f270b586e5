#pragma once

#include <QList>
#include <QString>
#include <functional>

class QWidget;

namespace kx {

class TForm_Kalmir;
class TimerHost;

// Renders the main window once per page ("TForm_Kalmir_<page panel>.png") and every other
// window as "<objectName>.png" into `dir`, creating it when missing. The main window keeps its
// page. On failure returns false and says which file could not be written.
bool renderScreenshots(TForm_Kalmir& main, const QList<QWidget*>& others, const QString& dir,
                       QString* error);

// Renders the firmware loader window in its states ("TForm_Loader_<n>_<state>.png"): without
// contact, the power-cycle prompt of an older boot loader, the list of fitting files, a load under
// way and a completed load. It drives a tool of its own against the simulated controller and its
// boot loader, with test firmware files in a temporary program folder; `step` lets the timers of
// `timers` run a little (the event loop, or virtual time). `owner` centres the window.
bool renderLoaderScreenshots(TimerHost& timers, const std::function<void()>& step, QWidget* owner,
                             const QString& dir, QString* error);

// Renders the Innovational monitor with a run in progress on the simulated controller
// ("Form_ACB_Monitor.png", and with the service details "Form_ACB_Monitor_Service.png"): a tool of
// its own against a controller with Innovational firmware; `step` as above.
bool renderInnovationalScreenshots(TimerHost& timers, const std::function<void()>& step,
                                   QWidget* owner, const QString& dir, QString* error);

}  // namespace kx
