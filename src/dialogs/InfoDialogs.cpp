#include "dialogs/InfoDialogs.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/Artwork.h"
#include "resources/ProgramVersion.h"
#include "resources/Texts.h"

namespace qm::dialogs {
namespace {

// These two dialogs show the same texts in both interface languages.
QString t(TextId id)
{
    // The current interface language plays no part here. The view's explicit size is passed to the
    // UTF-8 decoder, so the text needs no terminating zero.
    const std::string_view s = text(Language::Chinese, id);
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

void setTiledBackground(QWidget& widget, const QImage& tile)
{
    QPalette palette = widget.palette();
    // A QBrush built from an image paints it repeated, which gives the tiling.
    palette.setBrush(QPalette::Window, QBrush(tile));
    widget.setPalette(palette);
    // Without this the widget does not fill its own area with the Window brush.
    widget.setAutoFillBackground(true);
}

CCopyrightDlg::CCopyrightDlg(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setTiledBackground(*this, backgroundTile());
    auto* picture = new QLabel;
    picture->setPixmap(QPixmap::fromImage(certificateImage()));
    picture->setAlignment(Qt::AlignCenter);

    auto* buttons = new QDialogButtonBox;
    // AcceptRole together with setDefault makes Enter close the dialog as accepted.
    buttons->addButton(t(TextId::CopyrightOk), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(t(TextId::CopyrightCancel), QDialogButtonBox::RejectRole);
    buttons->setCenterButtons(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Passing `this` installs the layout on the dialog, which then owns the widgets added to it.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(picture, 1);
    layout->addWidget(buttons);
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(t(TextId::SmallAboutTitle));
    auto* icon = new QLabel;
    icon->setPixmap(programIcon());
    icon->setAlignment(Qt::AlignTop);
    // The version text is decoded as Latin-1 with its explicit length.
    const QString version = QString::fromLatin1(kProgramVersionText.data(), static_cast<qsizetype>(kProgramVersionText.size()));
    auto* texts = new QVBoxLayout;
    texts->addWidget(new QLabel(t(TextId::SmallAboutVersion).arg(version)));
    texts->addWidget(new QLabel(t(TextId::SmallAboutCopyright)));
    auto* buttons = new QDialogButtonBox;
    buttons->addButton(t(TextId::SmallAboutOk), QDialogButtonBox::AcceptRole)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* row = new QHBoxLayout;
    row->addWidget(icon);
    row->addLayout(texts, 1);
    row->addWidget(buttons, 0, Qt::AlignTop);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    // Each dimension of the preferred size grows to at least 380×110, and the dialog then cannot
    // be resized. For example, a sizeHint of 300×140 gives 380×140.
    setFixedSize(sizeHint().expandedTo(QSize(380, 110)));
}

}  // namespace qm::dialogs
