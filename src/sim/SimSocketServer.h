#pragma once
// Serves the virtual tester on a Unix stream socket (on Windows a loopback TCP port whose
// number is written into the socket path, see link/LoopbackPort.h): one station connection at a time,
// 65-byte reports in each direction, exactly what would cross the USB link. Control
// lines (VirtualTester::control) are read from a file descriptor and answered on `out`;
// they are optional: at the end of that input the server goes on serving.
// Unplugging closes the connection and removes the socket file, so new connections are
// refused; plugging listens again.
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "sim/SimTransport.h"
#include "sim/VirtualTester.h"

namespace qm::sim {

struct ServeOptions {
    std::string socketPath;
    int controlFd = 0;  // control lines; -1: none (Windows: any other value is standard input)
    int stopFd = -1;    // becomes readable when the server shall end (signal pipe); -1: none
    // Asked between events, at least every 50 ms (for a caller without a stop descriptor,
    // as on Windows); the server ends once it returns true.
    std::function<bool()> stopRequested;
};

class SimSocketServer {
public:
    SimSocketServer(std::shared_ptr<VirtualTester> tester, ServeOptions options, std::ostream& out, std::ostream& log);
    ~SimSocketServer();  // closes everything and removes the socket file
    SimSocketServer(const SimSocketServer&) = delete;
    SimSocketServer& operator=(const SimSocketServer&) = delete;

    // Creates the listening socket. False and `error` when the path cannot be used
    // (too long, a live server already there, not a socket).
    bool start(std::string* error);
    // Serves until the control line "quit" or the stop descriptor fires; then closes the
    // connection and removes the socket file.
    void run();

private:
    void serve();
    bool openListener(std::string* error);
    void closeListener();
    void closeConnection(const char* why);
    void acceptConnection();
    bool readReports();
    bool deliverReceived(const std::uint8_t* data, std::size_t size);  // cuts reports for the tester
    bool sendAnswers();
    bool sendToStation(const std::uint8_t* data, std::size_t size);
    enum class ControlInput { More, Ended, Quit };
    ControlInput readControl();
    ControlInput handleControlLines(bool atEnd);  // the whole lines of controlBuffer_
    void followPlugState();
    void drainWake();

    std::shared_ptr<VirtualTester> tester_;
    ServeOptions options_;
    std::ostream& out_;
    std::ostream& log_;
    // Descriptors; on Windows the SOCKETs (handles, whose low 32 bits are significant).
    int listenFd_ = -1;
    int connFd_ = -1;
    bool listenBroken_ = false;  // the last attempt to listen failed; retried after a control line
    // Counts every opening and closing of the listener or the connection, so that the
    // serving loop can tell that what it polled is no longer what it would act on.
    unsigned socketChanges_ = 0;
    std::unique_ptr<SimTransport> transport_;
    std::vector<std::uint8_t> inbox_;   // bytes of a report still arriving
    std::string controlBuffer_;
    // Made readable by the tester's plug listener, so that a removal and arrival the
    // tester makes by itself (a restart) are followed like those of the control lines.
    int wakeFds_[2] = {-1, -1};
    int plugListener_ = 0;
};

}  // namespace qm::sim
