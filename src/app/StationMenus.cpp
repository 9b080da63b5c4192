/*
 * Builds menus from the menu tables, keeping per-command enabled wishes in wanted_ and the current
 * bar's actions in actions_, so a rebuild in another language keeps the same state. Every item
 * emits commandTriggered with its command id. Each menu refreshes its check marks from the check
 * source whenever it is about to show.
 */
#include "app/StationMenus.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "resources/QtText.h"

namespace qm::app {

StationMenus::StationMenus(QMainWindow& window) : QObject(&window), window_(window)
{
    // The enabled state each item starts with.
    std::function<void(const std::vector<MenuNode>&)> collect = [&](const std::vector<MenuNode>& nodes) {
        for (const MenuNode& n : nodes) {
            if (n.kind == MenuNode::Kind::Item)
                wanted_[n.command] = n.initiallyEnabled;
            collect(n.children);
        }
    };
    collect(menuBarTable());
    collect(contextMenuTable());
}

void StationMenus::build(Language language)
{
    language_ = language;
    // The old actions are deleted with the old bar at setMenuBar, so the map must not keep them.
    actions_.clear();
    auto* bar = new QMenuBar(&window_);
    for (const MenuNode& top : menuBarTable()) {
        QMenu* menu = bar->addMenu(qtext(language, top.text));
        // A copy, so the Help extras never enter the shared table.
        std::vector<MenuNode> items = top.children;
        if (top.text == TextId::MenuHelp && !helpExtras_.empty()) {
            items.push_back(MenuNode{MenuNode::Kind::Separator, {}, 0, true, {}});
            items.insert(items.end(), helpExtras_.begin(), helpExtras_.end());
        }
        addNodes(*menu, items, actions_);
        // Reapplies the stored top-level state, so a rebuild keeps the menus grayed if they were.
        menu->menuAction()->setEnabled(topEnabled_);
    }
    window_.setMenuBar(bar);  // deletes the previous bar with its actions
}

void StationMenus::appendToHelp(TextId text, int command)
{
    helpExtras_.push_back(MenuNode{MenuNode::Kind::Item, text, command, true, {}});
    wanted_[command] = true;
}

void StationMenus::addNodes(QMenu& menu, const std::vector<MenuNode>& nodes, std::map<int, QAction*>& actions)
{
    for (const MenuNode& n : nodes) {
        switch (n.kind) {
        case MenuNode::Kind::Separator:
            menu.addSeparator();
            break;
        case MenuNode::Kind::Popup: {
            QMenu* sub = menu.addMenu(qtext(language_, n.text));
            addNodes(*sub, n.children, actions);
            break;
        }
        case MenuNode::Kind::Item: {
            QAction* a = menu.addAction(qtext(language_, n.text));
            a->setData(n.command);
            a->setCheckable(hasCheckMark(n.command));
            a->setEnabled(enabledFor(n.command));
            const int command = n.command;
            // The node may live in a local copy of the table, so the id is captured by value.
            connect(a, &QAction::triggered, this, [this, command] { emit commandTriggered(command); });
            actions[n.command] = a;
            break;
        }
        }
    }
    // Connected for every menu and popup, so check marks are asked fresh each time any of them
    // opens.
    connect(&menu, &QMenu::aboutToShow, this, [this, m = &menu] { refreshChecks(*m); });
}

void StationMenus::refreshChecks(QMenu& menu) const
{
    if (!checked_)
        return;
    for (QAction* a : menu.actions()) {
        if (QMenu* sub = a->menu()) {
            // A popup item shows the check mark of its popup's first item.
            const QList<QAction*> inner = sub->actions();
            // Example: a popup whose first item is checkable and checked shows a check on the
            // popup item itself, while an empty popup shows none.
            const bool checkable = !inner.isEmpty() && inner.front()->isCheckable();
            a->setCheckable(checkable);
            if (checkable)
                a->setChecked(checked_(inner.front()->data().toInt()));
        } else if (a->isCheckable()) {
            a->setChecked(checked_(a->data().toInt()));
        }
    }
}

void StationMenus::setTopMenusEnabled(bool enabled)
{
    topEnabled_ = enabled;
    if (QMenuBar* bar = window_.menuBar())
        for (QAction* a : bar->actions())
            a->setEnabled(enabled);
}

void StationMenus::setCommandEnabled(int command, bool enabled)
{
    wanted_[command] = enabled;
    // When the command has no item in the current bar, the wish is still kept and applied at the
    // next build.
    if (QAction* a = action(command))
        a->setEnabled(enabledFor(command));
}

bool StationMenus::enabledFor(int command) const
{
    auto it = wanted_.find(command);
    // Commands never asked about count as enabled.
    return it == wanted_.end() || it->second;
}

QAction* StationMenus::action(int command) const
{
    auto it = actions_.find(command);
    return it == actions_.end() ? nullptr : it->second;
}

QMenu* StationMenus::createContextMenu(QWidget* parent, const QString& firstText)
{
    auto* menu = new QMenu(parent);
    // A local map keeps context items out of actions_, so action() and setCommandEnabled never
    // reach them after creation.
    std::map<int, QAction*> actions;
    addNodes(*menu, contextMenuTable(), actions);
    if (!firstText.isEmpty() && !menu->actions().isEmpty())
        menu->actions().front()->setText(firstText);
    return menu;
}

}  // namespace qm::app
