#pragma once

#include <QWidget>

#include "tool/tool.h"

namespace kx {

// The live panel's lambda trace (`Image_GEN_Lambda`) and jets indicator (`Image_GEN_Jets`):
// they paint what the core brought up to date in the last pass of the main cycle, and tell it
// their size.
class LambdaTraceView : public QWidget {
    Q_OBJECT

  public:
    LambdaTraceView(Tool& tool, QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    Tool& tool_;
};

class JetsView : public QWidget {
    Q_OBJECT

  public:
    JetsView(Tool& tool, QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    Tool& tool_;
};

}  // namespace kx
