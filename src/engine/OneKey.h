#pragma once
// The one-key setting: the live values of every cell become its new baseline, the
// limits follow from the cell's stored threshold parameters, and both are written to
// the tester and into the display cells.
#include <functional>

#include "engine/EngineParts.h"

namespace qm {

class OneKeySetting {
public:
    enum class Result {
        Completed,
        Failed,         // an exchange did not happen, or the station stopped it
        UnknownModel,   // the device type names no known model: nothing was done
    };

    OneKeySetting(EngineParts parts, std::function<bool()> stopRequested);

    // Runs once. A cell's display data change only after its writes all went through.
    Result run();
    // Cells written in the last run.
    int cellsWritten() const { return cellsWritten_; }

private:
    Result runSingle();
    Result runMulti();
    bool stop() const { return stopRequested_ && stopRequested_(); }

    EngineParts p_;
    std::function<bool()> stopRequested_;
    int cellsWritten_ = 0;
};

}  // namespace qm
