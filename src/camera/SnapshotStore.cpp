/*
 * Picks a writable folder, numbers the next grab file and writes it through a replaceable save
 * function. save calls chooseFolder, then uses one past the larger of the highest number on disk
 * and the highest this store wrote there. That number goes into lastUsed_ only after a successful
 * write.
 */
#include "camera/SnapshotStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

#include "files/SaveFile.h"
#include "resources/QtText.h"

namespace qm::camera {

SnapshotStore::SnapshotStore(QString folder, QString fallbackFolder, SaveFunction save)
    : folder_(std::move(folder)), fallbackFolder_(std::move(fallbackFolder)), save_(std::move(save))
{
    // An empty function is replaced, so save_ is always callable.
    if (!save_)
        save_ = [](const std::string& path, std::string_view bytes, std::string& error) {
            return qm::saveFile(path, bytes, error);
        };
}

SnapshotStore SnapshotStore::besideProgram()
{
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // When no pictures location is known, the fallback goes under the home folder.
    if (pictures.isEmpty())
        pictures = QDir::homePath();
    return SnapshotStore(QCoreApplication::applicationDirPath(),
                         QDir(pictures).filePath(QCoreApplication::applicationName()));
}

int SnapshotStore::highestNumber(const QString& folder)
{
    // At most nine digits, so toInt() cannot overflow. For example, grab0012.bmp counts as 12,
    // while grab.bmp and grab1a.bmp are ignored.
    static const QRegularExpression name(QStringLiteral("^grab(\\d{1,9})\\.bmp$"));
    int highest = -1;
    const QStringList files = QDir(folder).entryList({QStringLiteral("grab*.bmp")}, QDir::Files | QDir::System);
    for (const QString& file : files) {
        const QRegularExpressionMatch m = name.match(file);
        if (m.hasMatch())
            highest = std::max(highest, m.captured(1).toInt());
    }
    return highest;
}

QString SnapshotStore::chooseFolder(Language language, QString& error) const
{
    const QFileInfo preferred(folder_);
    if (preferred.isDir() && preferred.isWritable())
        return folder_;
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(fallbackFolder_)) {
        error = qtext(language, TextId::CameraFolderUnwritable)
                    .arg(QDir::toNativeSeparators(folder_), QDir::toNativeSeparators(fallbackFolder_));
        return {};
    }
    return fallbackFolder_;
}

SnapshotStore::Result SnapshotStore::save(std::string_view bytes, Language language)
{
    Result result;
    const QString folder = chooseFolder(language, result.error);
    if (folder.isEmpty())
        return result;
    auto last = lastUsed_.find(folder);
    // For example, grab0.bmp and grab3.bmp on disk give 4. If this run wrote grab4.bmp and it was
    // deleted, lastUsed_ holds 4 and the next file is grab5.bmp.
    const int number = std::max(highestNumber(folder), last == lastUsed_.end() ? -1 : last->second) + 1;
    result.path = QDir(folder).filePath(QStringLiteral("grab%1.bmp").arg(number));
    std::string error;
    if (!save_(result.path.toStdString(), bytes, error)) {
        result.error = QString::fromStdString(error);
        return result;
    }
    // A failed write records nothing, so the same number is tried next time.
    lastUsed_[folder] = number;
    result.ok = true;
    return result;
}

}  // namespace qm::camera
