#pragma once
// Where camera snapshots go and what they are called: grab0.bmp, grab1.bmp, ... in the
// program's folder, or, when the program may not write there (an installed program in
// a system folder), in the user's pictures folder under the program's name.
//
// Numbering continues after the highest grabN.bmp already in the folder, so a new run
// never replaces the pictures of an earlier one; within a run a number is never used
// twice. Files are written through the station's one save path (never half a file).
//
// UI thread only; one store serves every camera window of the run.
#include <QString>

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "resources/Texts.h"

namespace qm::camera {

class SnapshotStore {
public:
    // The save path: writes `bytes` as the whole file `path`, or sets `error`.
    using SaveFunction = std::function<bool(const std::string& path, std::string_view bytes, std::string& error)>;

    // `folder`: the preferred folder; `fallbackFolder`: used (and created) when `folder`
    // cannot be written. `save` defaults to the station's save path.
    SnapshotStore(QString folder, QString fallbackFolder, SaveFunction save = {});

    // The program's folder, falling back to <pictures>/<application name>.
    static SnapshotStore besideProgram();

    struct Result {
        bool ok = false;
        QString path;   // the file written (or attempted)
        QString error;  // why it failed, one line
    };
    // Writes `bytes` as the next grabN.bmp; a failure is told in `language`.
    Result save(std::string_view bytes, Language language);

    // The highest N of the files grabN.bmp in `folder`, or -1 when there is none.
    static int highestNumber(const QString& folder);

private:
    QString chooseFolder(Language language, QString& error) const;

    QString folder_;
    QString fallbackFolder_;
    SaveFunction save_;
    std::map<QString, int> lastUsed_;  // per folder: the highest number written in this run
};

}  // namespace qm::camera
