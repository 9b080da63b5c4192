#pragma once
// The one save path of the station: every file it writes (profiles, old-format profiles,
// raw-data files, snapshots) goes through saveFile().
//
// What a save guarantees:
//  - the new content appears at once: it is written to a temporary file in the target's
//    folder, flushed to disk and renamed over the target, so a crash or a full disk
//    leaves the previous file (or no file) behind, never half of one;
//  - the file stays the user's: a symbolic link is followed and the file it points to is
//    updated (the link stays a link); the file's permissions and, where the system
//    allows it, its owner and group are kept;
//  - a read-only file (no write permission for anyone, or none for this user) is
//    refused and left as it is;
//  - a folder the user may not create files in falls back to writing the existing file
//    in place (the only case without the all-or-nothing guarantee: there is no other
//    way to update such a file);
//  - a failed save leaves no temporary file behind.
// Hard links are not kept: the saved name gets a new file, other names keep the old one.
#include <string>
#include <string_view>

namespace qm {

// Writes `bytes` as the whole new content of `path`. On failure returns false and sets
// `error` to a one-line message naming the file.
[[nodiscard]] bool saveFile(const std::string& path, std::string_view bytes, std::string& error);

}  // namespace qm
