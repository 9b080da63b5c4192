#pragma once
// The delay counter dialog (Edit > DelayCounter): the delay mode on or off and the
// delay count, both in the status page. Opening reads the page, OK writes it; both
// run on the task runner. The acquisition loop takes the new mode from its next read
// of the page. OK stays disabled unless the opening read succeeded (a blank count is
// never stored); Cancel and the close box wait while the tester is being written.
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
    bool loaded() const { return loaded_; }

public slots:
    void accept() override;
    void reject() override;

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
    QPushButton* cancel_ = nullptr;
    bool busy_ = false;
    bool loaded_ = false;
    Language language_ = Language::English;  // of the station's messages
};

}  // namespace qm::dialogs
