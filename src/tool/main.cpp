// qmtool: the station's command-line tool for test engineers and scripts.
#include <iostream>
#include <string>
#include <vector>

#include "tool/ToolCommand.h"

int main(int argc, char** argv)
{
    return qm::tool::runTool({argv + 1, argv + argc}, std::cout, std::cerr);
}
