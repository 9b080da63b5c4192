#include "dialogs/CDelayCounterDlg.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <optional>

#include "config/ExpandGrid.h"
#include "config/Records.h"
#include "dialogs/DelayCounter.h"
#include "link/CUSBChannel.h"

namespace qm::dialogs {

CDelayCounterDlg::CDelayCounterDlg(CUSBChannel& channel, TaskRunner runner, QWidget* parent)
    : QDialog(parent), channel_(channel), runner_(std::move(runner)), messages_(messageBoxSink())
{
    setWindowTitle(sameInBothLanguages(TextId::DelayTitle));
    setFixedSize(du(0, 0, 178, 50).size());
    enable_ = new QCheckBox(sameInBothLanguages(TextId::DelayEnable), this);
    enable_->setGeometry(du(24, 9, 60, 10));
    count_ = new QLineEdit(this);
    count_->setGeometry(du(90, 6, 60, 14));
    ok_ = new QPushButton(sameInBothLanguages(TextId::DelayOk), this);
    ok_->setGeometry(du(36, 30, 50, 14));
    ok_->setDefault(true);
    cancel_ = new QPushButton(sameInBothLanguages(TextId::DelayCancel), this);
    cancel_->setGeometry(du(90, 30, 50, 14));
    cancel_->setAutoDefault(false);
    connect(ok_, &QPushButton::clicked, this, &CDelayCounterDlg::accept);
    connect(cancel_, &QPushButton::clicked, this, &CDelayCounterDlg::reject);
    connect(enable_, &QCheckBox::toggled, count_, &QWidget::setEnabled);
    count_->setEnabled(false);

    // Opening: the count and the mode as the tester holds them.
    setBusy(true);
    CUSBChannel* ch = &channel_;
    struct Opening {
        std::optional<StatusPage> status;
        Language language = Language::English;
    };
    runThen<Opening>(
        runner_, this,
        [ch] {
            // The dialog's own texts are fixed; the station's messages follow the interface
            // language (taken here, off the UI thread: the copy is read under the page lock).
            return Opening{readDelaySetting(*ch), languageOf(ch->page249Copy()[layout::global::kFlags])};
        },
        [this](Opening o) {
            language_ = o.language;
            const std::optional<StatusPage>& s = o.status;
            if (s) {
                count_->setText(QString::number(s->delayCount));
                enable_->setChecked(s->delayOn());
                count_->setEnabled(s->delayOn());
                loaded_ = true;
            }
            setBusy(false);
            if (!s)
                messages_(this, qtext(language_, TextId::DelayReadFailed));
        });
}

void CDelayCounterDlg::setBusy(bool on)
{
    busy_ = on;
    // Nothing is stored that the tester did not fill in.
    ok_->setEnabled(!on && loaded_);
    enable_->setEnabled(!on && loaded_);
    count_->setEnabled(!on && loaded_ && enable_->isChecked());
    cancel_->setEnabled(!on);
    if (!on)
        emit idle();
}

void CDelayCounterDlg::accept()
{
    if (busy_ || !loaded_)
        return;
    const bool on = enable_->isChecked();
    const long long count = parseTypedNumber(count_->text().toStdString());
    setBusy(true);
    CUSBChannel* ch = &channel_;
    runThen<bool>(
        runner_, this, [ch, on, count] { return writeDelaySetting(*ch, on, count); },
        [this](bool written) {
            setBusy(false);
            if (written)
                QDialog::accept();
            else
                messages_(this, qtext(language_, TextId::DelayTesterLost));
        });
}

void CDelayCounterDlg::reject()
{
    if (busy_)
        return;  // the opening read or OK's write runs: its outcome is shown first
    QDialog::reject();
}

}  // namespace qm::dialogs
