#include "sim/FactoryDefaults.h"

#include <cstring>
#include <span>
#include <string_view>

#include "config/Layout.h"
#include "sim/Bytes.h"

namespace qm::sim {

namespace L = qm::layout;

namespace {

constexpr std::uint16_t kViewMax = 4000;
constexpr std::uint16_t kViewMin = 1000;
constexpr int kPercent = 10;
constexpr std::uint16_t kOffset = 100;
constexpr double kCorrelationThreshold = 0.90;

void putText(Block64& page, int offset, std::string_view text)
{
    for (int i = 0; i < L::identity::kTextSize; ++i)
        page[static_cast<std::size_t>(offset + i)] = i < static_cast<int>(text.size()) ? static_cast<std::uint8_t>(text[static_cast<std::size_t>(i)]) : 0;
}

// Baselines and ±10 % limits of one source, in the layout of pages 250..252 and of the
// first three areas of a board block (32 little-endian u16 each).
void putLimits(const Panel& panel, const Source& source, std::span<std::uint8_t> base,
               std::span<std::uint8_t> upper, std::span<std::uint8_t> lower)
{
    for (int ch = 0; ch < kChannels; ++ch) {
        const std::uint16_t b = panel.baseline(source, ch);
        putU16(base, 2 * ch, b);
        putU16(upper, 2 * ch, static_cast<std::uint16_t>(b + b * kPercent / 100));
        putU16(lower, 2 * ch, static_cast<std::uint16_t>(b - b * kPercent / 100));
    }
}

void putIdentityOrders(std::vector<std::uint8_t>& memory)
{
    for (int cell = 0; cell < 64; ++cell) {
        const int at = L::memory::channelOrder(cell);
        for (int i = 0; i < kChannels; ++i)
            memory[static_cast<std::size_t>(at + i)] = static_cast<std::uint8_t>(i);
        memory[static_cast<std::size_t>(at + kChannels)] = L::memory::kOrderNotInForce;
    }
}

void putBoardParameters(std::span<std::uint8_t> record)
{
    namespace P = L::boardparams;
    record[P::kFlags] = 0;  // correlation check off
    putU16(record, P::kViewMax, kViewMax);
    putU16(record, P::kViewMin, kViewMin);
    record[P::kOffsetType] = 1;
    putU16(record, P::kPercentage, kPercent);
    putU16(record, P::kOffsetUpper, kOffset);
    putU16(record, P::kOffsetLower, kOffset);
    putDouble(record, P::kPearsonThres, kCorrelationThreshold);
}

}  // namespace

std::vector<int> expandBoardsFitted(Model model)
{
    if (model == Model::Multi)
        return {0x70, 0x71};
    return {};
}

TesterConfig factoryConfig(Model model, const Panel& panel)
{
    namespace G = L::global;
    TesterConfig c;
    c.model = model;

    Block64& global = *c.page(L::kPageGlobal);
    global[G::kFlags] = G::kBuzzerEnable | G::kLedEnable | G::kEnglishUi;
    putU16(global, G::kViewMax, kViewMax);
    putU16(global, G::kViewMin, kViewMin);
    global[G::kType] = 1;
    putU16(global, G::kPercentage, kPercent);
    putU16(global, G::kThresHigh, kOffset);
    putU16(global, G::kThresLow, kOffset);
    global[G::kGuiOverd] = 0;
    putDouble(global, G::kPearsonThres, kCorrelationThreshold);
    const std::vector<int> boards = expandBoardsFitted(model);
    global[G::kExpandBoardNum] = static_cast<std::uint8_t>(boards.empty() ? 1 : boards.size());
    global[G::kExpandBoardAddress] = 0x70;
    for (std::size_t i = 0; i < boards.size(); ++i)
        global[G::kExpandBoardAddress + i] = static_cast<std::uint8_t>(boards[i]);
    global[G::kExpandBoardCol] = model == Model::Multi ? kFactoryCols : 0;
    global[G::kExpandBoardRow] = model == Model::Multi ? kFactoryRows : 0;

    putLimits(panel, Source::bridge(), *c.page(L::kPageReference), *c.page(L::kPageUpper), *c.page(L::kPageLower));
    // Page 253 stays zero: every channel active.

    Block64& identity = *c.page(L::kPageIdentity);
    putText(identity, 0, "VT-0001");  // a serial number; the station does not read it
    putText(identity, L::identity::kDistributorCode, "TESSOLUXA");
    // Written in mixed case, as the recovery tool writes it; the station upper-cases it.
    putText(identity, L::identity::kDeviceType, model == Model::Multi ? "QuillometricsMax" : "Quillometrics");

    Block64& status = *c.page(L::kPageStatus);
    status[L::status::kDelayEnable] = L::status::kDelayOff;
    status[L::status::kDelayCount] = 3;

    putIdentityOrders(c.memory);
    if (model == Model::Multi) {
        for (int r = 0; r < kFactoryRows; ++r) {
            for (int col = 0; col < kFactoryCols; ++col) {
                const int cell = kFactoryCols * r + col;
                // Expand table entry `cell`: row r, column col, board r, group col.
                const std::uint8_t entry[4] = {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(col),
                                               static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(col)};
                std::memcpy(&c.memory[L::memory::kExpandTable + 4u * static_cast<unsigned>(cell)], entry, 4);
                // Board block `cell` belongs to the cell at row cell / C, column cell % C.
                std::span<std::uint8_t> block(&c.memory[L::memory::boardBlock(cell)], L::memory::kBoardBlockSize);
                putLimits(panel, Source{boards[static_cast<std::size_t>(r)], col}, block.subspan(L::memory::kAreaBase, 64),
                          block.subspan(L::memory::kAreaUpper, 64), block.subspan(L::memory::kAreaLower, 64));
                putBoardParameters(block.subspan(L::memory::kAreaParams, L::memory::kBoardParamsSize));
            }
        }
    }
    return c;
}

Block64 deviceInformation()
{
    namespace D = L::devinfo;
    Block64 info{};
    info[D::kFwType] = 0x21;           // shown as "2.1"
    putU16(info, D::kFwVersion, 0x1305);  // "1.3.0.5"
    putU16(info, D::kMfdYear, 2024);
    info[D::kMfdMonth] = 5;
    info[D::kMfdDay] = 17;
    putU16(info, D::kBootVersion, 0x0102);  // "0.1.0.2"
    const std::string_view tag = "VIRTUAL TESTER";
    std::memcpy(&info[9], tag.data(), tag.size());
    return info;
}

}  // namespace qm::sim
