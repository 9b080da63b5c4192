#pragma once
// What the engine asks of the window. The engine calls these from its own threads;
// the window's implementation forwards each call to the UI thread in order (queued,
// never blocking the caller), so the engine never waits on the window. Tests use a
// recording fake. No widget header may be included by the engine.
#include <cstdint>
#include <string>

#include "display/PaneLook.h"
#include "resources/Texts.h"

namespace qm {

// Menu commands the engine enables or grays (their ids are the menu command ids).
namespace command {
inline constexpr int FileSave = 32798;
inline constexpr int FileLoad = 32800;
inline constexpr int FileSaveOldFormat = 57603;
inline constexpr int FileLoadOldFormat = 32790;
inline constexpr int EditSetting = 32773;
inline constexpr int ExcessIndication = 32778;
inline constexpr int ClearExcess = 32782;
inline constexpr int BuzzerEnable = 32784;
inline constexpr int BuzzerInvert = 32785;
inline constexpr int LedEnable = 32795;
inline constexpr int LedInvert = 32796;
inline constexpr int Camera = 32802;
inline constexpr int EditDelayCounter = 32812;
inline constexpr int ExpandSetting = 32787;
inline constexpr int LanguageChinese = 32807;
inline constexpr int LanguageEnglish = 32808;
inline constexpr int CheckUpdates = 32776;
inline constexpr int About = 32774;
inline constexpr int HelpCertificate = 32809;
inline constexpr int CellSetting = 32789;   // context menu
inline constexpr int OneKeySetting = 32811; // context menu
inline constexpr int EditLimits = 32900;    // ours: limits learned from good panels
}  // namespace command

enum class MessageIcon { None, Information, Warning, Error };

class IStationView {
public:
    virtual ~IStationView() = default;

    virtual void setTitle(const std::string& text) = 0;
    // Replaces the menu bar with the English or the Chinese one.
    virtual void setMenuLanguage(Language language) = 0;
    // The four top-level menus (positions 0..3).
    virtual void setTopMenusEnabled(bool enabled) = 0;
    virtual void setCommandEnabled(int commandId, bool enabled) = 0;

    virtual void setStatusPane(int pane, const StatusPaneLook& look) = 0;
    // Progress indicator across panes 0 and 1.
    virtual void setProgressVisible(bool visible) = 0;
    virtual void setProgressRange(int minimum, int maximum) = 0;
    virtual void setProgressPosition(int position) = 0;
    virtual void stepProgress() = 0;

    // Asks the channel display to repaint (its data lives in BarGrid).
    virtual void invalidateDisplay() = 0;

    virtual void showMessage(const std::string& text, MessageIcon icon) = 0;

    // Whether the expand board setting dialog is open (thread-safe), and a request
    // that it reloads its data.
    virtual bool expandDialogOpen() const = 0;
    virtual void refreshExpandDialog() = 0;
};

// A view that shows nothing: the base of headless views (console, benchmarks), which
// override only what they report.
class NullStationView : public IStationView {
public:
    void setTitle(const std::string&) override {}
    void setMenuLanguage(Language) override {}
    void setTopMenusEnabled(bool) override {}
    void setCommandEnabled(int, bool) override {}
    void setStatusPane(int, const StatusPaneLook&) override {}
    void setProgressVisible(bool) override {}
    void setProgressRange(int, int) override {}
    void setProgressPosition(int) override {}
    void stepProgress() override {}
    void invalidateDisplay() override {}
    void showMessage(const std::string&, MessageIcon) override {}
    bool expandDialogOpen() const override { return false; }
    void refreshExpandDialog() override {}
};

}  // namespace qm
