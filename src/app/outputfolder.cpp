#include "app/outputfolder.h"

#include "app/prompts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace {

QString tr(const char *Text) {
    return QCoreApplication::translate("OutputFolder", Text);
}

bool sameFolder(const QString &A, const QString &B) {
    const QString a = A.trimmed(), b = B.trimmed();
    return !a.isEmpty() && !b.isEmpty() && QDir::cleanPath(a) == QDir::cleanPath(b);
}

} // namespace

FolderReady ensureOutputFolder(QWidget *Parent, const QString &Folder, const QString &ProgramFolder) {
    const QFileInfo info(Folder);
    if (info.isDir())
        return FolderReady::Existed;
    if (info.exists()) {
        Prompts::error(Parent, tr("Cannot use %1 as the output folder: it is a file").arg(Folder));
        return FolderReady::NotThere;
    }
    if (!sameFolder(Folder, ProgramFolder) &&
        !Prompts::question(Parent, tr("Output folder does not exist:\n%1\n\nCreate it?").arg(Folder),
                           Prompts::DefaultButton::Yes))
        return FolderReady::NotThere;
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(Folder).toStdString(), error);
    if (error || !QFileInfo(Folder).isDir()) {
        Prompts::error(Parent, tr("Cannot create the output folder %1: %2")
                                   .arg(Folder, QString::fromLocal8Bit(error ? error.message()
                                                                             : std::string("not a folder"))));
        return FolderReady::NotThere;
    }
    return FolderReady::Created;
}

QString folderCreatedNote(const QString &Folder) {
    return tr("Created the output folder %1").arg(QDir::toNativeSeparators(Folder));
}
