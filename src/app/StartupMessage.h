#pragma once
// A message box shown before the main window exists (a refused second start, an
// unknown argument, ...). It ends when the operator dismisses it, and also at once when
// SIGINT or SIGTERM arrives, so that a session logout or a service manager never has
// to kill a station that is only waiting for a click.
#include <QMessageBox>
#include <QString>

namespace qm::app {

class UnixSignals;

enum class MessageEnd { Dismissed, Terminated };

// Runs the box modally (UI thread). `stopSignals` null: only the operator can end it.
MessageEnd showStartupMessage(const QString& text, QMessageBox::Icon icon, UnixSignals* stopSignals,
                              bool topmost = false);

}  // namespace qm::app
