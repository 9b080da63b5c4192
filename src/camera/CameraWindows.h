#pragma once
// The station's camera windows: what Edit > Camera opens. Owns the camera list and the
// snapshot folder that every window shares; each call opens another window, and the
// windows still open when the station ends are closed before the list and the folder
// go.
//
// Thread contract: UI thread only.
#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

#include "camera/CVideoDialog.h"
#include "camera/FrameSource.h"
#include "camera/SnapshotStore.h"

namespace qm::camera {

class CameraWindows : public QObject {
    Q_OBJECT
public:
    CameraWindows(std::unique_ptr<ICameraCatalog> catalog, SnapshotStore store);
    ~CameraWindows() override;

    void setMessagesOnStderr(bool on) { messagesOnStderr_ = on; }

    // Opens and shows a new camera window; it is freed when the operator closes it.
    CVideoDialog* openWindow(Language language);
    // Closes every camera window (the station is ending).
    void closeAll();

signals:
    void windowOpened(qm::camera::CVideoDialog* window);

private:
    std::unique_ptr<ICameraCatalog> catalog_;
    SnapshotStore store_;
    std::vector<QPointer<CVideoDialog>> windows_;
    bool messagesOnStderr_ = false;
};

}  // namespace qm::camera
