#pragma once
// The live picture of a camera window: the newest frame, scaled to fill the widget
// while keeping its proportions (black bars where the shapes differ).
#include <QImage>
#include <QWidget>

namespace qm::camera {

class PreviewWidget : public QWidget {
    Q_OBJECT
public:
    explicit PreviewWidget(QWidget* parent = nullptr);

    void setFrame(const QImage& frame);
    void clear();
    const QImage& frame() const { return frame_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage frame_;
};

}  // namespace qm::camera
