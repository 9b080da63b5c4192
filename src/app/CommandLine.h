#pragma once
// What the station program was asked to do by its command line. Qt-free so the rules
// are tested on their own.
//
//   quillometricsmaxi [--device URI | --simulate] [--virtual-camera]
//                     [--record [FILE|URL] | --no-record] [--station NAME]
//                     [--help] [--version] [recover]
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
    bool virtualCamera = false;    // --virtual-camera: list the test-pattern camera
    // Production record: --record [FILE] turns it on (FILE empty: the default file),
    // --no-record turns it off; both are remembered for the next start.
    bool record = false;
    std::string recordFile;
    bool noRecord = false;
    std::string station;  // --station NAME: the station's name in the record (remembered)
    // Hidden options for tests and documentation screenshots.
    std::string screenshotFile;    // --screenshot FILE: grab the window once connected, then quit
    bool messagesOnStderr = false; // --no-message-boxes: messages go to stderr instead of boxes
    std::string cameraScreenshotFile; // --camera-screenshot FILE: grab a camera window on the test pattern, then quit
};

// `args` excludes the program name.
CommandLine parseCommandLine(const std::vector<std::string>& args);

// Whether the camera window lists the test-pattern camera: asked for, or the station
// runs on the virtual tester (`deviceUri` "sim" or "sim:...").
bool listsVirtualCamera(const CommandLine& cl, const std::string& deviceUri);

// The text --help prints.
std::string usageText();

}  // namespace qm::app
