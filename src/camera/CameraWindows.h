#pragma once
// The station's camera windows: what Edit > Camera opens. Owns the camera list and the
// snapshot folder that every window shares; each call opens another window, and the
// windows still open when the station ends are closed before the list and the folder
// go.
//
// Thread contract: UI thread only. prepareInBackground() runs the catalog's first,
// slow enumeration on a thread of its own; a window asked for meanwhile opens when it
// ends, so the UI thread never waits for the media framework. The destructor joins
// that thread.
#include <QObject>
#include <QPointer>

#include <atomic>
#include <memory>
#include <thread>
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

    // Starts the catalog's preparation on a thread of its own (call once, at start-up).
    void prepareInBackground();
    bool prepared() const { return prepared_; }

    // Opens and shows a new camera window; it is freed when the operator closes it.
    // While the preparation runs the window opens when it ends (null is returned now;
    // windowOpened tells when).
    CVideoDialog* openWindow(Language language);
    // Closes every camera window (the station is ending).
    void closeAll();

signals:
    void windowOpened(qm::camera::CVideoDialog* window);

private:
    CVideoDialog* showWindow(Language language);

    std::unique_ptr<ICameraCatalog> catalog_;
    SnapshotStore store_;
    std::vector<QPointer<CVideoDialog>> windows_;
    bool messagesOnStderr_ = false;
    bool prepared_ = true;             // false while the preparation runs
    std::vector<Language> waiting_;    // windows asked for during the preparation
    bool closing_ = false;
    std::thread preparation_;
};

}  // namespace qm::camera
