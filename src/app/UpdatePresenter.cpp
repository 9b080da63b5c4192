/*
 * Drives one update check at a time. start() creates an UpdateCheck, shows a cancellable
 * status-bar progress, and chains its checked and downloaded results into operator messages
 * through Tell. end() clears the progress, schedules the check's deletion and emits finished once
 * the last message is closed.
 */
#include "app/UpdatePresenter.h"

#include <QDir>

#include "display/CStatusBarEx.h"
#include "display/TaskProgress.h"
#include "resources/QtText.h"

namespace qm::app {

UpdatePresenter::UpdatePresenter(CStatusBarEx& status, Tell tell, QObject* parent)
    : QObject(parent), status_(status), tell_(std::move(tell))
{
}

void UpdatePresenter::start(Language language)
{
    // A second start while a check or its messages are still shown is ignored.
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
        if (progress_ && total > 0) {
            progress_->setRange(0, 1000);
            // Scaled to tenths of a percent, so 512 of 2048 bytes gives 250. An unknown total (0
            // or less) leaves the bar busy.
            progress_->setValue(static_cast<int>(received * 1000 / total));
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
    // Only one progress of the check's own shows at a time.
    hideBusy();
    progress_ = status_.addTaskProgress(qtext(language_, what));  // busy until the size is known
    progress_->setCancel(qtext(language_, TextId::UpdateCancel), [this] { cancel(); });
}

void UpdatePresenter::hideBusy()
{
    if (progress_) {
        progress_->hide();
        progress_->deleteLater();
        // The QPointer also becomes null on its own if the widget is deleted elsewhere.
        progress_.clear();
    }
}

void UpdatePresenter::onChecked(int result, const QString& detail, update::Evaluation::Verdict verdict)
{
    using Verdict = update::Evaluation::Verdict;
    // Any result but Downloaded means the version information never arrived.
    if (result != update::Downloaded)
        return end(update::resultMessage(language_, result, detail));
    if (verdict == Verdict::BadVersion)
        return end(qtext(language_, TextId::UpdateBadVersion));
    if (verdict == Verdict::UpToDate)
        return end(qtext(language_, TextId::UpdateLatest));

    // Newer: the two announcements first, the download once both are closed.
    hideBusy();
    const update::Evaluation& e = check_->evaluation();
    const QString info = QString::fromStdString(e.info.info);
    const QString url = QString::fromStdString(e.info.url);
    tell_(update::newVersionMessage(language_, info), MessageIcon::Information, [this, url] {
        tell_(url, MessageIcon::None, [this] {
            // check_ is a QPointer, so a check deleted meanwhile leaves nothing to download.
            if (!check_)
                return;
            showBusy(TextId::UpdateDownloading);
            check_->download();
        });
    });
}

void UpdatePresenter::onDownloaded(int result, const QString& detail, const QString& path)
{
    // Success shows the saved file's path with native separators, and a failure shows the detail.
    end(update::resultMessage(language_, result, result == update::Downloaded ? QDir::toNativeSeparators(path) : detail));
}

void UpdatePresenter::end(const QString& message)
{
    hideBusy();
    if (check_)
        check_->deleteLater();
    tell_(message, MessageIcon::Information, [this] {
        // running_ falls back only after the final message closes, so start() stays blocked until
        // then.
        running_ = false;
        emit finished();
    });
}

}  // namespace qm::app
