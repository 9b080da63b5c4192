/*
 * Keeps the station's camera windows. openWindow shows a new CVideoDialog at once or, while the
 * background preparation runs, records the language in waiting_. The preparation thread then posts
 * a call to the application's thread, which sets prepared_ and shows the waiting windows unless
 * closeAll has run. Windows are tracked through QPointer, so those the operator closed (deleted on
 * close) turn null.
 */
#include "camera/CameraWindows.h"

#include <QCoreApplication>

#include <utility>

namespace qm::camera {

CameraWindows::CameraWindows(std::unique_ptr<ICameraCatalog> catalog, SnapshotStore store)
    : catalog_(std::move(catalog)), store_(std::move(store))
{
}

CameraWindows::~CameraWindows()
{
    // Joined before the windows and the catalog go, so the thread never calls a freed catalog.
    if (preparation_.joinable())
        preparation_.join();
    for (const QPointer<CVideoDialog>& w : windows_)
        delete w.data();
}

void CameraWindows::prepareInBackground()
{
    // A thread stays joinable until the destructor joins it, so only the first call starts a
    // preparation.
    if (preparation_.joinable())
        return;
    prepared_ = false;
    ICameraCatalog* catalog = catalog_.get();
    QPointer<CameraWindows> self(this);
    preparation_ = std::thread([catalog, self] {
        catalog->prepare();
        // Back on the UI thread; the destructor joins this thread before `this` goes,
        // so a queued call finds either a live object or a null pointer.
        QMetaObject::invokeMethod(
            qApp,
            [self] {
                if (!self)
                    return;
                self->prepared_ = true;
                // waiting_ is emptied before any window is shown.
                const std::vector<Language> waiting = std::exchange(self->waiting_, {});
                if (!self->closing_)
                    for (Language language : waiting)
                        self->showWindow(language);
            },
            Qt::QueuedConnection);
    });
}

CVideoDialog* CameraWindows::openWindow(Language language)
{
    if (!prepared_) {
        waiting_.push_back(language);
        return nullptr;
    }
    return showWindow(language);
}

CVideoDialog* CameraWindows::showWindow(Language language)
{
    // Drops the entries of windows already closed and deleted, so windows_ does not grow with
    // every open.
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
    closing_ = true;
    waiting_.clear();
    for (const QPointer<CVideoDialog>& w : windows_)
        if (w)
            w->close();
}

}  // namespace qm::camera
