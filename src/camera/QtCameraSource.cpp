#include "camera/QtCameraSource.h"

#include "camera/CameraText.h"

namespace qm::camera {

QtCameraSource::QtCameraSource(const QCameraDevice& device, Language language, QObject* parent)
    : IFrameSource(parent), language_(language), camera_(device)
{
    session_.setCamera(&camera_);
    session_.setVideoSink(&sink_);
    connect(&sink_, &QVideoSink::videoFrameChanged, this, &QtCameraSource::takeFrame, Qt::DirectConnection);
    connect(&camera_, &QCamera::errorOccurred, this, [this](QCamera::Error error, const QString& detail) {
        if (error != QCamera::NoError)
            fail(TextId::CameraCannotRun, detail);
    });
}

QtCameraSource::~QtCameraSource()
{
    stop();
    disconnect(&sink_, nullptr, this, nullptr);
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
    camera_.stop();  // the backend stops its streaming thread before this returns
    std::lock_guard lock(mutex_);
    newest_ = QVideoFrame();
}

void QtCameraSource::takeFrame(const QVideoFrame& frame)
{
    {
        std::lock_guard lock(mutex_);
        newest_ = frame;
    }
    if (!deliveryPosted_.exchange(true, std::memory_order_acq_rel))
        QMetaObject::invokeMethod(this, &QtCameraSource::deliver, Qt::QueuedConnection);
}

void QtCameraSource::deliver()
{
    deliveryPosted_.store(false, std::memory_order_release);
    QVideoFrame frame;
    {
        std::lock_guard lock(mutex_);
        frame = std::move(newest_);
        newest_ = QVideoFrame();
    }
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
