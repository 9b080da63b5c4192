#pragma once
// What the station program was asked to do by its command line. Qt-free so the rules
// are tested on their own.
//
//   quillometricsmaxi [--device URI | --simulate] [--help] [--version] [recover]
//
// "recover" is the word reserved for the quick recovery tool. Any other word is an
// unknown argument: the station says so and starts anyway.
#include <string>
#include <vector>

namespace qm::app {

struct CommandLine {
    std::string deviceUri;         // empty: the default ($QM_DEVICE, else "hid")
    bool help = false;
    bool version = false;
    bool recover = false;          // "recover", exact and case-sensitive
    std::string unknownArgument;   // the first argument not understood, if any
    std::string error;             // an option given without its value
    // Hidden options for tests and documentation screenshots.
    std::string screenshotFile;    // --screenshot FILE: grab the window once connected, then quit
    bool messagesOnStderr = false; // --no-message-boxes: messages go to stderr instead of boxes
};

// `args` excludes the program name.
CommandLine parseCommandLine(const std::vector<std::string>& args);

// The text --help prints.
std::string usageText();

}  // namespace qm::app
