#pragma once
// A point to stop a save half-way, for the tests of the save path only.
#include <cstddef>
#include <functional>

namespace qm::detail {

// Called after each piece of the new content is written, with the bytes written so far
// and the total; returning false makes that write fail. Pass an empty function to remove
// it. Not for use while saves run on other threads.
using SaveProgressHook = std::function<bool(std::size_t written, std::size_t total)>;
void setSaveProgressHook(SaveProgressHook hook);
// The hook set now (empty when none), for the save path.
SaveProgressHook currentSaveProgressHook();

}  // namespace qm::detail
