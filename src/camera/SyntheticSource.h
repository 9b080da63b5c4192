#pragma once
// A camera without a camera: a moving test pattern of a fixed size, so the camera
// window can be shown and its snapshots checked on a machine without a camera (the
// station on the virtual tester, tests, documentation pictures).
//
// The picture: eight vertical colour bars over the upper two thirds, a grey ramp below
// them, and a white square with a black border that moves one step per frame along
// the ramp. Frames come from a timer on the UI thread.
#include <QSize>
#include <QTimer>

#include <chrono>

#include "camera/FrameSource.h"

namespace qm::camera {

class SyntheticSource : public IFrameSource {
    Q_OBJECT
public:
    explicit SyntheticSource(QSize size, std::chrono::milliseconds interval = std::chrono::milliseconds(40),
                             QObject* parent = nullptr);

    void start() override;
    void stop() override;

    // Frame number `n` of a pattern of `size` (the same picture every time).
    static QImage pattern(QSize size, int n);

private:
    void tick();

    QSize size_;
    QTimer timer_;
    int frameNumber_ = 0;
};

}  // namespace qm::camera
