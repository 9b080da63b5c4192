/*
 * Wires the camera window. The buttons call open and snapshot. open asks the catalog for a source
 * and connects its frameReady and failed signals to takeFrame and sourceFailed. Each frame goes to
 * the preview and, when a snapshot is pending, through encodeBmp24 into the shared SnapshotStore.
 * stopPreview drops the current source before a new one starts or the window goes. Every operator
 * message passes through tell, which emits messageShown and then prints to stderr or opens a
 * message box.
 */
#include "camera/CVideoDialog.h"

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include <iostream>

#include "camera/BmpEncoder.h"
#include "camera/PreviewWidget.h"
#include "camera/SnapshotStore.h"
#include "resources/QtText.h"

namespace qm::camera {

CVideoDialog::CVideoDialog(ICameraCatalog& catalog, SnapshotStore& store, Language language, QWidget* parent)
    : QWidget(parent, Qt::Window), catalog_(catalog), store_(store), language_(language)
{
    setWindowTitle(qtext(language, TextId::CameraTitle));

    devices_ = new QComboBox(this);
    devices_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    openButton_ = new QPushButton(qtext(language, TextId::CameraOpen), this);
    snapshotButton_ = new QPushButton(qtext(language, TextId::CameraSnapshot), this);
    preview_ = new PreviewWidget(this);
    status_ = new QStatusBar(this);
    status_->setSizeGripEnabled(true);

    auto* controls = new QHBoxLayout;
    controls->addWidget(devices_, 1);
    controls->addWidget(openButton_);
    controls->addWidget(snapshotButton_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 0);
    layout->addLayout(controls);
    layout->addWidget(preview_, 1);
    layout->addWidget(status_);

    connect(openButton_, &QPushButton::clicked, this, &CVideoDialog::open);
    connect(snapshotButton_, &QPushButton::clicked, this, &CVideoDialog::snapshot);

    // The devices in enumeration order, the first one selected.
    entries_ = catalog_.devices(language_);
    // The combo box items follow entries_ one to one, so the combo's current index selects the
    // entry in open().
    for (const CameraEntry& entry : entries_)
        devices_->addItem(entry.description);
    resize(680, 600);
}

CVideoDialog::~CVideoDialog()
{
    stopPreview();
}

QString CVideoDialog::statusText() const
{
    return status_->currentMessage();
}

void CVideoDialog::open()
{
    const int index = devices_->currentIndex();
    // currentIndex() is -1 when the list is empty.
    if (index < 0 || index >= entries_.size())
        return;  // no device: nothing to open
    // The old source is disconnected and destroyed before the new one is built, so its frames can
    // no longer reach this window.
    stopPreview();
    QString error;
    source_ = catalog_.open(entries_[index], language_, error);
    if (!source_) {
        tell(error);
        return;
    }
    // Connected before start(), because start() may emit failed() at once, and that message would
    // otherwise be lost.
    connect(source_.get(), &IFrameSource::frameReady, this, &CVideoDialog::takeFrame);
    connect(source_.get(), &IFrameSource::failed, this, &CVideoDialog::sourceFailed);
    source_->start();
}

void CVideoDialog::snapshot()
{
    snapshotRequested_ = true;
    status_->showMessage(qtext(language_, TextId::CameraSnapshotPending));
}

void CVideoDialog::takeFrame(const QImage& frame)
{
    preview_->setFrame(frame);
    if (snapshotRequested_) {
        snapshotRequested_ = false;  // one request, one file (or one failure)
        saveSnapshot(frame);
    }
    emit frameShown();
}

void CVideoDialog::saveSnapshot(const QImage& frame)
{
    // RGB888 gives the three-bytes-per-pixel red, green, blue layout that RgbImageView expects.
    // bytesPerLine() is passed as the stride because Qt may pad rows.
    const QImage rgb = frame.convertToFormat(QImage::Format_RGB888);
    const std::string bytes = encodeBmp24({rgb.width(), rgb.height(), static_cast<std::size_t>(rgb.bytesPerLine()),
                                           rgb.constBits()});
    // This text is the error when encodeBmp24 returns nothing, for example a null frame with width
    // 0.
    QString error = qtext(language_, TextId::CameraFrameEmpty);
    if (!bytes.empty()) {
        const SnapshotStore::Result result = store_.save(bytes, language_);
        if (result.ok) {
            const QString where = QDir::toNativeSeparators(result.path);
            status_->showMessage(qtext(language_, TextId::CameraSnapshotSaved).arg(where));
            emit snapshotSaved(result.path);
            return;
        }
        error = result.error;
    }
    const QString message = qtext(language_, TextId::CameraSnapshotFailed).arg(error);
    status_->showMessage(message);
    tell(message);
}

void CVideoDialog::sourceFailed(const QString& message)
{
    // The failing source is the sender: it goes once its signal has returned.
    if (source_) {
        source_->disconnect(this);
        // Releasing instead of resetting defers the delete to the event loop while the sender is
        // still emitting. source_ is null right away, so previewRunning() turns false.
        source_.release()->deleteLater();
    }
    preview_->clear();
    tell(message);
}

void CVideoDialog::stopPreview()
{
    if (!source_)
        return;
    // Disconnecting before stop() keeps anything the source emits while stopping away from this
    // window.
    source_->disconnect(this);
    source_->stop();
    source_.reset();
    preview_->clear();
}

void CVideoDialog::tell(const QString& text)
{
    emit messageShown(text);
    if (messagesOnStderr_) {
        std::cerr << "quillometricsmaxi: " << text.toStdString() << std::endl;
        return;
    }
    // The box is a child of the window and frees itself once dismissed.
    auto* box = new QMessageBox(QMessageBox::NoIcon, windowTitle(), text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();  // modal to this window only, without a nested event loop
}

}  // namespace qm::camera
