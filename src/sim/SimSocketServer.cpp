// What the socket server does the same on every system; the sockets themselves are in
// SimSocketServerPosix.cpp and SimSocketServerWindows.cpp.
#include "sim/SimSocketServer.h"

#include <cstring>
#include <ostream>

namespace qm::sim {

bool SimSocketServer::start(std::string* error)
{
    if (!tester_->plugged())
        return true;  // listens once the tester is plugged in
    return openListener(error);
}

void SimSocketServer::run()
{
    serve();
    closeConnection(nullptr);
    closeListener();
}

bool SimSocketServer::deliverReceived(const std::uint8_t* data, std::size_t size)
{
    inbox_.insert(inbox_.end(), data, data + size);
    std::size_t used = 0;
    for (; inbox_.size() - used >= kReportSize; used += kReportSize) {
        Report report;
        std::memcpy(report.data(), inbox_.data() + used, kReportSize);
        if (!transport_->write(report))
            return false;
    }
    inbox_.erase(inbox_.begin(), inbox_.begin() + static_cast<std::ptrdiff_t>(used));
    return true;
}

bool SimSocketServer::sendAnswers()
{
    Report answer;
    while (transport_ && transport_->read(answer, std::chrono::milliseconds(0)) == ReadStatus::Ok)
        if (!sendToStation(answer.data(), answer.size()))
            return false;
    return true;
}

SimSocketServer::ControlInput SimSocketServer::handleControlLines(bool atEnd)
{
    if (atEnd && !controlBuffer_.empty())
        controlBuffer_ += '\n';  // a last line without its newline still counts
    for (std::size_t nl; (nl = controlBuffer_.find('\n')) != std::string::npos;) {
        std::string line = controlBuffer_.substr(0, nl);
        controlBuffer_.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos)
            continue;
        if (line.substr(first, line.find_last_not_of(" \t") + 1 - first) == "quit") {
            out_ << "ok quit" << std::endl;
            return ControlInput::Quit;
        }
        const std::string answer = tester_->control(line);
        listenBroken_ = false;
        followPlugState();  // before answering: once "ok plugged" is out, connecting works
        out_ << answer << std::endl;
    }
    return atEnd ? ControlInput::Ended : ControlInput::More;
}

void SimSocketServer::followPlugState()
{
    if (!tester_->plugged()) {
        // Listener first: a station that notices the closed connection and reconnects at
        // once must find nobody there, not a backlog that is about to vanish.
        closeListener();
        closeConnection("tester unplugged");
    } else if (listenFd_ < 0 && !listenBroken_) {
        std::string error;
        if (!openListener(&error)) {
            log_ << "serve-sim: " << error << std::endl;
            listenBroken_ = true;
        }
    }
}

}  // namespace qm::sim
