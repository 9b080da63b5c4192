#pragma once
// The page-249 bytes 0..34 (flags, view range, thresholds, excess indication, expand
// layout, correlation threshold) as the tester held them at the last successful read or
// write of page 249, whoever made it: the connection sequence, a menu toggle, a dialog,
// a profile transfer. The link updates it as part of every such exchange.
//
// Threads. Any thread may read it at any time; reading never waits for the link's page
// lock or link lock, only for this snapshot's own small lock, which is held just long
// enough to copy 35 bytes and never while anything else is waited for. So the UI thread
// can ask it while a menu opens, even while an acquisition cycle or a slow tester
// holds the page lock for a long time. Updates come from the link (under its link lock,
// so two exchanges of page 249 update it in the order they happened).
//
// What it is for: check marks, the language of the disconnected look, and the state a
// toggle or a dialog starts from. It is not the link's page-249 copy: that copy is the
// working buffer of read-modify-writes (guarded by the page lock), and an edit of the
// copy that has not been written yet does not show here.
#include <array>
#include <cstdint>
#include <mutex>
#include <span>

namespace qm {

using Page249Copy = std::array<std::uint8_t, 35>;

class Page249Snapshot {
public:
    // The bytes as last exchanged with the tester (all zero before the first exchange).
    Page249Copy get() const
    {
        std::lock_guard lock(mutex_);
        return bytes_;
    }
    // Counts the updates; changes whenever the bytes may have changed.
    std::uint64_t version() const
    {
        std::lock_guard lock(mutex_);
        return version_;
    }

    // A whole page (or its first 35 bytes or more) went to or came from the tester.
    void store(std::span<const std::uint8_t> page)
    {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < bytes_.size() && i < page.size(); ++i)
            bytes_[i] = page[i];
        ++version_;
    }
    // A masked write of one byte reached the tester: byte = (old & ~mask) | (value & mask).
    void applyMaskedByte(std::size_t offset, std::uint8_t value, std::uint8_t mask)
    {
        if (offset >= bytes_.size())
            return;
        std::lock_guard lock(mutex_);
        bytes_[offset] = static_cast<std::uint8_t>((bytes_[offset] & ~mask) | (value & mask));
        ++version_;
    }

private:
    mutable std::mutex mutex_;
    Page249Copy bytes_{};
    std::uint64_t version_ = 0;
};

}  // namespace qm
