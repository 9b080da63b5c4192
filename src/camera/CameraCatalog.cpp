#include "camera/CameraCatalog.h"

#include <QMediaDevices>

#include "camera/QtCameraSource.h"
#include "camera/SyntheticSource.h"
#include "resources/QtText.h"

namespace qm::camera {
namespace {

// Ids of real devices come from the backend; this one cannot be mistaken for them.
const QByteArray kSyntheticId = QByteArrayLiteral("quillometricsmaxi:test-pattern");

}  // namespace

QList<CameraEntry> CameraCatalog::devices(Language language) const
{
    QList<CameraEntry> list;
    for (const QCameraDevice& device : QMediaDevices::videoInputs())
        list.push_back({device.description(), device.id()});
    if (withSynthetic_)
        list.push_back({qtext(language, TextId::CameraVirtualDevice)
                            .arg(kSyntheticSize.width())
                            .arg(kSyntheticSize.height()),
                        kSyntheticId});
    return list;
}

void CameraCatalog::prepare()
{
    (void)QMediaDevices::videoInputs();
}

std::unique_ptr<IFrameSource> CameraCatalog::open(const CameraEntry& entry, Language language, QString& error)
{
    if (withSynthetic_ && entry.id == kSyntheticId)
        return std::make_unique<SyntheticSource>(kSyntheticSize);
    // The device is looked up again: it may have been unplugged since the list was made.
    for (const QCameraDevice& device : QMediaDevices::videoInputs())
        if (device.id() == entry.id)
            return std::make_unique<QtCameraSource>(device, language);
    error = qtext(language, TextId::CameraCannotBuild);
    return nullptr;
}

}  // namespace qm::camera
