#pragma once
// The profile file: the whole test configuration of one tester as an initialization
// file. This header is the file side only (keys, value syntax, validation); moving a
// profile to and from a tester is engine/ProfileTransfer.h.
//
// Sections and keys, in the order a save writes them:
//   [GLOBALPARAMETER] DEVICETYPE GUIROW GUICOL GUIOVERD BUZZERENABLE BUZZERINVERT LEDENABLE LEDINVERT
//   [PARAMETER]       ALLOWEDTHRES_HIGH ALLOWEDTHRES_LOW VIEWDATARANGE_MAX VIEWDATARANGE_MIN PERCENTAGE TYPE
//   [EXPANDBOARD]     EXPANDBOARDNUM EXPANDBOARDADDRESS EXPANDBOARDCOL EXPANDBOARDROW
//   single-board:  [BRIDGEBOARD_PARA] REFERENCE THRESHOLD_HIGH THRESHOLD_LOW MASK PEARSONTHRES PEARSONEN
//   multi-board, one per cell k: [EXPANDBOARD_kk_PARA] COL ROW ADDRESS CHANNEL + the six keys above
#include <cstdint>
#include <string>
#include <vector>

#include "config/IniFile.h"
#include "config/Records.h"

namespace qm {

// Reference, limits, states and correlation settings of one cell (or of the bridge board).
struct CellConfig {
    ChannelValues reference{};
    ChannelValues thresholdHigh{};
    ChannelValues thresholdLow{};
    ChannelStates mask{};
    double pearsonThres = 0.0;
    bool pearsonEnabled = false;
};

struct ProfileCell {
    ExpandEntry entry;
    CellConfig config;
};

struct Profile {
    std::string deviceType;  // as the file holds it (compared exactly)
    std::int32_t guiRow = 0;
    std::int32_t guiCol = 0;
    // Page 249 fields the file carries: flag bits 0..3 (and bit 5 with the Pearson
    // threshold for the single-board model), GUIOVERD, bytes 4..14 and 16..26.
    GlobalParameters global;
    // How many leading EXPANDBOARDADDRESS values the file gives (0: it changes none).
    int addressCount = 8;
    CellConfig bridge;               // single-board model
    std::vector<ProfileCell> cells;  // multi-board model, cell k at index k
};

// Why a profile file was refused; `detail` names the section and key.
struct ProfileProblem {
    TextId id = TextId::Count;
    std::string detail;
};

// The key whose value names the model.
std::string profileDeviceType(const IniFile& ini);

// Reads and checks the whole profile. On success `out` holds every value the file gives
// (lists and numbers cut to their field width); on failure `problem` says what is wrong:
// a missing DEVICETYPE or cell section, a list of other than 32 values (more than 8 for
// EXPANDBOARDADDRESS), a list longer than 254 characters, GUIROW/GUICOL outside 0..8, or
// a multi-board grid (EXPANDBOARDROW/EXPANDBOARDCOL) beyond 8.
[[nodiscard]] bool parseProfile(const IniFile& ini, Profile& out, ProfileProblem& problem);

// Writes every key of `p` into `ini` in save order; other sections and keys stay.
void writeProfile(const Profile& p, IniFile& ini);

// Copy the page 249 fields the file carries onto `target` (the tester's page) in the
// load's stages: GUIOVERD and flag bits 0..3; then bytes 4..14 and 16..26; then, for
// the single-board model, the Pearson threshold and flag bit 5.
void applyFlags(const Profile& p, GlobalParameters& target);
void applyParameters(const Profile& p, GlobalParameters& target);
void applyBridgePearson(const Profile& p, GlobalParameters& target);

inline constexpr std::size_t kMaxListText = 254;
std::string cellSectionName(int cell);  // "EXPANDBOARD_%02d_PARA"

}  // namespace qm
