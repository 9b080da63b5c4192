#pragma once
// A check box that shows one of two pictures (checked, not checked) in front of its
// text. Both pictures are drawn here in the station's colours.
#include <QAbstractButton>

namespace qm::dialogs {

class CheckPictureButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CheckPictureButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;

    // The picture for one state, `side` pixels square (device-independent).
    static QPixmap picture(bool checked, int side, qreal dpr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace qm::dialogs
