#pragma once
// A virtual tester on a Unix socket in the test's own process, served from a thread
// until destroyed: qmtool reaches it as --device socket:PATH while the test drives its
// control lines (faults, failures) directly.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>

#include <unistd.h>

#include "sim/SimSocketServer.h"
#include "sim/VirtualTester.h"

namespace qm::tool::test {

// The server's connection news, written on its thread and waited for on the test's.
class ServerLog : public std::streambuf {
public:
    // True once `text` has appeared `count` times, within `within`.
    bool waitFor(const std::string& text, int count, std::chrono::milliseconds within)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, within, [&] { return occurrences(text) >= count; });
    }

protected:
    int_type overflow(int_type c) override
    {
        if (c != traits_type::eof()) {
            const char ch = traits_type::to_char_type(c);
            xsputn(&ch, 1);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        {
            std::lock_guard lock(mutex_);
            text_.append(s, static_cast<std::size_t>(n));
        }
        changed_.notify_all();
        return n;
    }

private:
    int occurrences(const std::string& text) const
    {
        int n = 0;
        for (auto at = text_.find(text); at != std::string::npos; at = text_.find(text, at + text.size()))
            ++n;
        return n;
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
};

class ServedTester {
public:
    // The socket is /tmp/<prefix>-<pid>.sock; started() says whether it listens.
    explicit ServedTester(sim::Model model, const std::string& prefix = "qm-served")
        : tester(std::make_shared<sim::VirtualTester>(model))
    {
        path = (std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(::getpid()) + ".sock")).string();
        if (::pipe(stop_) != 0) {
            error_ = "no pipe";
            return;
        }
        sim::ServeOptions options;
        options.socketPath = path;
        options.controlFd = -1;
        options.stopFd = stop_[0];
        server_ = std::make_unique<sim::SimSocketServer>(tester, options, out_, logStream_);
        if (!server_->start(&error_))
            return;
        started_ = true;
        thread_ = std::thread([this] { server_->run(); });
    }
    ~ServedTester()
    {
        if (stop_[1] >= 0)
            (void)::write(stop_[1], "x", 1);
        if (thread_.joinable())
            thread_.join();
        server_.reset();
        for (int fd : stop_)
            if (fd >= 0)
                ::close(fd);
    }
    ServedTester(const ServedTester&) = delete;
    ServedTester& operator=(const ServedTester&) = delete;

    bool started() const { return started_; }
    const std::string& error() const { return error_; }
    std::string uri() const { return "socket:" + path; }
    // True once `count` connections have closed (the server then takes the next one).
    bool waitClosed(int count, std::chrono::milliseconds within = std::chrono::seconds(10))
    {
        return log_.waitFor("connection closed", count, within);
    }

    std::shared_ptr<sim::VirtualTester> tester;
    std::string path;

private:
    int stop_[2] = {-1, -1};
    bool started_ = false;
    std::string error_;
    std::ostringstream out_;
    ServerLog log_;
    std::ostream logStream_{&log_};
    std::unique_ptr<sim::SimSocketServer> server_;
    std::thread thread_;
};

}  // namespace qm::tool::test
