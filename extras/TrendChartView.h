// The trend's chart view: dragging a rectangle zooms into it, a right click
// zooms out again; either tells the trend window that the user now sets the view.
#pragma once

#include <QChartView>

class TTrendChartView : public QChartView {
    Q_OBJECT

  public:
    explicit TTrendChartView(QChart* chart, QWidget* parent = nullptr);

  signals:
    void zoomedByUser();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};
