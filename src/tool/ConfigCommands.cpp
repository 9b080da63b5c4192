#include "tool/ToolCommand.h"

namespace qm::tool {

void addConfigCommands(CommandList&)
{
}

}  // namespace qm::tool
