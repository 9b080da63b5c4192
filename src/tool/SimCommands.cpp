#include "tool/ToolCommand.h"

namespace qm::tool {

void addSimCommands(CommandList&)
{
}

}  // namespace qm::tool
