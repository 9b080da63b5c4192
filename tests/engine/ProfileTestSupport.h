#pragma once
// Shared by the profile tests: a temporary folder, a virtual tester behind a link object
// that never pauses, and a transport that can be made to fail on demand.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "config/Records.h"
#include "link/CUSBChannel.h"
#include "sim/SimTransport.h"
#include "sim/VirtualTester.h"

namespace qm::test {

class TempDir {
public:
    TempDir()
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name)
            if (c == '/')
                c = '_';
        path_ = std::filesystem::temp_directory_path() / ("qm-config-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

    static std::string read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void write(const std::string& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }

private:
    std::filesystem::path path_;
};

// Passes reports through to the tester until fail is set; then every transfer fails,
// as with a tester unplugged mid-way.
class SwitchableTransport final : public ITransport {
public:
    SwitchableTransport(std::unique_ptr<ITransport> inner, std::shared_ptr<std::atomic<bool>> fail)
        : inner_(std::move(inner)), fail_(std::move(fail))
    {
    }
    bool write(const Report& report) override { return !*fail_ && inner_->write(report); }
    ReadStatus read(Report& report, std::chrono::milliseconds timeout) override
    {
        return *fail_ ? ReadStatus::Error : inner_->read(report, timeout);
    }
    void discardPending() override { inner_->discardPending(); }

private:
    std::unique_ptr<ITransport> inner_;
    std::shared_ptr<std::atomic<bool>> fail_;
};

// A virtual tester holding `config`, reached through a link object without pauses. The
// link's copies are read as the connection sequence reads them.
struct SimTester {
    explicit SimTester(const sim::TesterConfig& config) : tester(std::make_shared<sim::VirtualTester>(config, 1))
    {
        channel.setTransport(std::make_unique<SwitchableTransport>(sim::openSimTransport(tester), fail));
        EXPECT_TRUE(channel.ReadPage249Copy());
        EXPECT_TRUE(channel.ReadExpandTable());
    }
    sim::TesterConfig config() const { return tester->config(); }

    std::shared_ptr<sim::VirtualTester> tester;
    std::shared_ptr<std::atomic<bool>> fail = std::make_shared<std::atomic<bool>>(false);
    CUSBChannel channel{NoPauseClock::instance()};
};

inline sim::TesterConfig factoryConfig(sim::Model model)
{
    return sim::VirtualTester(model).config();
}

// Six significant digits survive a profile's "%g" text exactly.
inline double sixDigits(std::mt19937& rng)
{
    return static_cast<double>(rng() % 1000000) / 1e6;
}

// A factory tester whose every field a profile carries holds a random value; the grid
// of the multi-board model is rows × cols.
inline sim::TesterConfig randomConfig(sim::Model model, int rows, int cols, unsigned seed)
{
    std::mt19937 rng(seed);
    const auto byte = [&] { return static_cast<std::uint8_t>(rng()); };
    const auto word = [&] { return static_cast<std::uint16_t>(rng()); };
    sim::TesterConfig cfg = factoryConfig(model);

    Block64& page249 = *cfg.page(layout::kPageGlobal);
    GlobalParameters g = decodeGlobal(page249);
    for (auto bit : {layout::global::kBuzzerEnable, layout::global::kBuzzerInvert, layout::global::kLedEnable,
                     layout::global::kLedInvert})
        g.setFlag(bit, rng() & 1);
    g.viewMax = word();
    g.viewMin = word();
    g.type = byte();
    g.percentage = word();
    g.thresHigh = word();
    g.thresLow = word();
    g.guiOverd = byte();
    g.expandBoardNum = byte();
    for (auto& a : g.expandBoardAddress)
        a = byte();
    if (model == sim::Model::Single) {
        g.expandBoardCol = byte();
        g.expandBoardRow = byte();
        g.pearsonThres = sixDigits(rng);
        g.setFlag(layout::global::kPearsonEnable, rng() & 1);
        for (auto number : {layout::kPageReference, layout::kPageUpper, layout::kPageLower})
            for (int i = 0; i < 64; ++i)
                (*cfg.page(number))[static_cast<std::size_t>(i)] = byte();
        for (int i = 0; i < 32; ++i)
            (*cfg.page(layout::kPageMask))[static_cast<std::size_t>(i)] = byte();
    } else {
        g.expandBoardCol = static_cast<std::uint8_t>(cols);
        g.expandBoardRow = static_cast<std::uint8_t>(rows);
        for (int k = 0; k < rows * cols; ++k) {
            encodeExpandEntry({byte(), byte(), byte(), byte()}, std::span(cfg.memory).first(256), k);
            const std::size_t block = layout::memory::boardBlock(k);
            for (int i = 0; i < 0xE0; ++i)
                cfg.memory[block + static_cast<std::size_t>(i)] = byte();
            const auto params = std::span(cfg.memory).subspan(block + layout::memory::kAreaParams, 23);
            BoardParameters p = decodeBoardParameters(params);
            p.setPearsonEnabled(rng() & 1);
            p.pearsonThres = sixDigits(rng);
            encodeBoardParameters(p, params);
        }
    }
    encodeGlobal(g, page249);
    return cfg;
}

}  // namespace qm::test
