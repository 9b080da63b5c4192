#pragma once
// Turns SIGINT and SIGTERM into a Qt signal on the UI thread, so that stopping the
// station from a terminal or a service manager closes it in order (loops joined,
// outputs at rest) instead of killing it mid-exchange. On Windows the same comes from
// the console the station was started in: Ctrl-C, Ctrl-Break, closing that console
// (UnixSignalsWindows.cpp); ending the session closes the window through Qt itself.
#include <QObject>

class QSocketNotifier;

namespace qm::app {

class UnixSignals : public QObject {
    Q_OBJECT
public:
    explicit UnixSignals(QObject* parent = nullptr);
    ~UnixSignals() override;

signals:
    void terminationRequested();

private:
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace qm::app
