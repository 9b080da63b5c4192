#pragma once
// The station's menus as data: one structure for both languages (the texts come from
// the language's text table), the check-mark rules, and the commands whose dialogs
// are not part of the station yet. The menu-building code reads these tables; there is
// no menu code per language.
#include <vector>

#include "engine/StationView.h"
#include "resources/Texts.h"

namespace qm::app {

struct MenuNode {
    enum class Kind { Item, Separator, Popup };
    Kind kind = Kind::Item;
    TextId text{};
    int command = 0;                  // items only
    bool initiallyEnabled = true;     // items only
    std::vector<MenuNode> children;   // popups only
};

// The menu bar: the four top-level popups File, Edit, Expand board, Help.
const std::vector<MenuNode>& menuBarTable();
// The per-cell context menu (one popup's items).
const std::vector<MenuNode>& contextMenuTable();

// Commands that show a check mark (the engine says whether each is checked).
bool hasCheckMark(int command);

}  // namespace qm::app
