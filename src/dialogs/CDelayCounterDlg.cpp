#include "dialogs/CDelayCounterDlg.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <optional>

#include "config/ExpandGrid.h"
#include "dialogs/DelayCounter.h"
#include "link/CUSBChannel.h"

namespace qm::dialogs {
namespace {

// The dialog's texts are the same in both interface languages.
QString uiText(TextId id)
{
    return qtext(Language::Chinese, id);
}

}  // namespace

CDelayCounterDlg::CDelayCounterDlg(CUSBChannel& channel, TaskRunner runner, QWidget* parent)
    : QDialog(parent), channel_(channel), runner_(std::move(runner)), messages_(messageBoxSink())
{
    setWindowTitle(uiText(TextId::DelayTitle));
    setFixedSize(du(0, 0, 178, 50).size());
    enable_ = new QCheckBox(uiText(TextId::DelayEnable), this);
    enable_->setGeometry(du(24, 9, 60, 10));
    count_ = new QLineEdit(this);
    count_->setGeometry(du(90, 6, 60, 14));
    ok_ = new QPushButton(uiText(TextId::DelayOk), this);
    ok_->setGeometry(du(36, 30, 50, 14));
    ok_->setDefault(true);
    auto* cancel = new QPushButton(uiText(TextId::DelayCancel), this);
    cancel->setGeometry(du(90, 30, 50, 14));
    cancel->setAutoDefault(false);
    connect(ok_, &QPushButton::clicked, this, &CDelayCounterDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CDelayCounterDlg::reject);
    connect(enable_, &QCheckBox::toggled, count_, &QWidget::setEnabled);
    count_->setEnabled(false);

    // Opening: the count and the mode as the tester holds them.
    setBusy(true);
    CUSBChannel* ch = &channel_;
    runThen<std::optional<StatusPage>>(
        runner_, this, [ch] { return readDelaySetting(*ch); },
        [this](std::optional<StatusPage> s) {
            if (s) {
                count_->setText(QString::number(s->delayCount));
                enable_->setChecked(s->delayOn());
                count_->setEnabled(s->delayOn());
            } else {
                messages_(this, uiText(TextId::DelayTesterLost));
            }
            setBusy(false);
        });
}

void CDelayCounterDlg::setBusy(bool on)
{
    busy_ = on;
    ok_->setEnabled(!on);
    enable_->setEnabled(!on);
    if (!on)
        emit idle();
}

void CDelayCounterDlg::accept()
{
    if (busy_)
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
                messages_(this, uiText(TextId::DelayTesterLost));
        });
}

}  // namespace qm::dialogs
