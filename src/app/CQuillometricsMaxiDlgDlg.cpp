#include "app/CQuillometricsMaxiDlgDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

#include <cstdio>
#include <iostream>

#include "app/StationMenus.h"
#include "app/SystemMenu.h"
#include "app/UpdatePresenter.h"
#include "engine/ProfileTransfer.h"
#include "dialogs/CLimitsDlg.h"
#include "dialogs/CSettingDlg.h"
#include "dialogs/CUserAboutDlg.h"
#include "resources/QtText.h"
#include "dialogs/InfoDialogs.h"
#include "dialogs/CDelayCounterDlg.h"
#include "dialogs/CExpandDlg.h"
#include "dialogs/ExpandSetup.h"
#include "display/BarGrid.h"
#include "display/CColorBar.h"
#include "display/CStatusBarEx.h"
#include "engine/Station.h"
#include "link/CUSBChannel.h"
#include "record/RecordSettings.h"

namespace qm::app {
CQuillometricsMaxiDlgDlg::CQuillometricsMaxiDlgDlg(CUSBChannel& channel, BarGrid& grid, IDeviceBackend& backend)
    : channel_(channel), grid_(grid), backend_(backend)
{
    setWindowTitle(QStringLiteral("QuillometricsMaxi"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/quillometricsmaxi.png")));
    resize(1024, 720);

    // The channel display fills the space between the menu bar and the status bar.
    auto* central = new QWidget(this);
    auto* box = new QVBoxLayout(central);
    box->setContentsMargins(2, 4, 2, 2);
    display_ = new CColorBar(grid_, central);
    box->addWidget(display_);
    setCentralWidget(central);
    display_->installEventFilter(this);  // right click: the context menu

    status_ = new CStatusBarEx(this);
    setStatusBar(status_);
    updates_ = new UpdatePresenter(
        *status_, [this](const QString& text, MessageIcon icon, std::function<void()> then) {
            showText(text, icon, {}, std::move(then));
        },
        this);

    // The menu bar starts in English with the four top-level menus grayed. The small
    // about box goes into the window's system menu; where the platform has none for
    // programs, at the end of the Help menu.
    menus_ = new StationMenus(*this);
    if (!addSystemMenuItem(*this, qtext(Language::Chinese, TextId::SystemAboutItem)))
        menus_->appendToHelp(TextId::SystemAboutItem, kSystemAboutCommand);
    menus_->build(Language::English);
    menus_->setTopMenusEnabled(false);
    connect(menus_, &StationMenus::commandTriggered, this, &CQuillometricsMaxiDlgDlg::command);

    // Enter, Space, Escape and Caps Lock are filtered before any widget of this window sees them.
    qApp->installEventFilter(this);

    // The grid starts empty and the status bar in the disconnected look; its language
    // is the one of page 249 as last exchanged (none yet: all zero, Chinese).
    grid_.setGrid(0, 0);
    const Language lang = languageOf(channel_.page249Snapshot()[layout::global::kFlags]);
    const std::string disconnected{text(lang, TextId::StatusDisconnected)};
    status_->setPaneLook(0, StatusPaneLook{disconnected, Rgb{255, 255, 255}, Rgb{255, 0, 0}, false, false});
    StatusPaneLook hatched;
    hatched.hatched = true;
    status_->setPaneLook(1, hatched);
    StatusPaneLook pane2;
    pane2.text = disconnected;
    pane2.keepColors = true;
    status_->setPaneLook(2, pane2);
}

CQuillometricsMaxiDlgDlg::~CQuillometricsMaxiDlgDlg()
{
    qApp->removeEventFilter(this);
    tasks_.stop();
}

void CQuillometricsMaxiDlgDlg::attach(Station& station)
{
    station_ = &station;
    menus_->setCheckSource([this](int commandId) { return station_->commandChecked(commandId); });
}

void CQuillometricsMaxiDlgDlg::start()
{
    // Maximised; the geometry first, for displays without a window manager (kiosk, Xvfb).
    if (QScreen* s = screen())
        setGeometry(s->availableGeometry());
    showMaximized();
    connectTester(true);
}

void CQuillometricsMaxiDlgDlg::connectTester(bool atStartup)
{
    tasks_.post([this, atStartup] {
        (void)station_->openAndConnect(backend_, atStartup);
        // A tester this user may not open: say once how to fix it (until it is opened).
        const bool inaccessible = station_->state() == ConnectionState::Inaccessible;
        if (inaccessible && !toldInaccessible_)
            onUiThread([this] { showText(qtext(language(), TextId::AppTesterInaccessible), MessageIcon::Warning); });
        toldInaccessible_ = inaccessible;
    });
}

void CQuillometricsMaxiDlgDlg::deviceEvent(const DeviceEvent& event)
{
    onUiThread([this, event] {
        if (closing_)
            return;
        if (event.kind == DeviceEvent::Kind::Arrival) {
            // An arrival while the tester is connected changes nothing (the engine
            // refuses a second loop); otherwise the tester may be the one that arrived.
            connectTester(false);
        } else if (event.isTester) {
            // Only the tester's own removal stops the station, not a mouse or keyboard.
            station_->testerRemoved();
        }
    });
}

void CQuillometricsMaxiDlgDlg::addBarAboveDisplay(QWidget* bar)
{
    static_cast<QVBoxLayout*>(centralWidget()->layout())->insertWidget(0, bar);
}

template <typename F>
void CQuillometricsMaxiDlgDlg::onUiThread(F&& f)
{
    // Queued even on the UI thread, so calls keep their order; dropped if the window is gone.
    QMetaObject::invokeMethod(this, std::forward<F>(f), Qt::QueuedConnection);
}

Language CQuillometricsMaxiDlgDlg::language() const
{
    return menus_->language();
}

// ---- IStationView ------------------------------------------------------------------

void CQuillometricsMaxiDlgDlg::setTitle(const std::string& text)
{
    onUiThread([this, t = qs(text)] { setWindowTitle(t); });
}

void CQuillometricsMaxiDlgDlg::setMenuLanguage(Language language)
{
    onUiThread([this, language] {
        menus_->build(language);
        display_->setLanguage(language);
        emit languageChanged(language);
    });
}

void CQuillometricsMaxiDlgDlg::setTopMenusEnabled(bool enabled)
{
    onUiThread([this, enabled] { menus_->setTopMenusEnabled(enabled); });
}

void CQuillometricsMaxiDlgDlg::setCommandEnabled(int commandId, bool enabled)
{
    onUiThread([this, commandId, enabled] { menus_->setCommandEnabled(commandId, enabled); });
}

void CQuillometricsMaxiDlgDlg::setStatusPane(int pane, const StatusPaneLook& look)
{
    onUiThread([this, pane, look] { status_->setPaneLook(pane, look); });
}

void CQuillometricsMaxiDlgDlg::setProgressVisible(bool visible)
{
    onUiThread([this, visible] { status_->setProgressVisible(visible); });
}

void CQuillometricsMaxiDlgDlg::setProgressRange(int minimum, int maximum)
{
    onUiThread([this, minimum, maximum] { status_->setProgressRange(minimum, maximum); });
}

void CQuillometricsMaxiDlgDlg::setProgressPosition(int position)
{
    onUiThread([this, position] { status_->setProgressPosition(position); });
}

void CQuillometricsMaxiDlgDlg::stepProgress()
{
    onUiThread([this] { status_->stepProgress(); });
}

void CQuillometricsMaxiDlgDlg::invalidateDisplay()
{
    onUiThread([this] { display_->update(); });
}

void CQuillometricsMaxiDlgDlg::refreshExpandDialog()
{
    onUiThread([this] { emit expandRefreshRequested(0, 0); });
}

void CQuillometricsMaxiDlgDlg::showMessage(const std::string& text, MessageIcon icon)
{
    onUiThread([this, t = qs(text), icon] { showText(t, icon); });
}

void CQuillometricsMaxiDlgDlg::showText(const QString& text, MessageIcon icon, const QString& caption,
                                        std::function<void()> then)
{
    emit messageShown(text);
    if (messagesOnStderr_) {
        std::cerr << "quillometricsmaxi: " << text.toStdString() << std::endl;
        if (then)
            QMetaObject::invokeMethod(this, std::move(then), Qt::QueuedConnection);
        return;
    }
    static constexpr QMessageBox::Icon kIcons[] = {QMessageBox::NoIcon, QMessageBox::Information, QMessageBox::Warning,
                                                   QMessageBox::Critical};
    auto* box = new QMessageBox(kIcons[static_cast<int>(icon)], caption, {}, QMessageBox::Ok, this);
    // Messages carry text from outside (an update server's address and description,
    // file names): always shown as typed, never as markup with live links.
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (then)
        connect(box, &QMessageBox::finished, this, [then = std::move(then)](int) { then(); });
    box->open();  // modal to the window, without a nested event loop
}

// ---- commands ------------------------------------------------------------------------

void CQuillometricsMaxiDlgDlg::command(int commandId)
{
    switch (commandId) {
    case command::FileSave:
        saveProfile();
        return;
    case command::FileLoad:
        loadProfile();
        return;
    case command::ClearExcess:
        station_->clearExcess();
        return;
    case command::ExcessIndication:
        tasks_.post([this] { (void)station_->toggleExcessIndication(); });
        return;
    case command::BuzzerEnable:
    case command::BuzzerInvert:
    case command::LedEnable:
    case command::LedInvert:
        tasks_.post([this, commandId] { (void)station_->toggleOutputFlag(commandId); });
        return;
    case command::LanguageChinese:
    case command::LanguageEnglish: {
        const Language lang = commandId == command::LanguageEnglish ? Language::English : Language::Chinese;
        tasks_.post([this, lang] { (void)station_->switchLanguage(lang); });
        return;
    }
    case command::OneKeySetting:
        tasks_.post([this] { (void)station_->startOneKeySetting(); });
        return;
    case command::Camera:
        emit cameraRequested(language());
        return;
    case command::EditSetting:
        openSettingDialog(0, 0);
        return;
    case command::CellSetting:
        openSettingDialog(contextRow_, contextCol_);
        return;
    case command::ExpandSetting:
        openExpandDialog();
        return;
    case command::EditDelayCounter:
        openDelayCounter();
        return;
    case command::EditLimits:
        openLimitsWindow();
        return;
    // Help menu: information dialogs and the update check.
    case command::About:
        showInformationDialog();
        return;
    case command::HelpCertificate:
        showCertificate();
        return;
    case kSystemAboutCommand:
        showSmallAbout();
        return;
    case command::CheckUpdates:
        updates_->start(language());
        return;
    default:
        return;  // items whose dialogs are not part of the station yet are grayed
    }
}

void CQuillometricsMaxiDlgDlg::showContextMenu(const QPoint& displayPoint)
{
    if (grid_.rows() == 0 && grid_.cols() == 0)
        return;
    // The point in the display's own coordinates, so that the row and column are
    // those of the cell under the cursor.
    display_->setMousePoint(displayPoint);
    display_->HitTest();
    const int row = display_->hitRow();
    const int col = display_->hitCol();
    contextRow_ = row;
    contextCol_ = col;
    const Language lang = language();
    QString first;
    // The model as the connection's configuration step read it (no exchange here).
    switch (station_->testerModel()) {
    case Model::Single:
        first = qtext(lang, TextId::ContextBaselineSetting);
        break;
    case Model::Multi: {
        const std::string format{text(lang, TextId::ContextCellSetting)};
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, format.c_str(), row, col);
        first = QString::fromUtf8(buffer);
        break;
    }
    case Model::Unknown:
        break;  // the resource text stays
    }
    QMenu* menu = menus_->createContextMenu(this, first);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(QCursor::pos());
}

// ---- baseline setting dialog ---------------------------------------------------------

void CQuillometricsMaxiDlgDlg::openSettingDialog(int row, int col)
{
    if (closing_)
        return;
    tasks_.post([this, row, col] {
        Block64 page{};
        if (!channel_.ReadPageLocked(layout::kPageIdentity, page))
            return;  // the tester is gone; the removal shows it
        const Model model = modelOf(decodeIdentity(page).deviceType);
        onUiThread([this, model, row, col] {
            if (closing_)
                return;
            dialogs::CSettingDlg::Params params;
            params.channel = &channel_;
            params.mainGrid = &grid_;
            params.post = [this](std::function<void()> task) { tasks_.post(std::move(task)); };
            params.model = model;
            params.row = row;
            params.col = col;
            params.language = language();
            auto* dialog = new dialogs::CSettingDlg(std::move(params), this);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            if (messagesOnStderr_) {
                dialog->setMessageSink([this](const QString& text) { showText(text, MessageIcon::None); });
                dialog->setQuestionSink([](const QString&) { return true; });
            }
            dialog->open();
            emit settingDialogOpened(dialog);
        });
    });
}

// ---- expand board and delay counter dialogs ---------------------------------------------------------------------

void CQuillometricsMaxiDlgDlg::prepareDialog(QDialog& dialog)
{
    dialog.setAttribute(Qt::WA_DeleteOnClose);
    dialog.setWindowModality(Qt::WindowModal);
}

void CQuillometricsMaxiDlgDlg::openExpandDialog()
{
    if (closing_ || expandDialogOpen())
        return;
    auto* dialog = new dialogs::CExpandDlg(channel_, [this](std::function<void()> t) { tasks_.post(std::move(t)); }, this);
    prepareDialog(*dialog);
    if (messagesOnStderr_)
        dialog->setMessageSink([this](QWidget*, const QString& t) { showText(t, MessageIcon::Information); });
    // While the dialog is open the acquisition loop keeps polling but the display keeps its values.
    expandDialogOpen_.store(true, std::memory_order_release);
    connect(this, &CQuillometricsMaxiDlgDlg::expandRefreshRequested, dialog, &dialogs::CExpandDlg::refresh);
    connect(dialog, &QDialog::finished, this, [this](int result) {
        expandDialogOpen_.store(false, std::memory_order_release);
        if (result != QDialog::Accepted)
            return;
        // The new grid and table, then the tester starts over with its new configuration.
        // A failure is told: the tester holds the new set-up but the station may not.
        tasks_.post([this] {
            const SetupResult result = ExpandSetup(channel_).applyToStation(grid_);
            onUiThread([this, result] {
                display_->update();
                if (result != SetupResult::Done)
                    showText(qtext(language(), TextId::ExpandApplyFailed), MessageIcon::Warning);
            });
        });
    });
    dialog->open();
}

void CQuillometricsMaxiDlgDlg::openDelayCounter()
{
    if (closing_)
        return;
    auto* dialog = new dialogs::CDelayCounterDlg(channel_, [this](std::function<void()> t) { tasks_.post(std::move(t)); }, this);
    prepareDialog(*dialog);
    if (messagesOnStderr_)
        dialog->setMessageSink([this](QWidget*, const QString& t) { showText(t, MessageIcon::Information); });
    dialog->open();
}

void CQuillometricsMaxiDlgDlg::openLimitsWindow()
{
    if (closing_)
        return;
    // The model as the connection read it; the record is the station's (remembered) file.
    dialogs::CLimitsDlg::Params params;
    params.channel = &channel_;
    params.mainGrid = &grid_;
    params.post = [this](std::function<void()> t) { tasks_.post(std::move(t)); };
    params.model = station_->testerModel();
    params.language = language();
    params.recordFile = record::rememberedRecord();
    auto* dialog = new dialogs::CLimitsDlg(std::move(params), this);
    prepareDialog(*dialog);
    if (messagesOnStderr_)
        dialog->setMessageSink([this](QWidget*, const QString& t) { showText(t, MessageIcon::Information); });
    dialog->open();
    emit limitsWindowOpened(dialog);
}

// ---- Help menu -----------------------------------------------------------------------

void CQuillometricsMaxiDlgDlg::showInformationDialog()
{
    // The distributor code is read from the tester just before the dialog opens (on the
    // task queue); the firmware fields are the device information of this connection.
    tasks_.post([this] {
        dialogs::AboutData data;
        Block64 page{};
        if (channel_.ReadPageLocked(layout::kPageIdentity, page))
            data.distributorCode = decodeIdentity(page).distributorCode;
        data.info = decodeDeviceInfo(channel_.deviceInfo());
        data.englishUi = station_->language() == Language::English;
        onUiThread([this, data] {
            if (closing_)
                return;
            auto* dialog = new dialogs::CUserAboutDlg(data, this);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->open();
        });
    });
}

void CQuillometricsMaxiDlgDlg::showCertificate()
{
    auto* dialog = new dialogs::CCopyrightDlg(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void CQuillometricsMaxiDlgDlg::showSmallAbout()
{
    auto* dialog = new dialogs::CAboutDlg(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

bool CQuillometricsMaxiDlgDlg::nativeEvent(const QByteArray& eventType, void* message, qintptr* result)
{
    if (isSystemMenuCommand(eventType, message)) {
        showSmallAbout();
        *result = 0;
        return true;
    }
    return QMainWindow::nativeEvent(eventType, message, result);
}

// ---- profiles ------------------------------------------------------------------------

void CQuillometricsMaxiDlgDlg::saveProfile()
{
    // ".ini" is added to a name typed without it; an existing file is confirmed first.
    QFileDialog dialog(this, {}, {}, qtext(language(), TextId::AppProfileFilter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("ini"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    runProfileTask(ProfileTask::Save, dialog.selectedFiles().front());
}

void CQuillometricsMaxiDlgDlg::loadProfile()
{
    const QString file = QFileDialog::getOpenFileName(this, {}, {}, qtext(language(), TextId::AppProfileFilter),
                                                      nullptr, QFileDialog::ReadOnly);
    if (file.isEmpty())
        return;
    runProfileTask(ProfileTask::Load, file);
}

void CQuillometricsMaxiDlgDlg::runProfileTask(ProfileTask task, const QString& file)
{
    if (closing_)
        return;
    const Language lang = language();
    const GridSize grid{grid_.rows(), grid_.cols()};
    const QString caption = qtext(lang, task == ProfileTask::Save ? TextId::AppProfileSaveTitle : TextId::AppProfileLoadTitle);
    // The transfer's own progress, beside any other task's (the connection's, the update
    // check's, another transfer's); busy while it waits its turn on the queue.
    const QPointer<TaskProgress> shown = status_->addTaskProgress(caption);
    tasks_.post([this, task, lang, grid, caption, shown, path = file.toStdString()] {
        // Progress of the multi-board model, cell by cell.
        const ProfileProgress progress = [this, shown](int done, int total) {
            onUiThread([shown, done, total] {
                if (shown) {
                    shown->setRange(0, total);
                    shown->setValue(done);
                }
            });
        };
        const ProfileResult result = task == ProfileTask::Save ? qm::saveProfile(channel_, path, grid, lang, progress)
                                                               : qm::loadProfile(channel_, path, lang, progress);
        if (result.grid)
            grid_.setGrid(result.grid->rows, result.grid->cols);
        onUiThread([this, result, caption, shown] {
            delete shown.data();
            if (!result.message.empty())
                showText(qs(result.message), result.ok ? MessageIcon::Information : MessageIcon::Warning, caption);
        });
    });
}

// ---- events --------------------------------------------------------------------------

bool CQuillometricsMaxiDlgDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == display_ && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            showContextMenu(mouse->position().toPoint());
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress)
        return filterKey(watched, event);
    return QMainWindow::eventFilter(watched, event);
}

bool CQuillometricsMaxiDlgDlg::filterKey(QObject* watched, QEvent* event)
{
    // Only keys meant for this window; dialogs and open menus keep theirs.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || widget->window() != this)
        return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (station_ != nullptr)
            station_->clearExcess();
        return true;
    case Qt::Key_Escape:
    case Qt::Key_CapsLock:
        return true;
    default:
        return false;
    }
}

void CQuillometricsMaxiDlgDlg::closeEvent(QCloseEvent* event)
{
    if (shutDown_ || station_ == nullptr) {
        event->accept();
        return;
    }
    event->ignore();
    if (closing_)
        return;
    if (closeGuard_ && !closeGuard_())
        return;
    // Stop and join the acquisition and leave the outputs at rest off the UI thread,
    // after whatever the queue still holds (a profile transfer finishes first).
    closing_ = true;
    setEnabled(false);
    tasks_.post([this] {
        station_->shutdown();
        onUiThread([this] {
            shutDown_ = true;
            tasks_.stop();  // the engine is shut down: nothing more may reach the tester
            close();
            emit closed();
        });
    });
}

}  // namespace qm::app
