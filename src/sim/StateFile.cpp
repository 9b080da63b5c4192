/*
 * Turns a TesterConfig into a fixed-size little-endian image and back: a 16-byte header (magic,
 * format version, model byte, three zero bytes), every 64-byte page, the board memory, then a
 * CRC-32 over everything before it. decodeState checks magic, version, size, checksum and model in
 * that order before copying anything; loadState and saveState wrap the codec around whole-file
 * reading and saving.
 */
#include "sim/StateFile.h"

#include "files/SaveFile.h"
#include "platform/ReadFile.h"

#include <array>
#include <cstring>

namespace qm::sim {

namespace {

constexpr char kMagic[8] = {'Q', 'M', 'V', 'T', 'S', 'T', 'A', 'T'};
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kHeaderSize = 8 + 4 + 4;
// Every valid file has exactly this size; decodeState rejects any other.
constexpr std::size_t kFileSize = kHeaderSize + kPageCount * 64 + kBoardMemorySize + 4;

std::uint32_t crc32(const std::uint8_t* data, std::size_t size)
{
    // The 256-entry table is built once, on first use, and shared by all later calls.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void putU32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    // Least significant byte first: 1 is written as 01 00 00 00.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t getU32(const std::uint8_t* p)
{
    // The top byte is cast first so the shift by 24 is done in unsigned arithmetic rather than
    // overflowing int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

std::vector<std::uint8_t> encodeState(const TesterConfig& config)
{
    std::vector<std::uint8_t> out;
    out.reserve(kFileSize);
    out.insert(out.end(), kMagic, kMagic + 8);
    putU32(out, kVersion);
    out.push_back(config.model == Model::Multi ? 1 : 0);
    // Three zero bytes pad the header to 16, so the pages start at kHeaderSize.
    out.insert(out.end(), 3, 0);
    for (const Block64& page : config.pages)
        out.insert(out.end(), page.begin(), page.end());
    out.insert(out.end(), config.memory.begin(), config.memory.end());
    putU32(out, crc32(out.data(), out.size()));
    return out;
}

std::optional<TesterConfig> decodeState(const std::vector<std::uint8_t>& bytes, std::string* error)
{
    auto fail = [&](const std::string& why) -> std::optional<TesterConfig> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // Magic and version are checked before the size, so a foreign file or another format gets its
    // own message instead of a size complaint.
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, 8) != 0)
        return fail("not a virtual tester state file");
    const std::uint32_t version = getU32(&bytes[8]);
    if (version != kVersion)
        return fail("state file format " + std::to_string(version) + " is not supported (this build reads format 1)");
    if (bytes.size() != kFileSize)
        return fail("damaged: " + std::to_string(bytes.size()) + " bytes instead of " + std::to_string(kFileSize));
    // The checksum covers header, pages and memory, so a damaged model byte fails here before the
    // model check.
    if (crc32(bytes.data(), kFileSize - 4) != getU32(&bytes[kFileSize - 4]))
        return fail("damaged: checksum mismatch");
    if (bytes[12] > 1)
        return fail("damaged: unknown model " + std::to_string(bytes[12]));
    TesterConfig config;
    config.model = bytes[12] == 1 ? Model::Multi : Model::Single;
    const std::uint8_t* p = bytes.data() + kHeaderSize;
    for (Block64& page : config.pages) {
        std::memcpy(page.data(), p, page.size());
        p += page.size();
    }
    std::memcpy(config.memory.data(), p, kBoardMemorySize);
    return config;
}

LoadResult loadState(const std::string& path, TesterConfig& config, std::string* error)
{
    // One byte over the size is enough to tell that the file is not ours.
    std::string data;
    std::string reason;
    const platform::ReadFileResult read = platform::readWholeFile(path, kFileSize, data, reason);
    if (read == platform::ReadFileResult::Missing)
        return LoadResult::Missing;
    if (read == platform::ReadFileResult::Failed) {
        if (error)
            *error = "cannot read state file '" + path + "': " + reason;
        return LoadResult::Failed;
    }
    const std::vector<std::uint8_t> bytes(data.begin(), data.end());
    std::string why;
    std::optional<TesterConfig> decoded = decodeState(bytes, &why);
    if (!decoded) {
        if (error)
            *error = "state file '" + path + "': " + why;
        return LoadResult::Failed;
    }
    // config is left untouched on every failure path.
    config = std::move(*decoded);
    return LoadResult::Loaded;
}

bool saveState(const std::string& path, const TesterConfig& config, std::string* error)
{
    const std::vector<std::uint8_t> bytes = encodeState(config);
    std::string why;
    if (saveFile(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}, why))
        return true;
    if (error)
        *error = "cannot write state file " + why;
    return false;
}

}  // namespace qm::sim
