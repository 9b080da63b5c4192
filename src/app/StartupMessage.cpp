/*
 * Runs a modal message box that either the operator or a termination signal can end, and tells the
 * caller which one did.
 */
#include "app/StartupMessage.h"

#include "app/UnixSignals.h"

namespace qm::app {

MessageEnd showStartupMessage(const QString& text, QMessageBox::Icon icon, UnixSignals* stopSignals, bool topmost)
{
    QMessageBox box(icon, QString(), text, QMessageBox::Ok);
    if (topmost)
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    bool terminated = false;
    if (stopSignals) {
        QObject::connect(stopSignals, &UnixSignals::terminationRequested, &box, [&box, &terminated] {
            // The flag is set before reject(), so it is already true when exec() returns.
            terminated = true;
            box.reject();
        });
    }
    box.exec();
    return terminated ? MessageEnd::Terminated : MessageEnd::Dismissed;
}

}  // namespace qm::app
