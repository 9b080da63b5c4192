#include "camera/CameraWindows.h"

namespace qm::camera {

CameraWindows::CameraWindows(std::unique_ptr<ICameraCatalog> catalog, SnapshotStore store)
    : catalog_(std::move(catalog)), store_(std::move(store))
{
}

CameraWindows::~CameraWindows()
{
    for (const QPointer<CVideoDialog>& w : windows_)
        delete w.data();
}

CVideoDialog* CameraWindows::openWindow(Language language)
{
    std::erase_if(windows_, [](const QPointer<CVideoDialog>& w) { return w.isNull(); });
    auto* window = new CVideoDialog(*catalog_, store_, language);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setMessagesOnStderr(messagesOnStderr_);
    windows_.emplace_back(window);
    window->show();
    emit windowOpened(window);
    return window;
}

void CameraWindows::closeAll()
{
    for (const QPointer<CVideoDialog>& w : windows_)
        if (w)
            w->close();
}

}  // namespace qm::camera
