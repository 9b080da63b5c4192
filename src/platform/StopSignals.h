#pragma once
// Ctrl-C and a request to terminate, noted instead of ending the program, so that a
// command ends cleanly (outputs at rest, files saved, sockets removed).
// POSIX: SIGINT and SIGTERM. Windows: Ctrl-C, Ctrl-Break and closing the console window.
// One object at a time; the previous handling comes back with its end.
namespace qm::platform {

class StopSignals {
public:
    // `ignoreBrokenPipe`: a reader of the output that goes away (SIGPIPE) does not end
    // the program either (its writes fail instead); no such signal on Windows.
    explicit StopSignals(bool ignoreBrokenPipe = false);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // A request came since the object was made.
    bool requested() const;
    // POSIX: a descriptor that becomes readable at the first request (for poll()).
    // -1 on Windows, or when the handlers could not be installed.
    int descriptor() const;

private:
    struct Saved;
    Saved* saved_ = nullptr;
};

}  // namespace qm::platform
