#pragma once
// Makes sure only one station runs per user session. A lock file named after the
// station's instance key lives in the runtime folder ($XDG_RUNTIME_DIR); the lock holds
// the owner's process id, so a lock left behind by a crashed station is recognised as
// stale and taken over instead of locking the station out.
#include <QString>

#include <memory>

class QLockFile;

namespace qm::app {

inline constexpr const char* kInstanceKey = "{F4A52643717C196BF2D209474BC40E73}";

class SingleInstance {
public:
    // `folder` empty: the user's runtime folder.
    explicit SingleInstance(const QString& folder = {});
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this process is now the only station; false when another one runs.
    bool acquire();
    QString lockPath() const { return path_; }

private:
    QString path_;
    std::unique_ptr<QLockFile> lock_;
};

}  // namespace qm::app
