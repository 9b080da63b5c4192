#pragma once
// What a camera window needs from a camera: a list of devices and, for one of them, a
// source of frames. The window, the snapshots and the tests depend only on these
// interfaces; Qt Multimedia (QtCameraSource) and the synthetic test pattern
// (SyntheticSource) are two implementations.
//
// Thread contract: a source is created, started, stopped and destroyed on the UI
// thread, and emits its signals on the UI thread. A source that receives frames on
// another thread hands them over itself.
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

#include "resources/Texts.h"

namespace qm::camera {

class IFrameSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Starts delivering frames; a failure, now or later, arrives as failed().
    virtual void start() = 0;
    // Stops delivering frames (no frameReady() after it returns).
    virtual void stop() = 0;

signals:
    // One picture, in any QImage format.
    void frameReady(const QImage& frame);
    // The source cannot deliver (any more): the operator's message.
    void failed(const QString& message);
};

// One entry of a device list.
struct CameraEntry {
    QString description;  // what the operator reads
    QByteArray id;        // what open() finds the device by
};

class ICameraCatalog {
public:
    virtual ~ICameraCatalog() = default;
    // The video input devices in enumeration order.
    virtual QList<CameraEntry> devices(Language language) const = 0;
    // A source for `entry`, not yet started, whose messages are in `language`; null
    // with the operator's message in `error`.
    virtual std::unique_ptr<IFrameSource> open(const CameraEntry& entry, Language language, QString& error) = 0;
    // Work worth doing once before the first list, on any thread, while nothing else
    // uses the catalog (the media framework's first scan of its plug-ins and devices).
    virtual void prepare() {}
};

}  // namespace qm::camera
