#pragma once

#include <QWidget>
#include <algorithm>
#include <array>
#include <vector>

#include "link/live_data.h"
#include "link/live_processor.h"

namespace kx {

// The per-injector view: one bar a configured injector, as long as its injection time, with
// the time written beside it; or, for the petrol side with the diagram on, the pulses of one
// engine cycle laid out in time.
class InjectorView : public QWidget {
public:
    explicit InjectorView(QWidget* parent = nullptr);

    // Times in microseconds and their texts; `colour` is the bar colour.
    void setBars(const std::array<int, MaxInjectors>& times,
                 const std::array<std::string, MaxInjectors>& texts, int injectors,
                 const QColor& colour);
    // The timing diagram: bars as the core laid them out over this widget's width.
    void setDiagram(const std::vector<DiagramBar>& bars, const QColor& colour);

    // The height of one injector's row in a view `height` pixels high.
    static int rowHeightFor(int height) { return std::max(8, height / MaxInjectors); }

    // Full scale of the bars, in microseconds.
    static constexpr int FullScaleUs = 25000;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::array<int, MaxInjectors> times_{};
    std::array<QString, MaxInjectors> texts_;
    int injectors_ = 0;
    std::vector<DiagramBar> diagram_;
    bool diagramMode_ = false;
    QColor colour_;
};

}  // namespace kx
