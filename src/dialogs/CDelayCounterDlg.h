#pragma once
// The delay counter dialog (Edit > DelayCounter): the delay mode on or off and the
// delay count, both in the status page. Opening reads the page, OK writes it; both
// run on the task runner. The acquisition loop takes the new mode from its next read
// of the page.
#include <QDialog>

#include "dialogs/DialogSupport.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace qm {
class CUSBChannel;
}

namespace qm::dialogs {

class CDelayCounterDlg : public QDialog {
    Q_OBJECT
public:
    CDelayCounterDlg(CUSBChannel& channel, TaskRunner runner, QWidget* parent = nullptr);

    void setMessageSink(MessageSink sink) { messages_ = std::move(sink); }
    QCheckBox& enableBox() { return *enable_; }
    QLineEdit& countEdit() { return *count_; }
    bool busy() const { return busy_; }

public slots:
    void accept() override;

signals:
    void idle();

private:
    void setBusy(bool on);

    CUSBChannel& channel_;
    TaskRunner runner_;
    MessageSink messages_;
    QCheckBox* enable_ = nullptr;
    QLineEdit* count_ = nullptr;
    QPushButton* ok_ = nullptr;
    bool busy_ = false;
};

}  // namespace qm::dialogs
