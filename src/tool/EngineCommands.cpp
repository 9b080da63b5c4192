#include "tool/ToolCommand.h"

namespace qm::tool {

void addEngineCommands(CommandList&)
{
}

}  // namespace qm::tool
