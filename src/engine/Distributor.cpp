/*
 * Maps a distributor code to its status-pane texts and delay-counter flag through a fixed table,
 * falling back to a default row when no code matches.
 */
#include "engine/Distributor.h"

#include <array>

namespace qm {
namespace {

constexpr DistributorRow kDefault{"", "Tessoluxa", "泰索卢克萨", false};

constexpr std::array kRows{
    DistributorRow{"TESSOLUXA", "Tessoluxa Touch Panel Tester", "泰索卢克萨触摸屏测试仪", false},
    DistributorRow{"KAVRIN", "Kavrin Panel Test Station", "卡夫林面板测试站", true},
    DistributorRow{"ORVANDE", "Orvande Capacitive Tester", "奥凡德电容测试仪", false},
    DistributorRow{"MIRELTA", "Mirelta Touch QA", "米瑞塔触摸品质检测", false},
};

}  // namespace

std::span<const DistributorRow> distributorTable()
{
    return kRows;
}

const DistributorRow& defaultDistributor()
{
    return kDefault;
}

// Linear scan in table order; the first row whose code is equal wins.
const DistributorRow& findDistributor(std::string_view code)
{
    for (const auto& row : kRows)
        if (row.code == code)
            return row;
    return kDefault;
}

}  // namespace qm
