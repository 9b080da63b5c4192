#pragma once
// The limits window's picture of one cell: for each of its 32 channels a vertical strip
// with the population (min–max whisker, mean ± K·σ box, mean), the limits in force and
// the proposed ones drawn over it, and under the strip the Cpk of both (red below
// 1.33). Drawn with QPainter in the channel display's colours and fonts; channels the
// population does not cover (closed) are hatched as the display hatches a masked one.
#include <QWidget>

#include "record/LimitStats.h"

namespace qm::dialogs {

// Paints the strips of `cell` (box: mean ± k·σ) into `area`.
void paintLimitStrips(QPainter& painter, const QRect& area, const record::LearnedCell& cell, double k);

// The colour of a Cpk figure: red below 1.33, green otherwise; and its text ("∞" for a
// population without spread inside its limits).
QColor cpkColour(double cpk);
QString cpkText(double cpk);

class LimitStripsView : public QWidget {
    Q_OBJECT
public:
    explicit LimitStripsView(QWidget* parent = nullptr);
    void setCell(const record::LearnedCell& cell, double k);
    const record::LearnedCell& cell() const { return cell_; }
    QSize sizeHint() const override { return {960, 360}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    record::LearnedCell cell_;
    double k_ = 6.0;
};

}  // namespace qm::dialogs
