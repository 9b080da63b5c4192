#pragma once
// Moving a whole configuration between a tester and a profile file, and writing the
// old-format file. Qt-free and free of shared state: any thread may run these (the
// window runs them on a worker thread); the tester is shared through the link object's
// locks like every other user.
//
// Every outcome is reported: a file that could not be read or written, a tester
// transfer that failed, a file that was refused. A load checks the whole file before it
// writes anything; a load that fails part-way names what was already written.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "link/CUSBChannel.h"
#include "resources/Texts.h"

namespace qm {

// Called after each cell of the multi-board model (and of the old-format save) with the
// cells done so far; first with done = 0. Runs on the caller's thread.
using ProfileProgress = std::function<void(int done, int total)>;

struct GridSize {
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    friend bool operator==(const GridSize&, const GridSize&) = default;
};

struct ProfileResult {
    bool ok = false;
    std::string message;  // for the operator (UTF-8); empty after a successful old-format save
    // Load: the display grid the file gives (GUIROW, GUICOL), set once the file was
    // accepted, even if writing to the tester then failed part-way.
    std::optional<GridSize> grid;
};

// Saves the configuration of the connected tester into `path`. The keys are updated in
// place: other sections and keys of an existing file stay. `grid` is the display grid;
// the global parameters come from the link object's page-249 copy and the cell layout
// from its expand table copy, so both must be current (read at connection).
ProfileResult saveProfile(CUSBChannel& channel, const std::string& path, GridSize grid, Language language,
                          const ProfileProgress& progress = {});

// Loads `path` into the connected tester if the file is of the tester's model, then
// restarts the tester. Updates the link object's page-249 and expand table copies.
ProfileResult loadProfile(CUSBChannel& channel, const std::string& path, Language language,
                          const ProfileProgress& progress = {});

// Writes the per-cell configuration in the old key layout ([GLOBAL], [PAGEnn_...]).
ProfileResult saveOldFormat(CUSBChannel& channel, const std::string& path, GridSize grid, int excessMode,
                            Language language, const ProfileProgress& progress = {});

}  // namespace qm
