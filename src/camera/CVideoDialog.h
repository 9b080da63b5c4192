#pragma once
// The camera window: a device list, "Open", "Snapshot", the live picture filling the
// window, and a status line that says where the last snapshot went. Modeless and
// without owner; the station opens a new one every time the operator asks.
//
// "Open" stops the picture this window shows, if any, then starts the chosen device.
// "Snapshot" asks for one snapshot: the next frame this window receives is saved, also
// when it is asked before "Open". Every window has its own request and saves its own
// frame, with that frame's size. A failure of the camera or of the save is told in a
// message.
//
// Thread contract: UI thread only. Frame sources deliver on the UI thread (see
// FrameSource.h); a snapshot is encoded and written there too.
#include <QWidget>

#include <memory>

#include "camera/FrameSource.h"

class QComboBox;
class QPushButton;
class QStatusBar;

namespace qm::camera {

class PreviewWidget;
class SnapshotStore;

class CVideoDialog : public QWidget {
    Q_OBJECT
public:
    // `catalog` and `store` outlive the window.
    CVideoDialog(ICameraCatalog& catalog, SnapshotStore& store, Language language, QWidget* parent = nullptr);
    ~CVideoDialog() override;

    // Messages on stderr instead of message boxes (tests, headless runs).
    void setMessagesOnStderr(bool on) { messagesOnStderr_ = on; }

    // The buttons.
    void open();
    void snapshot();

    // For tests and the screenshot option.
    QComboBox& deviceList() { return *devices_; }
    bool previewRunning() const { return source_ != nullptr; }
    bool snapshotPending() const { return snapshotRequested_; }
    QString statusText() const;
    const PreviewWidget& preview() const { return *preview_; }

signals:
    // Every message shown to the operator (box or stderr).
    void messageShown(const QString& text);
    // A snapshot was written to `path`.
    void snapshotSaved(const QString& path);
    // A frame reached the window (after the preview and any snapshot took it).
    void frameShown();

private:
    void takeFrame(const QImage& frame);
    void saveSnapshot(const QImage& frame);
    void sourceFailed(const QString& message);
    void stopPreview();
    void tell(const QString& text);

    ICameraCatalog& catalog_;
    SnapshotStore& store_;
    Language language_;
    QList<CameraEntry> entries_;
    QComboBox* devices_ = nullptr;
    QPushButton* openButton_ = nullptr;
    QPushButton* snapshotButton_ = nullptr;
    PreviewWidget* preview_ = nullptr;
    QStatusBar* status_ = nullptr;
    std::unique_ptr<IFrameSource> source_;
    bool snapshotRequested_ = false;
    bool messagesOnStderr_ = false;
};

}  // namespace qm::camera
