#include "app/UpdatePresenter.h"

#include <QDir>
#include <QLabel>
#include <QToolButton>

#include "display/CStatusBarEx.h"

namespace qm::app {
namespace {

QString qtext(Language language, TextId id)
{
    const std::string_view t = text(language, id);
    return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
}

}  // namespace

UpdatePresenter::UpdatePresenter(CStatusBarEx& status, Tell tell, QObject* parent)
    : QObject(parent), status_(status), tell_(std::move(tell))
{
    label_ = new QLabel(&status_);
    cancel_ = new QToolButton(&status_);
    status_.addPermanentWidget(label_);
    status_.addPermanentWidget(cancel_);
    label_->hide();
    cancel_->hide();
    connect(cancel_, &QToolButton::clicked, this, &UpdatePresenter::cancel);
}

void UpdatePresenter::start(Language language)
{
    if (running_)
        return;
    running_ = true;
    language_ = language;
    update::CheckSettings settings;
    if (hasTestSettings_) {
        settings = testSettings_;
    } else {
        settings.versionInfoUrl = update::versionInfoUrl();
        settings.downloadFolder = QDir::currentPath();
    }
    check_ = new update::UpdateCheck(settings, this);
    connect(check_, &update::UpdateCheck::checked, this, &UpdatePresenter::onChecked);
    connect(check_, &update::UpdateCheck::downloaded, this, &UpdatePresenter::onDownloaded);
    connect(check_, &update::UpdateCheck::progress, this, [this](qint64 received, qint64 total) {
        if (total > 0) {
            status_.setProgressRange(0, 1000);
            status_.setProgressPosition(static_cast<int>(received * 1000 / total));
        }
    });
    showBusy(TextId::UpdateChecking);
    check_->start();
}

void UpdatePresenter::cancel()
{
    if (check_)
        check_->cancel();
}

void UpdatePresenter::showBusy(TextId what)
{
    label_->setText(qtext(language_, what));
    cancel_->setText(qtext(language_, TextId::UpdateCancel));
    label_->show();
    cancel_->show();
    status_.setProgressVisible(true);
    status_.setProgressRange(0, 0);  // busy until the size is known
}

void UpdatePresenter::onChecked(int result, const QString& detail, update::Evaluation::Verdict verdict)
{
    using Verdict = update::Evaluation::Verdict;
    if (result != update::Downloaded)
        return end(update::resultMessage(language_, result, detail));
    if (verdict == Verdict::BadVersion)
        return end(qtext(language_, TextId::UpdateBadVersion));
    if (verdict == Verdict::UpToDate)
        return end(qtext(language_, TextId::UpdateLatest));

    // Newer: the two announcements first, the download once both are closed.
    label_->hide();
    cancel_->hide();
    status_.setProgressVisible(false);
    const update::Evaluation& e = check_->evaluation();
    const QString info = QString::fromStdString(e.info.info);
    const QString url = QString::fromStdString(e.info.url);
    tell_(update::newVersionMessage(language_, info), MessageIcon::Information, [this, url] {
        tell_(url, MessageIcon::None, [this] {
            if (!check_)
                return;
            showBusy(TextId::UpdateDownloading);
            check_->download();
        });
    });
}

void UpdatePresenter::onDownloaded(int result, const QString& detail, const QString& path)
{
    end(update::resultMessage(language_, result, result == update::Downloaded ? QDir::toNativeSeparators(path) : detail));
}

void UpdatePresenter::end(const QString& message)
{
    label_->hide();
    cancel_->hide();
    status_.setProgressVisible(false);
    if (check_)
        check_->deleteLater();
    tell_(message, MessageIcon::Information, [this] {
        running_ = false;
        emit finished();
    });
}

}  // namespace qm::app
