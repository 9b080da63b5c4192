// Every command and compound operation, byte for byte, with its pauses, against the
// recording fake tester.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <initializer_list>
#include <string>
#include <vector>

#include "LinkRig.h"

namespace qm::test {
namespace {

// A written report: bytes from index 1, the rest zero.
Entry W(std::initializer_list<int> bytes)
{
    Entry e;
    int i = 1;
    for (int b : bytes)
        e.report[i++] = static_cast<std::uint8_t>(b);
    return e;
}
// Copies the bytes into the report from index 1; index 0 stays as in a default Entry.
Entry W(std::span<const std::uint8_t> bytes)
{
    Entry e;
    std::copy(bytes.begin(), bytes.end(), e.report.begin() + 1);
    return e;
}
// A read of one answer, with all other fields at their defaults.
Entry R()
{
    Entry e;
    e.kind = Entry::Kind::Read;
    return e;
}
// A pause of ms milliseconds, as the link records it between transfers.
Entry P(long long ms)
{
    Entry e;
    e.kind = Entry::Kind::Pause;
    e.ms = ms;
    return e;
}

using Script = std::vector<Entry>;

// Joins two scripts, so a compound operation reads as the sum of its single commands.
Script operator+(Script a, const Script& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// n bytes counting up from `from`, wrapping past 255 because each one is cast to a byte.
std::vector<std::uint8_t> counting(int n, int from = 1)
{
    std::vector<std::uint8_t> v;
    for (int i = 0; i < n; ++i)
        v.push_back(static_cast<std::uint8_t>(from + i));
    return v;
}

Block64 block(const std::vector<std::uint8_t>& v)
{
    // Zero-filled, so bytes past the end of the vector stay 0.
    Block64 b{};
    std::copy(v.begin(), v.end(), b.begin());
    return b;
}

// A memory read is a header with command 0x23, then a report with the address high byte, low byte
// and length, then one read of the answer.
Script readMemory(int hi, int lo, int len) { return {W({0xAA, 0x55, 0x23}), W({hi, lo, len}), R()}; }
Script writeMemory(int hi, int lo, const std::vector<std::uint8_t>& data)
{
    // A memory write is command 0x22, then address and length, then the data in its own report,
    // then a 10 ms pause.
    return {W({0xAA, 0x55, 0x22}), W({hi, lo, static_cast<int>(data.size())}), W(data), P(10)};
}

// The expand table as the fake answers it: chunk at address a holds byte i = 0x23 + i.
std::vector<std::uint8_t> toVector(const Block64& b)
{
    return {b.begin(), b.end()};
}

std::vector<std::uint8_t> expandChunk(int entryBytesAt = -1, std::vector<std::uint8_t> entry = {})
{
    // patternAnswer(0x23) is what the fake sends for a memory read; the entry bytes, when given,
    // overwrite it from entryBytesAt.
    std::vector<std::uint8_t> v = toVector(patternAnswer(0x23));
    if (entryBytesAt >= 0)
        std::copy(entry.begin(), entry.end(), v.begin() + entryBytesAt);
    return v;
}

struct CommandCase {
    std::string name;
    // op runs the call on the link; expected builds the transcript that call must leave, and is
    // only evaluated when the test runs.
    std::function<bool(CUSBChannel&)> op;
    std::function<Script()> expected;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

const std::vector<CommandCase>& commandCases()
{
    // Cell memory lies in 0x100-byte blocks at 0x100·(n + 1), with upper at +0x40, lower at +0x80,
    // state at +0xC0 and board parameters at +0xE0. So index 1 upper is 0x0240, index 0 state
    // 0x01C0, index 2 lower 0x0380 and index 2 parameters 0x03E0. Channel orders sit 0x40 apart
    // from 0x6FC0, which puts index 3 at 0x7080. Each area access starts with a 20 ms pause.
    static const std::vector<CommandCase> cases = {
        {"QueryStatus", [](CUSBChannel& l) { int s = 0; return l.QueryStatus(s); },
         [] { return Script{W({0xAA, 0x55, 0x1C}), W({0x01}), R()}; }},
        {"WritePage", [](CUSBChannel& l) { return l.WritePage(250, block(counting(64))); },
         [] { return Script{W({0xAA, 0x55, 0x20}), W({250}), W(counting(64))}; }},
        {"ReadPage", [](CUSBChannel& l) { Block64 b; return l.ReadPage(253, b); },
         [] { return Script{W({0xAA, 0x55, 0x21}), W({253, 0x40}), R()}; }},
        {"WriteMemory23", [](CUSBChannel& l) { auto d = counting(23); return l.WriteMemory(0x1234, d); },
         [] { return writeMemory(0x12, 0x34, counting(23)); }},
        {"ReadMemory33", [](CUSBChannel& l) { Block64 b; return l.ReadMemory(0x6FC0, 33, b); },
         [] { return readMemory(0x6F, 0xC0, 33); }},
        {"ReadOutputBlock", [](CUSBChannel& l) { Block64 b; return l.ReadOutputBlock(b); },
         [] { return Script{W({0xAA, 0x55, 0x24}), R()}; }},
        {"WriteOutputBlock", [](CUSBChannel& l) { return l.WriteOutputBlock(block(counting(64, 9))); },
         [] { return Script{W({0xAA, 0x55, 0x25}), W(counting(64, 9)), R()}; }},
        {"ReadRawData", [](CUSBChannel& l) { Block64 b; return l.ReadRawData(b); },
         [] { return Script{W({0xAA, 0x55, 0x30, 0x20}), R()}; }},
        {"WriteMaskedByte", [](CUSBChannel& l) { return l.WriteMaskedByte(249, 0, 0x05, 0x0F); },
         [] {
             // One report carries page, offset, value and mask, followed by a fixed run of
             // characters, and no answer is read.
             return Script{W({0xAA, 0x55, 0x40, 249, 0, 0x05, 0x0F, 'Q', 'M', '2', '0', '1', '5', '0', '6', '1', '8'})};
         }},
        {"SelectExpandBoard", [](CUSBChannel& l) { return l.SelectExpandBoard(3, 1 << 5); },
         [] { return Script{W({0xAA, 0x55, 0x50, 3, 0x20})}; }},
        {"RestartTester", [](CUSBChannel& l) { return l.RestartTester(); },
         [] { return Script{W({0xAA, 0x55, 0xFD})}; }},
        {"ReadDeviceInfo", [](CUSBChannel& l) { return l.ReadDeviceInfo(); },
         [] { return Script{W({0xAA, 0x55, 0xFF}), R()}; }},
        {"ReadPage249Copy", [](CUSBChannel& l) { return l.ReadPage249Copy(); },
         [] { return Script{W({0xAA, 0x55, 0x21}), W({249, 0x40}), R()}; }},
        {"WritePage249Copy",
         [](CUSBChannel& l) {
             Page249Copy c;
             c.fill(0xEE);
             l.setPage249Copy(c);
             // The write is read-modify-write: page 249 is read, its first 35 bytes are replaced
             // by the copy, and all 64 bytes are written back, so bytes 35..63 keep what the read
             // returned.
             return l.WritePage249Copy();
         },
         [] {
             auto page = toVector(patternAnswer(0x21));
             std::fill_n(page.begin(), 35, 0xEE);
             return Script{W({0xAA, 0x55, 0x21}), W({249, 0x40}), R(), W({0xAA, 0x55, 0x20}), W({249}), W(page)};
         }},
        {"ReadExpandTable", [](CUSBChannel& l) { return l.ReadExpandTable(); },
         [] { return readMemory(0, 0, 64) + readMemory(0, 0x40, 64) + readMemory(0, 0x80, 64) + readMemory(0, 0xC0, 64); }},
        {"SetExpandTableEntry", [](CUSBChannel& l) { return l.SetExpandTableEntry(17, 1, 2, 3, 4); },
         [] {
             // entry 17 is bytes 68..71: the second chunk, offset 4
             return Script{P(20)} + readMemory(0, 0, 64) + readMemory(0, 0x40, 64) + readMemory(0, 0x80, 64)
                 + readMemory(0, 0xC0, 64) + Script{P(20)} + writeMemory(0, 0, expandChunk())
                 + writeMemory(0, 0x40, expandChunk(4, {1, 2, 3, 4})) + writeMemory(0, 0x80, expandChunk())
                 + writeMemory(0, 0xC0, expandChunk());
         }},
        {"ReadCellAreaUpper", [](CUSBChannel& l) { Block64 b; return l.ReadCellArea(1, CellArea::Upper, b); },
         [] { return Script{P(20)} + readMemory(0x02, 0x40, 64); }},
        {"ReadCellAreaState", [](CUSBChannel& l) { Block64 b; return l.ReadCellArea(0, CellArea::State, b); },
         [] { return Script{P(20)} + readMemory(0x01, 0xC0, 32); }},
        {"WriteCellAreaLower", [](CUSBChannel& l) { auto d = counting(64); return l.WriteCellArea(2, CellArea::Lower, d); },
         [] { return Script{P(20)} + writeMemory(0x03, 0x80, counting(64)); }},
        {"WriteCellAreaState", [](CUSBChannel& l) { auto d = counting(40); return l.WriteCellArea(0, CellArea::State, d); },
         [] { return Script{P(20)} + writeMemory(0x01, 0xC0, counting(32)); }},
        {"ReadBoardParameters", [](CUSBChannel& l) { return l.ReadBoardParameters(2); },
         [] { return Script{P(20)} + readMemory(0x03, 0xE0, 64); }},
        {"WriteBoardParameters",
         [](CUSBChannel& l) {
             BoardParameterRecord r;
             auto c = counting(23, 100);
             // Only the 23 record bytes are written at 0x03E0, even though a read there takes 64.
             std::copy(c.begin(), c.end(), r.begin());
             l.setBoardParameters(r);
             return l.WriteBoardParameters(2);
         },
         [] { return Script{P(20)} + writeMemory(0x03, 0xE0, counting(23, 100)); }},
        {"ReadChannelOrder", [](CUSBChannel& l) { ChannelOrderRecord r; return l.ReadChannelOrder(3, r); },
         [] { return Script{P(20)} + readMemory(0x70, 0x80, 33); }},
        {"WriteChannelOrder",
         [](CUSBChannel& l) {
             ChannelOrderRecord r;
             auto c = counting(33, 0);
             std::copy(c.begin(), c.end(), r.begin());
             // All 33 bytes are written for index 0 at 0x6FC0.
             return l.WriteChannelOrder(0, r);
         },
         [] { return Script{P(20)} + writeMemory(0x6F, 0xC0, counting(33, 0)); }},
        {"SetOutputByte", [](CUSBChannel& l) { return l.SetOutputByte(8, 0x01); },
         [] {
             auto out = toVector(patternAnswer(0x24));
             // SetOutputByte reads the 64-byte output block, changes byte 8, and writes the whole
             // block back. An answer is read after both steps, and each step starts with a 10 ms
             // pause.
             out[8] = 0x01;
             return Script{P(10), W({0xAA, 0x55, 0x24}), R(), P(10), W({0xAA, 0x55, 0x25}), W(out), R()};
         }},
    };
    return cases;
}

class CommandTranscript : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandTranscript, WritesReportsAndPausesExactly)
{
    LinkRig rig;
    EXPECT_TRUE(GetParam().op(rig.link));
    const Script expected = GetParam().expected();
    const Script actual = rig.transcript.entries();
    // Sizes are checked first, so a missing or extra transfer fails once instead of shifting every
    // later comparison.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_EQ(actual[i], expected[i]) << "entry " << i;
    // The fake must also have counted no protocol violations of its own.
    EXPECT_EQ(rig.tester->violations(), 0);
}

INSTANTIATE_TEST_SUITE_P(AllCommands, CommandTranscript, testing::ValuesIn(commandCases()),
                         [](const auto& info) { return info.param.name; });

class LinkTest : public testing::Test, protected LinkRig {};

TEST_F(LinkTest, RawValuesAreBigEndian)
{
    // Each value is two bytes with the high byte first: bytes 0 and 1 give 0x1234, bytes 2 and 3
    // give 0xFF00, and bytes 62 and 63 give 0xABCD.
    Block64 answer{};
    answer[0] = 0x12;
    answer[1] = 0x34;
    answer[62] = 0xAB;
    answer[63] = 0xCD;
    answer[2] = 0xFF;
    tester->answer = [&](std::uint8_t, const std::vector<Report>&) { return answer; };
    RawValues values{};
    ASSERT_TRUE(link.ReadRawValues(values));
    EXPECT_EQ(values[0], 0x1234);
    EXPECT_EQ(values[1], 0xFF00);
    EXPECT_EQ(values[31], 0xABCD);
}

TEST_F(LinkTest, AnswersReachTheCopiesAndTheCaller)
{
    ASSERT_TRUE(link.ReadPage249Copy());
    ASSERT_TRUE(link.ReadDeviceInfo());
    ASSERT_TRUE(link.ReadBoardParameters(0));
    ASSERT_TRUE(link.ReadExpandTable());
    ChannelOrderRecord order{};
    ASSERT_TRUE(link.ReadChannelOrder(0, order));
    // The fake answers byte i as the command byte plus i, modulo 256; for device info (0xFF), byte
    // 40 is 39.
    EXPECT_EQ(link.page249Copy()[34], 0x21 + 34);
    EXPECT_EQ(link.deviceInfo()[40], 0xFF + 40 - 256);
    EXPECT_EQ(link.boardParameters()[22], 0x23 + 22);
    EXPECT_EQ(link.expandTable()[0xC0 + 63], 0x23 + 63);
    EXPECT_EQ(order[32], 0x23 + 32);  // the marker byte of a 33-byte read
}

// A transfer that fails hands back the previous answer and says it failed.
TEST_F(LinkTest, FailedTransferGivesPreviousAnswerAndFalse)
{
    Block64 first{};
    // This read's answer becomes the previous answer that every failing call below must hand back.
    ASSERT_TRUE(link.ReadPage(250, first));

    struct Failure {
        const char* name;
        std::function<void()> arrange;
    };
    // The faults build on one another in order: "no transport" still runs with late answers set.
    const Failure failures[] = {
        {"unplugged", [&] { tester->failWrites = true; }},
        {"no answer", [&] { tester->failWrites = false; tester->answersLate = true; }},
        {"no transport", [&] { link.releaseTransport(); }},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        f.arrange();
        Block64 out{};
        int status = -1;
        EXPECT_FALSE(link.ReadRawData(out));
        EXPECT_EQ(out, first);
        EXPECT_FALSE(link.QueryStatus(status));
        // On failure, the status is bits 2..3 of the previous answer's first byte; a first byte of
        // 0x0C would give 3.
        EXPECT_EQ(status, (first[0] >> 2) & 3);
    }
    // Without a tester nothing waits: no pause either.
    transcript.clear();
    // The releaseTransport from the last failure round is what leaves the link without a tester
    // here.
    EXPECT_FALSE(link.WriteMemory(0, std::vector<std::uint8_t>(4)));
    EXPECT_TRUE(transcript.entries().empty());
}

// An answer that arrives after its read gave up is dropped before the next command,
// so the next command gets its own answer: whether it came in before the next command
// started or only while that command waits for its own answer.
TEST_F(LinkTest, LateAnswerDoesNotShiftLaterAnswers)
{
    // A short timeout keeps the test fast; each read entry records the 50 ms it was allowed.
    link.setReadTimeout(std::chrono::milliseconds(50));
    // Pointers to members pick which kind of lateness the fake applies in each round.
    const std::pair<const char*, bool FakeTester::*> arrivals[] = {
        {"before the next command", &FakeTester::answersLate},
        {"during the next command", &FakeTester::answersVeryLate},
    };
    for (const auto& [name, flag] : arrivals) {
        SCOPED_TRACE(name);
        Block64 page{};
        ASSERT_TRUE(link.ReadPage(249, page));
        tester->*flag = true;
        Block64 out{};
        // The late answer makes this read fail and hand back the page read before it.
        EXPECT_FALSE(link.ReadOutputBlock(out));
        EXPECT_EQ(out, page);
        tester->*flag = false;
        Block64 raw{};
        ASSERT_TRUE(link.ReadRawData(raw));
        // The next command must get its own answer, the 0x30 pattern, and not the stale answer to
        // the output-block read.
        EXPECT_EQ(raw, patternAnswer(0x30));
    }
    EXPECT_EQ(tester->violations(), 0);
    for (const Entry& e : transcript.entries()) {
        if (e.kind == Entry::Kind::Read) {
            EXPECT_EQ(e.ms, 50);
        }
    }
}

// A read-modify-write whose read failed writes nothing, and a failed read leaves the
// copies as they were.
TEST_F(LinkTest, FailedReadNeverReachesTheTesterOrTheCopies)
{
    Block64 prime{};
    // Primes the previous answer with board memory, which the failing reads below must not store
    // into the copies.
    ASSERT_TRUE(link.ReadMemory(0x100, 64, prime));  // the "previous answer" is board memory
    Page249Copy copy;
    copy.fill(0x5A);
    link.setPage249Copy(copy);
    // With late answers set, every read below times out.
    tester->answersLate = true;
    transcript.clear();

    EXPECT_FALSE(link.WritePage249Copy());
    EXPECT_FALSE(link.SetExpandTableEntry(0, 1, 1, 1, 1));
    EXPECT_FALSE(link.SetOutputByte(6, 1));
    EXPECT_FALSE(link.ReadPage249Copy());
    EXPECT_FALSE(link.ReadExpandTable());
    EXPECT_FALSE(link.ReadBoardParameters(1));
    EXPECT_FALSE(link.ReadDeviceInfo());

    for (const Entry& e : transcript.entries()) {
        if (e.kind == Entry::Kind::Write && e.report[1] == 0xAA) {
            // Commands 0x20, 0x22 and 0x25 are the page, memory and output-block writes; none of
            // them may follow a failed read.
            EXPECT_TRUE(e.report[3] != 0x20 && e.report[3] != 0x22 && e.report[3] != 0x25)
                << "command " << int(e.report[3]) << " sent after a failed read";
        }
    }
    EXPECT_EQ(link.page249Copy(), copy);
    // Since they were never read successfully, the copies stay at their zero defaults.
    EXPECT_EQ(link.expandTable(), ExpandTable{});
    EXPECT_EQ(link.boardParameters(), BoardParameterRecord{});
    EXPECT_EQ(link.deviceInfo(), DeviceInfoBlock{});
}

// Out-of-range arguments are refused before anything is sent.
TEST_F(LinkTest, RefusesArgumentsThatWouldAddressTheWrongMemory)
{
    Block64 b{};
    // 65 bytes is more than one 64-byte block; 31 bytes is one short of the 32-byte state area.
    std::vector<std::uint8_t> big(65), short32(31);
    EXPECT_FALSE(link.WriteMemory(0, big));
    EXPECT_FALSE(link.ReadMemory(0, 65, b));
    EXPECT_FALSE(link.ReadCellArea(255, CellArea::Base, b));  // 256·256 wraps onto the expand table
    EXPECT_FALSE(link.ReadCellArea(-1, CellArea::Base, b));
    EXPECT_FALSE(link.WriteCellArea(0, CellArea::State, short32));
    // Entry 64 would start at byte 256, past the four 64-byte chunks of the table; output byte 64
    // is past the 64-byte output block.
    EXPECT_FALSE(link.SetExpandTableEntry(64, 0, 0, 0, 0));
    EXPECT_FALSE(link.SetOutputByte(64, 0));
    // Every refusal happens before any report or pause is recorded.
    EXPECT_TRUE(transcript.entries().empty());
}

// The snapshot of page 249 follows every transfer of page 249 that happened, whichever
// operation made it, and nothing else.
TEST_F(LinkTest, Page249SnapshotFollowsEveryTransferOfPage249)
{
    Block64 onTester{};
    for (std::size_t i = 0; i < onTester.size(); ++i)
        onTester[i] = static_cast<std::uint8_t>(0x80 + i);
    tester->answer = [&](std::uint8_t, const std::vector<Report>&) { return onTester; };
    // Page249Copy holds 35 bytes, so only the first 35 bytes of a page matter to the snapshot.
    const auto first35 = [](const Block64& b) {
        Page249Copy c{};
        std::copy_n(b.begin(), c.size(), c.begin());
        return c;
    };
    Block64 out{};
    // Before any transfer of page 249, the snapshot is all zeros.
    ASSERT_EQ(link.page249Snapshot(), Page249Copy{});

    ASSERT_TRUE(link.ReadPageLocked(249, out));  // a plain page read
    EXPECT_EQ(link.page249Snapshot(), first35(onTester));
    const Page249Copy afterRead = link.page249Snapshot();

    ASSERT_TRUE(link.ReadPageLocked(250, out));  // another page
    Block64 other{};
    other.fill(0x11);
    ASSERT_TRUE(link.WritePageLocked(251, other));
    ASSERT_TRUE(link.WriteMaskedByte(250, 0, 0xFF, 0xFF));
    Page249Copy edited{};
    edited.fill(0x22);
    link.setPage249Copy(edited);  // an edit of the copy that was not written
    // None of the transfers above touched page 249, and editing the copy alone does not move the
    // snapshot.
    EXPECT_EQ(link.page249Snapshot(), afterRead);

    Block64 written{};
    written.fill(0x33);
    ASSERT_TRUE(link.WritePageLocked(249, written));
    EXPECT_EQ(link.page249Snapshot(), first35(written));

    // A masked write changes only the masked bits of its byte: 0x33 -> 0x37 -> 0x35.
    ASSERT_TRUE(link.WriteMaskedByte(249, 0, 0x04, 0x04));
    EXPECT_EQ(link.page249Snapshot()[0], 0x37);
    ASSERT_TRUE(link.WriteMaskedByte(249, 0, 0x00, 0x02));
    EXPECT_EQ(link.page249Snapshot()[0], 0x35);
    EXPECT_EQ(link.page249Snapshot()[1], 0x33);
    ASSERT_TRUE(link.WriteMaskedByte(249, 40, 0xFF, 0xFF));  // outside the 35 bytes
    EXPECT_EQ(link.page249Snapshot()[34], 0x33);

    // The compound operations go through the same transfers.
    link.setPage249Copy(edited);
    ASSERT_TRUE(link.WritePage249Copy());
    EXPECT_EQ(link.page249Snapshot(), edited);
    ASSERT_TRUE(link.ReadPage249Copy());
    EXPECT_EQ(link.page249Snapshot(), first35(onTester));

    // Transfers that did not happen leave it alone.
    const Page249Copy known = link.page249Snapshot();
    // The failed read and the failed writes below must leave the snapshot at the last transfer
    // that happened.
    tester->answersLate = true;
    EXPECT_FALSE(link.ReadPage249Copy());
    tester->answersLate = false;
    tester->failWrites = true;
    EXPECT_FALSE(link.WritePageLocked(249, written));
    EXPECT_FALSE(link.WriteMaskedByte(249, 0, 0, 0xFF));
    EXPECT_EQ(link.page249Snapshot(), known);
}

// Reading the snapshot never waits for the page lock, which an exchange may hold for long.
TEST_F(LinkTest, Page249SnapshotIsReadableWhileThePageLockIsHeld)
{
    std::promise<void> held;
    std::promise<void> release;
    // The holder keeps the page lock and waits at most 5 s for release, so a snapshot read that
    // did wait on the lock shows up as a timeout instead of hanging the run.
    std::thread holder([&] {
        std::lock_guard page(link.pageLock());
        held.set_value();
        release.get_future().wait_for(std::chrono::seconds(5));
    });
    held.get_future().wait();
    auto read = std::async(std::launch::async, [&] { return link.page249Snapshot(); });
    // The snapshot must come back within 2 s while the lock is still held.
    EXPECT_EQ(read.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    release.set_value();
    holder.join();
}

}  // namespace
}  // namespace qm::test
