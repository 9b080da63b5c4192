#pragma once
// The station's camera list: the video inputs Qt Multimedia finds, in its enumeration
// order, followed, when asked for, by the synthetic test pattern (the station on the
// virtual tester, or --virtual-camera).
#include <QSize>

#include "camera/FrameSource.h"

namespace qm::camera {

class CameraCatalog : public ICameraCatalog {
public:
    // The size of the synthetic camera's frames.
    static constexpr QSize kSyntheticSize{640, 480};

    explicit CameraCatalog(bool withSynthetic) : withSynthetic_(withSynthetic) {}

    QList<CameraEntry> devices(Language language) const override;
    std::unique_ptr<IFrameSource> open(const CameraEntry& entry, Language language, QString& error) override;
    // The first enumeration loads and scans the media framework's plug-ins (up to a
    // second on a new user account); done once, off the UI thread.
    void prepare() override;

private:
    bool withSynthetic_;
};

}  // namespace qm::camera
