#include "calibration/calibration_editor.h"

namespace kx {

// Placeholder while the editing rules are written: selection only.
struct CalibrationEditor::State {
    bool factorView = false;
    bool dragging = false;
};

CalibrationEditor::CalibrationEditor(Parts parts) : p_(std::move(parts)), s_(std::make_unique<State>()) {}
CalibrationEditor::~CalibrationEditor() = default;

void CalibrationEditor::setFactorView(bool on) { s_->factorView = on; }
bool CalibrationEditor::factorView() const { return s_->factorView; }
int CalibrationEditor::axisTop() const { return GasTimeRange; }
void CalibrationEditor::hover(int, int, int, int) {}
void CalibrationEditor::leftPress() {}
void CalibrationEditor::dragTo(int, int, bool) {}
void CalibrationEditor::leftRelease(int, int, bool) {}
void CalibrationEditor::rightPress(bool) {}
bool CalibrationEditor::dragging() const { return s_->dragging; }
bool CalibrationEditor::digitKey(char) { return false; }
bool CalibrationEditor::arrowKey(ArrowKey) { return false; }
PointCursor CalibrationEditor::cursor() const { return PointCursor::Normal; }
void CalibrationEditor::clearSelection() { p_.map.SelectedPoint = -1; }

}  // namespace kx
