#include "files/SaveFile.h"

#include <algorithm>

#include <QFileInfo>
#include <QSaveFile>
#include <QString>

#include "files/SaveFileHook.h"

#include <unistd.h>

namespace qm {

namespace {

constexpr qint64 kPiece = 64 * 1024;

// The file a save updates: `name` itself, or the end of its chain of symbolic links
// (a link to a file that does not exist yet names the file to create).
QFileInfo finalFile(const QString& name)
{
    QFileInfo info(name);
    for (int depth = 0; depth < 64 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info;
}

// Read-only for everyone (even for an administrator, who could write it anyway), or not
// writable by this user.
bool readOnly(const QFileInfo& file)
{
    constexpr auto anyWrite = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    return !(file.permissions() & anyWrite) || !file.isWritable();
}

// The temporary file gets the owner and group of the file it replaces where the system
// allows it (a save by an administrator does not take a user's file away from them).
void keepOwner(const QSaveFile& file, const QFileInfo& existing)
{
    if (file.handle() >= 0 && (existing.ownerId() != ::geteuid() || existing.groupId() != ::getegid()))
        (void)::fchown(file.handle(), existing.ownerId(), existing.groupId());
}

// What a failed save left behind, for the message.
enum class Left { Previous, Nothing, Partial };

bool fail(std::string& error, const std::string& path, const QString& reason, Left left)
{
    static constexpr const char* kLeft[] = {" (the previous file is unchanged)", " (nothing was written)",
                                            " (the file was written in place and may be incomplete)"};
    error = path + ": " + reason.toStdString() + kLeft[static_cast<int>(left)];
    return false;
}

}  // namespace

bool saveFile(const std::string& path, std::string_view bytes, std::string& error)
{
    if (path.empty()) {
        error = "no file name given";
        return false;
    }
    const QString name = QString::fromStdString(path);
    const QFileInfo target = finalFile(name);
    const bool existed = target.exists();
    const Left untouched = existed ? Left::Previous : Left::Nothing;
    if (existed && target.isDir())
        return fail(error, path, QStringLiteral("is a folder"), untouched);
    if (existed && readOnly(target)) {
        error = path + ": the file is read-only (nothing was saved)";
        return false;
    }

    QSaveFile file(name);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return fail(error, path, file.errorString(), untouched);
    if (existed)
        keepOwner(file, target);
    // Without a temporary file (a folder the user may not create files in) a failed write
    // has already changed the file.
    const Left afterWrite = existed && !QFileInfo(target.absolutePath()).isWritable() ? Left::Partial : untouched;

    const auto hook = detail::currentSaveProgressHook();
    const auto total = static_cast<qint64>(bytes.size());
    for (qint64 done = 0; done < total;) {
        const qint64 piece = std::min(kPiece, total - done);
        const bool wrote = file.write(bytes.data() + done, piece) == piece;
        done += piece;
        if (!wrote || (hook && !hook(static_cast<std::size_t>(done), bytes.size()))) {
            const QString reason = wrote ? QStringLiteral("write interrupted") : file.errorString();
            file.cancelWriting();
            (void)file.commit();  // removes the temporary file
            return fail(error, path, reason, afterWrite);
        }
    }
    if (!file.commit())
        return fail(error, path, file.errorString(), afterWrite);
    return true;
}

}  // namespace qm
