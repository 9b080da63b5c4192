#pragma once
// Builds the station's menu bar and context menu from the menu tables and the text
// table of one language, and keeps the enabled state the engine asked for across
// rebuilds. Every item reports its command id through commandTriggered(); check marks
// are asked from `checked` each time a popup opens.
#include <QObject>

#include <functional>
#include <map>

#include "app/MenuTable.h"
#include "resources/Texts.h"

class QAction;
class QMainWindow;
class QMenu;
class QWidget;

namespace qm::app {

class StationMenus : public QObject {
    Q_OBJECT
public:
    explicit StationMenus(QMainWindow& window);

    // Replaces the window's menu bar with one in `language`.
    void build(Language language);
    // An item added after a separator at the end of the Help menu, in every build from
    // the next one on (the system menu's about item where the platform has no system menu).
    void appendToHelp(TextId text, int command);
    Language language() const { return language_; }

    // The four top-level menus (File, Edit, Expand board, Help).
    void setTopMenusEnabled(bool enabled);
    bool topMenusEnabled() const { return topEnabled_; }
    // Items whose dialog is not part of the station yet stay grayed whatever is asked.
    void setCommandEnabled(int command, bool enabled);

    // Says whether a checkable command carries its check mark right now.
    void setCheckSource(std::function<bool(int command)> checked) { checked_ = std::move(checked); }

    // The item of a command in the current menu bar (null if none).
    QAction* action(int command) const;

    // A new context menu in the current language; `firstText` replaces the text of
    // its first item when not empty. The caller owns it.
    QMenu* createContextMenu(QWidget* parent, const QString& firstText);

signals:
    void commandTriggered(int command);

private:
    void addNodes(QMenu& menu, const std::vector<MenuNode>& nodes, std::map<int, QAction*>& actions);
    void refreshChecks(QMenu& menu) const;
    bool enabledFor(int command) const;

    QMainWindow& window_;
    Language language_ = Language::English;
    bool topEnabled_ = true;
    std::map<int, bool> wanted_;        // command -> enabled, as last asked
    std::map<int, QAction*> actions_;   // of the current menu bar
    std::function<bool(int)> checked_;
    std::vector<MenuNode> helpExtras_;
};

}  // namespace qm::app
