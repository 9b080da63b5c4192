#pragma once
// Distributors known to the station: the product text of status pane 2 and whether
// the delay counter menu is offered. Codes are compared exactly after upper-casing.
#include <span>
#include <string_view>

#include "resources/Texts.h"

namespace qm {

struct DistributorRow {
    std::string_view code;  // up to 16 characters, upper case
    std::string_view english;
    std::string_view chinese;
    bool delayCounter = false;  // enables Edit > DelayCounter

    std::string_view text(Language language) const { return language == Language::English ? english : chinese; }
};

std::span<const DistributorRow> distributorTable();
const DistributorRow& defaultDistributor();  // "Tessoluxa", delay counter off
// The row whose code equals `code` (already upper-cased), else the default row.
const DistributorRow& findDistributor(std::string_view code);

}  // namespace qm
