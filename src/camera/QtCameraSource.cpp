/*
 * Drives a QCamera through a capture session into a QVideoSink and re-emits its frames as
 * frameReady on the source's thread. The sink's handler stores the newest frame in the shared
 * Handoff under its mutex and posts deliver only when none is pending. deliver takes that frame,
 * converts it to a QImage and emits it. An unavailable device, a camera error or a frame that will
 * not convert goes through fail, which stops the camera and emits failed only once.
 */
#include "camera/QtCameraSource.h"

#include "resources/QtText.h"

namespace qm::camera {

QtCameraSource::QtCameraSource(const QCameraDevice& device, Language language, QObject* parent)
    : IFrameSource(parent), language_(language), camera_(device)
{
    session_.setCamera(&camera_);
    session_.setVideoSink(&sink_);
    // Runs on whichever thread the backend emits from.
    connect(&sink_, &QVideoSink::videoFrameChanged, &sink_,
            [handoff = handoff_, self = this](const QVideoFrame& frame) {
                std::lock_guard lock(handoff->mutex);
                if (!handoff->open)
                    return;
                handoff->newest = frame;
                if (!handoff->posted) {
                    handoff->posted = true;
                    QMetaObject::invokeMethod(self, &QtCameraSource::deliver, Qt::QueuedConnection);
                }
            },
            Qt::DirectConnection);
    connect(&camera_, &QCamera::errorOccurred, this, [this](QCamera::Error error, const QString& detail) {
        if (error != QCamera::NoError)
            fail(TextId::CameraCannotRun, detail);
    });
}

QtCameraSource::~QtCameraSource()
{
    {
        std::lock_guard lock(handoff_->mutex);
        handoff_->open = false;  // a queued deliver() dies with this object
    }
    stop();
    sink_.disconnect();
}

void QtCameraSource::start()
{
    if (!camera_.isAvailable()) {
        fail(TextId::CameraNoInterfaces);
        return;
    }
    running_ = true;
    camera_.start();
}

void QtCameraSource::stop()
{
    running_ = false;
    camera_.stop();
    std::lock_guard lock(handoff_->mutex);
    handoff_->newest = QVideoFrame();
}

void QtCameraSource::deliver()
{
    QVideoFrame frame;
    {
        std::lock_guard lock(handoff_->mutex);
        handoff_->posted = false;
        // Moved out and cleared so the same frame is never delivered twice.
        frame = std::move(handoff_->newest);
        handoff_->newest = QVideoFrame();
    }
    // Drops a frame whose deliver() was queued before stop().
    if (!running_ || !frame.isValid())
        return;
    const QImage image = frame.toImage();
    if (image.isNull()) {
        fail(TextId::CameraMediaType);
        return;
    }
    emit frameReady(image);
}

void QtCameraSource::fail(TextId id, const QString& detail)
{
    // Stops before the failed_ check, so a repeated failure still leaves the camera stopped.
    stop();
    if (failed_)
        return;  // one message: a failed source stays stopped
    failed_ = true;
    QString message = qtext(language_, id);
    if (!detail.isEmpty())
        message += QLatin1Char('\n') + detail;
    emit failed(message);
}

}  // namespace qm::camera
