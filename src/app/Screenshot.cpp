/*
 * Two screenshot modes, each polled every 100 ms by a QTimer owned by the main window. One grabs
 * the main window after a spell of acquisition or a time limit. The other triggers the Camera menu
 * action and grabs the camera window a fixed number of frames after its snapshot. Both save a PNG,
 * report a failed save on stderr and close the main window.
 */
#include "app/Screenshot.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>

#include <iostream>
#include <memory>

#include "app/CQuillometricsMaxiDlgDlg.h"
#include "app/StationMenus.h"
#include "camera/CameraWindows.h"
#include "engine/Station.h"

namespace qm::app {

void scheduleScreenshot(CQuillometricsMaxiDlgDlg& window, const Station& station, const QString& file)
{
    constexpr qint64 kMeasureMs = 2000;  // live values for this long before the picture
    constexpr qint64 kLimitMs = 20000;   // picture taken anyway after this long
    auto* timer = new QTimer(&window);
    auto sinceStart = std::make_shared<QElapsedTimer>();
    // Shared pointers keep the elapsed timers alive for the lambda, which copies them and runs
    // long after this function returns.
    auto sinceAcquiring = std::make_shared<QElapsedTimer>();
    sinceStart->start();
    QObject::connect(timer, &QTimer::timeout, &window, [=, &window, &station] {
        if (station.state() == ConnectionState::Acquiring) {
            if (!sinceAcquiring->isValid())
                sinceAcquiring->start();
        } else {
            // Leaving Acquiring resets the count, so the two seconds of acquisition must be
            // unbroken.
            sinceAcquiring->invalidate();
        }
        const bool measured = sinceAcquiring->isValid() && sinceAcquiring->elapsed() >= kMeasureMs;
        // Example: acquiring from 3.1 s on gives the picture at the first tick at or after 5.1 s,
        // and a station that never acquires gives it at 20 s.
        if (!measured && sinceStart->elapsed() < kLimitMs)
            return;
        timer->stop();
        if (!window.grab().save(file, "PNG"))
            std::cerr << "quillometricsmaxi: cannot write the screenshot " << file.toStdString() << std::endl;
        window.close();
    });
    timer->start(100);
}

void scheduleCameraScreenshot(CQuillometricsMaxiDlgDlg& window, const Station& station,
                              camera::CameraWindows& cameras, const QString& file)
{
    constexpr qint64 kLimitMs = 5000;     // the camera is opened after this long anyway
    constexpr int kFramesAfterSnapshot = 12;
    QObject::connect(&cameras, &camera::CameraWindows::windowOpened, &window, [&window, file](camera::CVideoDialog* cam) {
        auto frames = std::make_shared<int>(-1);  // counting starts with the snapshot
        QObject::connect(cam, &camera::CVideoDialog::snapshotSaved, cam, [frames] { *frames = 0; });
        QObject::connect(cam, &camera::CVideoDialog::messageShown, cam, [&window] { window.close(); });
        QObject::connect(cam, &camera::CVideoDialog::frameShown, cam, [cam, frames, file, &window] {
            // The counter stays at -1 until snapshotSaved, and the twelfth frame after it takes
            // the picture. Later frames push the counter past 12, so the picture is taken once.
            if (*frames < 0 || ++*frames != kFramesAfterSnapshot)
                return;
            if (!cam->grab().save(file, "PNG"))
                std::cerr << "quillometricsmaxi: cannot write the screenshot " << file.toStdString() << std::endl;
            cam->close();
            window.close();
        });
        cam->deviceList().setCurrentIndex(cam->deviceList().count() - 1);
        cam->snapshot();
        cam->open();
    });
    auto* timer = new QTimer(&window);
    auto sinceStart = std::make_shared<QElapsedTimer>();
    sinceStart->start();
    QObject::connect(timer, &QTimer::timeout, &window, [=, &window, &station] {
        // Goes on as soon as the station is acquiring or 5 s have passed, whichever comes first.
        if (station.state() != ConnectionState::Acquiring && sinceStart->elapsed() < kLimitMs)
            return;
        timer->stop();
        // If the current menu bar has no Camera item, no camera window opens and nothing is
        // grabbed.
        if (QAction* camera = window.menus().action(command::Camera))
            camera->trigger();
    });
    timer->start(100);
}

}  // namespace qm::app
