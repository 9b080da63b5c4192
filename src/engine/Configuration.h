#pragma once
// Reading the tester's configuration into the window and the display data: menus and
// status panes for the tester's model and language, then the cells of one board
// (single-board model) or of every expand board (multi-board model).
#include <functional>

#include "config/Records.h"
#include "engine/EngineParts.h"

namespace qm {

class ConfigurationStep {
public:
    // `stopRequested` is asked between boards, so that a removal does not wait for
    // a whole multi-board read.
    ConfigurationStep(EngineParts parts, std::function<bool()> stopRequested);

    struct Outcome {
        StepResult result = StepResult::Done;
        Model model = Model::Unknown;
    };
    // ApplyConfiguration. Stops at the first exchange that did not happen; the display
    // cells are then left as they were before (each cell is written whole or not at all).
    Outcome apply();

    StepResult setupSingleBoard();
    StepResult setupMultiBoard();

private:
    bool stop() const { return stopRequested_ && stopRequested_(); }

    EngineParts p_;
    std::function<bool()> stopRequested_;
};

}  // namespace qm
