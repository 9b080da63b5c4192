#include "app/Screenshot.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>

#include <iostream>
#include <memory>

#include "app/CQuillometricsMaxiDlgDlg.h"
#include "engine/Station.h"

namespace qm::app {

void scheduleScreenshot(CQuillometricsMaxiDlgDlg& window, const Station& station, const QString& file)
{
    constexpr qint64 kMeasureMs = 2000;  // live values for this long before the picture
    constexpr qint64 kLimitMs = 20000;   // picture taken anyway after this long
    auto* timer = new QTimer(&window);
    auto sinceStart = std::make_shared<QElapsedTimer>();
    auto sinceAcquiring = std::make_shared<QElapsedTimer>();
    sinceStart->start();
    QObject::connect(timer, &QTimer::timeout, &window, [=, &window, &station] {
        if (station.state() == ConnectionState::Acquiring) {
            if (!sinceAcquiring->isValid())
                sinceAcquiring->start();
        } else {
            sinceAcquiring->invalidate();
        }
        const bool measured = sinceAcquiring->isValid() && sinceAcquiring->elapsed() >= kMeasureMs;
        if (!measured && sinceStart->elapsed() < kLimitMs)
            return;
        timer->stop();
        if (!window.grab().save(file, "PNG"))
            std::cerr << "quillometricsmaxi: cannot write the screenshot " << file.toStdString() << std::endl;
        window.close();
    });
    timer->start(100);
}

}  // namespace qm::app
