/*
 * Builds the configuration a virtual tester starts with, derived from the panel it will measure so
 * that every channel sits inside its limits. factoryConfig writes the global parameter page and
 * puts bridge baselines with ±10 % limits on the reference, upper and lower pages. It also fills
 * the identity and status pages and gives all 64 cells an identity channel order. The multi-board
 * model also gets an expand table and one board block per cell of its 2 × 3 grid.
 * deviceInformation returns the fixed answer to the device information command.
 */
#include "sim/FactoryDefaults.h"

#include <cstring>
#include <span>
#include <string_view>

#include "config/Records.h"

namespace qm::sim {

namespace L = qm::layout;

namespace {

// These constants are shared by the global page and every board block, so both kinds of limit
// agree.
constexpr std::uint16_t kViewMax = 4000;
constexpr std::uint16_t kViewMin = 1000;
constexpr int kPercent = 10;
constexpr std::uint16_t kOffset = 100;
constexpr double kCorrelationThreshold = 0.90;

// Baselines and ±10 % limits of one source, in the layout of pages 250..252 and of the
// first three areas of a board block.
void putLimits(const Panel& panel, const Source& source, std::span<std::uint8_t> base,
               std::span<std::uint8_t> upper, std::span<std::uint8_t> lower)
{
    ChannelValues b{}, u{}, l{};
    for (int ch = 0; ch < kChannels; ++ch) {
        const std::uint16_t value = panel.baseline(source, ch);
        const auto i = static_cast<std::size_t>(ch);
        b[i] = value;
        // Integer arithmetic truncates the margin. A baseline of 2345 gives 2345 * 10 / 100 = 234,
        // so the upper limit is 2579 and the lower limit 2111. Baselines stay in 1500..3500, so
        // both results fit a 16-bit count.
        u[i] = static_cast<std::uint16_t>(value + value * kPercent / 100);
        l[i] = static_cast<std::uint16_t>(value - value * kPercent / 100);
    }
    encodeValues(b, base);
    encodeValues(u, upper);
    encodeValues(l, lower);
}

void putIdentityOrders(std::vector<std::uint8_t>& memory)
{
    for (int cell = 0; cell < 64; ++cell)
        encodeChannelOrder(ChannelOrder{},  // 0..31, not in force
                           std::span(memory).subspan(static_cast<std::size_t>(L::memory::channelOrder(cell)),
                                                     L::memory::kChannelOrderSize));
}

BoardParameters factoryBoardParameters()
{
    BoardParameters p;
    p.flags = 0;  // correlation check off
    p.viewMax = kViewMax;
    p.viewMin = kViewMin;
    p.offsetType = 1;
    p.percentage = kPercent;
    p.offsetUpper = kOffset;
    p.offsetLower = kOffset;
    p.pearsonThres = kCorrelationThreshold;
    return p;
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

    GlobalParameters global;
    global.flags = G::kBuzzerEnable | G::kLedEnable | G::kEnglishUi;
    global.viewMax = kViewMax;
    global.viewMin = kViewMin;
    global.type = 1;
    global.percentage = kPercent;
    global.thresHigh = kOffset;
    global.thresLow = kOffset;
    global.guiOverd = 0;
    global.pearsonThres = kCorrelationThreshold;
    const std::vector<int> boards = expandBoardsFitted(model);
    // The single-board model has no boards but still reports a count of 1, with 0x70 set as the
    // first address on the next line. The multi-board model reports 2, and the loop overwrites
    // entries 0 and 1 with 0x70 and 0x71.
    global.expandBoardNum = static_cast<std::uint8_t>(boards.empty() ? 1 : boards.size());
    global.expandBoardAddress[0] = 0x70;
    for (std::size_t i = 0; i < boards.size(); ++i)
        global.expandBoardAddress[i] = static_cast<std::uint8_t>(boards[i]);
    global.expandBoardCol = model == Model::Multi ? kFactoryCols : 0;
    global.expandBoardRow = model == Model::Multi ? kFactoryRows : 0;
    encodeGlobal(global, *c.page(L::kPageGlobal));

    putLimits(panel, Source::bridge(), *c.page(L::kPageReference), *c.page(L::kPageUpper), *c.page(L::kPageLower));
    // Page 253 stays zero: every channel active.

    Block64& identity = *c.page(L::kPageIdentity);
    writeTextField(identity, 0, "VT-0001");  // a serial number; the station does not read it
    writeTextField(identity, L::identity::kDistributorCode, "TESSOLUXA");
    // Written in mixed case, as the recovery tool writes it; the station upper-cases it.
    encodeDeviceType(model == Model::Multi ? "QuillometricsMax" : "Quillometrics", identity);

    StatusPage status;
    status.delayEnable = L::status::kDelayOff;
    status.delayCount = 3;
    encodeStatus(status, *c.page(L::kPageStatus));

    putIdentityOrders(c.memory);
    if (model == Model::Multi) {
        const std::span<std::uint8_t> table(&c.memory[L::memory::kExpandTable], L::memory::kExpandTableSize);
        for (int r = 0; r < kFactoryRows; ++r) {
            for (int col = 0; col < kFactoryCols; ++col) {
                // Cells are numbered row by row. Row 1, column 2 gives 3 * 1 + 2 = 5, so the six
                // cells use entries and blocks 0..5.
                const int cell = kFactoryCols * r + col;
                // Expand table entry `cell`: row r, column col, board r, group col.
                encodeExpandEntry({static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(col),
                                   static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(col)},
                                  table, cell);
                // Board block `cell` belongs to the cell at row cell / C, column cell % C.
                std::span<std::uint8_t> block(&c.memory[L::memory::boardBlock(cell)], L::memory::kBoardBlockSize);
                // boards has one entry per factory row, so boards[r] is in range. Cell 5 reads
                // Source{0x71, 2}, the third group of the second board.
                putLimits(panel, Source{boards[static_cast<std::size_t>(r)], col}, block.subspan(L::memory::kAreaBase, 64),
                          block.subspan(L::memory::kAreaUpper, 64), block.subspan(L::memory::kAreaLower, 64));
                encodeBoardParameters(factoryBoardParameters(),
                                      block.subspan(L::memory::kAreaParams, L::memory::kBoardParamsSize));
            }
        }
    }
    return c;
}

Block64 deviceInformation()
{
    DeviceInfo d;
    d.fwType = 0x21;          // shown as "2.1"
    d.fwVersion = 0x1305;     // "1.3.0.5"
    d.mfdYear = 2024;
    d.mfdMonth = 5;
    d.mfdDay = 17;
    d.bootVersion = 0x0102;   // "0.1.0.2"
    Block64 info{};
    encodeDeviceInfo(d, info);
    const std::string_view tag = "VIRTUAL TESTER";
    // The tag is copied after encodeDeviceInfo, so its 14 bytes from offset 9 are what the block
    // finally holds.
    std::memcpy(&info[9], tag.data(), tag.size());
    return info;
}

}  // namespace qm::sim
