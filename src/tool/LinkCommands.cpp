// qmtool commands that talk to the tester through the link: list, read-page,
// write-page, raw.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <iomanip>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

#include "config/Layout.h"
#include "link/CUSBChannel.h"
#include "devices/DeviceFactory.h"
#include "tool/ToolCommand.h"

namespace qm::tool {

namespace {

// A whole decimal number in [min, max], or nothing.
std::optional<long> parseNumber(const std::string& text, long min, long max)
{
    // Since from_chars takes no leading '+' or whitespace, "+250" and " 250" fail as well as "250
    // ".
    long value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < min || value > max)
        return std::nullopt;
    return value;
}

std::optional<std::uint8_t> parsePage(const std::string& text)
{
    // Pages are limited to the layout's range of valid page numbers.
    const auto page = parseNumber(text, layout::kFirstPage, layout::kLastPage);
    if (!page)
        return std::nullopt;
    return static_cast<std::uint8_t>(*page);
}

std::string badPage(const std::string& text)
{
    return "page must be a number from " + std::to_string(layout::kFirstPage) + " to "
           + std::to_string(layout::kLastPage) + ", not '" + text + "'";
}

// The 64 page bytes from 128 hex digits; otherwise `why` tells what is wrong.
std::optional<Block64> parseHex(const std::string& text, std::string& why)
{
    // Characters are checked before the length, so "0g" reports character 2 even though the length
    // is also wrong.
    const auto bad = std::find_if(text.begin(), text.end(), [](char c) { return !std::isxdigit(static_cast<unsigned char>(c)); });
    if (bad != text.end()) {
        why = "page data must be hex digits; character " + std::to_string(bad - text.begin() + 1) + " is not one";
        return std::nullopt;
    }
    // Each byte takes two hex digits.
    if (text.size() != 2 * kPayloadSize) {
        why = "page data must be exactly 128 hex digits (64 bytes), got " + std::to_string(text.size());
        return std::nullopt;
    }
    Block64 bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, bytes[i], 16);
    return bytes;
}

std::string toHex(const Block64& bytes)
{
    std::ostringstream os;
    // The fill setting persists, but the width resets after each output, so setw is applied again
    // for every byte.
    os << std::hex << std::setfill('0');
    for (std::uint8_t b : bytes)
        os << std::setw(2) << static_cast<int>(b);
    return os.str();
}

std::unique_ptr<TesterSession> openSession(Context& ctx)
{
    auto session = std::make_unique<TesterSession>();
    // When the tester cannot be opened, the session is freed and null is returned.
    return openTester(ctx, *session) ? std::move(session) : nullptr;
}

int listTesters(Context& ctx)
{
    if (!ctx.args.empty())
        return usageError(ctx, "list takes no arguments");
    std::string error;
    // The backend comes from the device URI in the context, and error is filled when it cannot be
    // made.
    auto backend = makeDeviceBackend(ctx.deviceUri, &error);
    if (!backend)
        return fail(ctx, error);
    const auto testers = backend->listTesters();
    if (testers.empty())
        return fail(ctx, "no tester found on " + backend->name());
    for (const auto& t : testers)
        ctx.out << t.path << "\t" << t.manufacturer << "\t" << t.product << "\n";
    return 0;
}

int readPage(Context& ctx)
{
    if (ctx.args.size() != 1)
        return usageError(ctx, "read-page takes one page number");
    const auto page = parsePage(ctx.args[0]);
    if (!page)
        return usageError(ctx, badPage(ctx.args[0]));
    auto session = openSession(ctx);
    if (!session)
        return kExitFailure;
    Block64 bytes{};
    if (!session->link.ReadPageLocked(*page, bytes))
        return fail(ctx, "the tester did not answer the page read");
    ctx.out << toHex(bytes) << "\n";
    return 0;
}

int writePage(Context& ctx)
{
    if (ctx.args.size() != 2)
        return usageError(ctx, "write-page takes a page number and 128 hex digits (the 64 page bytes)");
    const auto page = parsePage(ctx.args[0]);
    if (!page)
        return usageError(ctx, badPage(ctx.args[0]));
    std::string why;
    const auto bytes = parseHex(ctx.args[1], why);
    if (!bytes)
        return usageError(ctx, why);
    auto session = openSession(ctx);
    if (!session)
        return kExitFailure;
    if (!session->link.WritePageLocked(*page, *bytes))
        return fail(ctx, "the page could not be sent to the tester");
    return 0;
}

int rawValues(Context& ctx)
{
    long count = 1;
    if (!ctx.args.empty()) {
        // Only the exact form --count N is accepted; anything else is a usage error.
        const auto parsed = ctx.args.size() == 2 && ctx.args[0] == "--count"
            ? parseNumber(ctx.args[1], 1, 1000000)
            : std::nullopt;
        if (!parsed)
            return usageError(ctx, "raw takes only --count N, N from 1 to 1000000");
        count = *parsed;
    }
    auto session = openSession(ctx);
    if (!session)
        return kExitFailure;
    // A failed read stops the loop, and rows already printed remain on the output.
    for (long row = 0; row < count; ++row) {
        RawValues values{};
        if (!session->link.ReadRawValues(values))
            return fail(ctx, "the tester did not answer raw-data request " + std::to_string(row + 1));
        if (row == 0) {  // the header only once there is data to go with it
            // The header names the columns ch0, ch1 and so on, one per value in a row.
            for (std::size_t ch = 0; ch < values.size(); ++ch)
                ctx.out << (ch ? ",ch" : "ch") << ch;
            ctx.out << "\n";
        }
        for (std::size_t ch = 0; ch < values.size(); ++ch)
            ctx.out << (ch ? "," : "") << values[ch];
        ctx.out << "\n";
    }
    return 0;
}

}  // namespace

// Registers the four link commands with their usage lines and short help.
void addLinkCommands(CommandList& commands)
{
    commands.push_back({"list", "list", "lists the testers found on the device", listTesters});
    commands.push_back({"read-page", "read-page N", "prints page N (249..255) as 128 hex digits", readPage});
    commands.push_back(
        {"write-page", "write-page N HEX", "writes page N (249..255) from 128 hex digits", writePage});
    commands.push_back({"raw", "raw [--count N]", "prints N rows of the 32 raw values as CSV", rawValues});
}

}  // namespace qm::tool
