#pragma once
// Help > Check updates in the main window. The check runs on the UI thread's event loop
// through Qt Network and never blocks it: while it runs, the status bar shows a progress
// of its own with a Cancel button (beside any other task's), and the outcome comes in
// message boxes, one after the other:
//   failure / bad version / up to date: one box;
//   newer: the announcement with the new version's description, then its URL, then
//   (once both are closed) the download, then the download's result.
// The program file goes into the current folder; it never replaces an existing file
// unless it arrived complete. Text from the server is shown as plain text (Tell's boxes
// and the progress caption never interpret markup).
#include <QObject>
#include <QPointer>

#include <functional>

#include "display/TaskProgress.h"
#include "engine/StationView.h"
#include "resources/Texts.h"
#include "update/UpdateCheck.h"

namespace qm {
class CStatusBarEx;
}

namespace qm::app {

class UpdatePresenter : public QObject {
    Q_OBJECT
public:
    // Shows a message as plain text; calls `then` once the operator has closed it.
    using Tell = std::function<void(const QString& text, MessageIcon icon, std::function<void()> then)>;

    UpdatePresenter(CStatusBarEx& status, Tell tell, QObject* parent = nullptr);

    // Starts a check in `language` unless one runs. Settings default to the URL from
    // update::versionInfoUrl() and the current folder; tests replace them.
    void start(Language language);
    void cancel();
    bool running() const { return running_; }
    // The check's own progress in the status bar while a transfer runs (else null).
    TaskProgress* progress() const { return progress_; }
    void setSettingsForTest(update::CheckSettings settings) { testSettings_ = std::move(settings); hasTestSettings_ = true; }

signals:
    // The check and everything it showed are over.
    void finished();

private:
    void onChecked(int result, const QString& detail, update::Evaluation::Verdict verdict);
    void onDownloaded(int result, const QString& detail, const QString& path);
    void showBusy(TextId what);
    void hideBusy();
    void end(const QString& message);

    CStatusBarEx& status_;
    Tell tell_;
    QPointer<TaskProgress> progress_;
    QPointer<update::UpdateCheck> check_;
    Language language_ = Language::English;
    bool running_ = false;
    bool hasTestSettings_ = false;
    update::CheckSettings testSettings_;
};

}  // namespace qm::app
