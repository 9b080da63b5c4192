#include "tool/ToolCommand.h"

namespace qm::tool {

void addLinkCommands(CommandList&)
{
}

}  // namespace qm::tool
