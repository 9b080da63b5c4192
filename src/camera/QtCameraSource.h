#pragma once
// A camera of the machine through Qt Multimedia (on Linux the GStreamer backend and
// V4L2): QCamera -> QMediaCaptureSession -> QVideoSink.
//
// Thread contract: created, started, stopped and destroyed on the UI thread. The
// backend delivers frames on its streaming thread; the source keeps only the newest
// frame and hands it to the UI thread with at most one queued call outstanding, so a
// slow window drops frames instead of queueing them.
#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QVideoFrame>
#include <QVideoSink>

#include <atomic>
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
    void takeFrame(const QVideoFrame& frame);  // streaming thread
    void deliver();                            // UI thread
    void fail(TextId id, const QString& detail = {});

    Language language_;
    QCamera camera_;
    QVideoSink sink_;
    QMediaCaptureSession session_;  // after the camera and the sink: it goes first
    std::mutex mutex_;
    QVideoFrame newest_;                  // guarded by mutex_
    std::atomic<bool> deliveryPosted_{false};
    bool running_ = false;                // UI thread
    bool failed_ = false;                 // UI thread
};

}  // namespace qm::camera
