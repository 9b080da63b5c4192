/*
 * Turns the argument list into a CommandLine in one left-to-right pass, tells whether the camera
 * window lists the test-pattern camera, and holds the --help text. Parsing never stops early: an
 * option without its value only sets `error`, only the first word not understood is kept, and
 * every later word is still read, so callers check the fields after the whole list is done.
 */
#include "app/CommandLine.h"

namespace qm::app {

CommandLine parseCommandLine(const std::vector<std::string>& args)
{
    CommandLine cl;
    // Only the first unknown word is kept; with "foo bar", unknownArgument is "foo" and "bar" is
    // dropped.
    auto noteUnknown = [&cl](const std::string& word) {
        if (cl.unknownArgument.empty())
            cl.unknownArgument = word;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Options that take a value, as "--opt VALUE" or "--opt=VALUE".
        auto value = [&](const std::string& option, std::string& target) {
            if (a == option) {
                if (i + 1 >= args.size()) {
                    cl.error = option + " needs a value";
                    return true;
                }
                target = args[++i];
                return true;
            }
            // rfind(x, 0) == 0 is a prefix test, and the '=' in it keeps "--devicex" from matching
            // "--device".
            if (a.rfind(option + "=", 0) == 0) {
                target = a.substr(option.size() + 1);
                return true;
            }
            return false;
        };
        // The first option that matches wins. A repeated option overwrites the earlier value.
        if (value("--device", cl.deviceUri) || value("--screenshot", cl.screenshotFile)
            || value("--camera-screenshot", cl.cameraScreenshotFile) || value("--station", cl.station))
            continue;
        if (a == "--record") {
            // The file is optional: the next word is taken unless it is an option or
            // the reserved word (a file of that name is given as --record=recover).
            cl.record = true;
            // "--record out.sqlite" takes the file. "--record --simulate" leaves recordFile empty,
            // and --simulate is read on the next pass. "--record recover" also leaves the file
            // empty and sets the recover flag.
            if (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-' && args[i + 1] != "recover")
                cl.recordFile = args[++i];
            continue;
        }
        if (a.rfind("--record=", 0) == 0) {
            cl.record = true;
            // 9 is the length of "--record=", so "--record=" alone gives an empty file, which
            // means the default one.
            cl.recordFile = a.substr(9);
            continue;
        }
        // --simulate and --device both write deviceUri, so whichever comes last wins.
        if (a == "--simulate")
            cl.deviceUri = "sim";
        else if (a == "--virtual-camera")
            cl.virtualCamera = true;
        else if (a == "--help" || a == "-h")
            cl.help = true;
        else if (a == "--version")
            cl.version = true;
        else if (a == "--no-record")
            cl.noRecord = true;
        else if (a == "--no-message-boxes")
            cl.messagesOnStderr = true;
        else if (a == "recover" && !cl.recover && cl.unknownArgument.empty())
            cl.recover = true;
        else
            noteUnknown(a);
    }
    return cl;
}

bool listsVirtualCamera(const CommandLine& cl, const std::string& deviceUri)
{
    // Matches exactly "sim" or the prefix "sim:". A name such as "simulator" does not match.
    return cl.virtualCamera || deviceUri == "sim" || deviceUri.rfind("sim:", 0) == 0;
}

std::string usageText()
{
    return "usage: quillometricsmaxi [--device URI | --simulate] [--virtual-camera]\n"
           "                         [--record [FILE|URL] | --no-record] [--station NAME] [recover]\n"
           "  --device URI   the tester to use: hid (default), sim, sim:single, sim:multi,\n"
           "                 socket:PATH (default from $QM_DEVICE)\n"
           "  --simulate     the same as --device sim (demo on the virtual tester)\n"
           "  --virtual-camera  list a test-pattern camera in the camera window (always\n"
           "                 listed on the virtual tester)\n"
           "  recover        runs the quick recovery tool before the station\n"
           "  --record [FILE]  record every unit (serial, verdicts, values) into FILE\n"
           "                 (default: quillometricsmaxi-record.sqlite in the user's data\n"
           "                 folder); remembered for the next start\n"
           "                 or into a PostgreSQL database shared by the line:\n"
           "                 --record postgresql://USER@HOST[:PORT]/DB (password from\n"
           "                 PGPASSWORD or ~/.pgpass); units wait on the station while the\n"
           "                 server is away\n"
           "  --station NAME this station's name in the record (default: the host name;\n"
           "                 remembered)\n"
           "  --no-record    stop recording (remembered)\n"
           "  --help         this text\n"
           "  --version      the program version\n";
}

}  // namespace qm::app
