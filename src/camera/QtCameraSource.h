#pragma once
// A camera of the machine through Qt Multimedia (on Linux the GStreamer backend and
// V4L2): QCamera -> QMediaCaptureSession -> QVideoSink.
//
// Thread contract: created, started, stopped and destroyed on the UI thread. The
// backend delivers frames on its streaming thread; the source keeps only the newest
// frame and hands it to the UI thread with at most one queued call outstanding, so a
// slow window drops frames instead of queueing them. The hand-over state is shared with
// the streaming thread and closed (under its lock) before the source goes, so a frame
// arriving late never reaches a destroyed source.
#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QVideoFrame>
#include <QVideoSink>

#include <memory>
#include <mutex>

#include "camera/FrameSource.h"

namespace qm::camera {

class QtCameraSource : public IFrameSource {
    Q_OBJECT
public:
    QtCameraSource(const QCameraDevice& device, Language language, QObject* parent = nullptr);
    ~QtCameraSource() override;

    void start() override;
    void stop() override;

private:
    // Between the streaming thread and the UI thread.
    struct Handoff {
        std::mutex mutex;
        QVideoFrame newest;          // the frame not yet delivered
        bool posted = false;         // a deliver() call is queued
        bool open = true;            // false once the source is going
    };

    void deliver();  // UI thread
    void fail(TextId id, const QString& detail = {});

    Language language_;
    QCamera camera_;
    QVideoSink sink_;
    QMediaCaptureSession session_;  // after the camera and the sink: it goes first
    std::shared_ptr<Handoff> handoff_ = std::make_shared<Handoff>();
    bool running_ = false;                // UI thread
    bool failed_ = false;                 // UI thread
};

}  // namespace qm::camera
