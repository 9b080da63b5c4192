/*
 * Supplies the default message sink: each message opens its own information box without blocking,
 * and the box is deleted when it closes.
 */
#include "dialogs/DialogSupport.h"

#include <QMessageBox>

namespace qm::dialogs {

MessageSink messageBoxSink()
{
    return [](QWidget* owner, const QString& text) {
        auto* box = new QMessageBox(QMessageBox::Information, QString(), text, QMessageBox::Ok, owner);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };
}

}  // namespace qm::dialogs
