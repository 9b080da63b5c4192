#pragma once
// What the set-up dialogs share: a way to run tester work off the UI thread and come
// back with its result, dialog-unit geometry, and how messages reach the operator.
#include <QApplication>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string_view>

#include "resources/QtText.h"

namespace qm::dialogs {

// Runs a task on a worker thread (the window's task queue); never blocks.
using TaskRunner = std::function<void(std::function<void()>)>;

// Shows one message to the operator (a message box by default; tests collect them).
using MessageSink = std::function<void(QWidget* owner, const QString& text)>;
MessageSink messageBoxSink();

// Dialog units of the 8-point dialog font (base units 6 × 13 px) in pixels.
inline QRect du(int x, int y, int w, int h)
{
    return QRect(x * 3 / 2, y * 13 / 8, w * 3 / 2, h * 13 / 8);
}

// The texts of the dialogs that are the same in both interface languages.
inline QString sameInBothLanguages(TextId id)
{
    return qtext(Language::Chinese, id);
}

// Runs `work` through `runner` and hands its result to `done` on the UI thread,
// unless `owner` is gone by then (the work itself always completes).
template <typename Result>
void runThen(const TaskRunner& runner, QObject* owner, std::function<Result()> work,
             std::function<void(Result)> done)
{
    QPointer<QObject> guard(owner);
    runner([guard, work = std::move(work), done = std::move(done)]() mutable {
        Result result = work();
        QMetaObject::invokeMethod(
            qApp, [guard = std::move(guard), done = std::move(done), result = std::move(result)]() mutable {
                if (guard)
                    done(std::move(result));
            },
            Qt::QueuedConnection);
    });
}

}  // namespace qm::dialogs
