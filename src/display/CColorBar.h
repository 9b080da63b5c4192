#pragma once
// The channel display: one widget painting the whole grid of cells of a BarGrid.
// A 5 ms timer (10 ms in the baseline dialog) judges the grid and repaints only when
// something shown has changed. The picture is drawn off-screen and copied in one go.
#include <QImage>
#include <QPoint>
#include <QTimer>
#include <QWidget>
#include <cstdint>

#include "display/BarGrid.h"
#include "display/BarRenderer.h"
#include "resources/Texts.h"

namespace qm {

class CColorBar : public QWidget {
    Q_OBJECT
public:
    enum class Mode {
        Main,      // footer verdicts, 5 ms tick; mouse input is left to the parent window
        Baseline,  // no footer, 10 ms tick; double-click cycles a channel's state
    };

    explicit CColorBar(BarGrid& grid, QWidget* parent = nullptr, Mode mode = Mode::Main);

    void setMode(Mode mode);
    Mode mode() const { return mode_; }
    bool showFooter() const { return mode_ == Mode::Main; }
    int tickInterval() const { return timer_.interval(); }

    void setLanguage(Language language);
    Language language() const { return language_; }

    // The owner may store a point (client coordinates) and ask which channel is there.
    void setMousePoint(QPoint point) { mousePoint_ = point; }
    QPoint mousePoint() const { return mousePoint_; }
    void HitTest();
    int hitRow() const { return hitRow_; }
    int hitCol() const { return hitCol_; }
    int hitPos() const { return hitPos_; }

    void ClearExcess();

    // One timer tick: judge, then schedule a repaint if the data changed since the
    // last paint. Returns whether a repaint was scheduled.
    bool tick();
    // The version of the data the last paint showed.
    std::uint64_t paintedVersion() const { return paintedVersion_; }

    // Draws the current state into an image of the given logical size and device
    // pixel ratio, as the widget would show it.
    QImage render(QSize size, double dpr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    RenderOptions options() const { return {showFooter(), language_}; }

    BarGrid& grid_;
    BarRenderer renderer_;
    QImage frame_;
    QTimer timer_;
    Mode mode_ = Mode::Main;
    Language language_ = Language::Chinese;
    std::uint64_t paintedVersion_ = 0;
    bool repaintPending_ = false;
    QPoint mousePoint_;
    int hitRow_ = 0, hitCol_ = 0, hitPos_ = 0;
};

}  // namespace qm
