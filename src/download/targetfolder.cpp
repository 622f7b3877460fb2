#include "download/targetfolder.h"

#include "net/fetcherror.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

constexpr int DirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

QString cannotCreate(const QString &Folder, int Errno) {
    return QStringLiteral("can't create folder ") + Folder + QStringLiteral(": ") + SystemErrorText(Errno);
}

// Opens the output folder, making it when asked to: it is the user's own choice of
// path, links and all.
int openOutputFolder(const QString &Folder, bool Create, QString &Error) {
    const QByteArray path = QFile::encodeName(Folder);
    int fd = ::open(path.constData(), DirFlags);
    if (fd < 0 && errno == ENOENT && Create) {
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(path.toStdString()), error);
        if (error) {
            Error = cannotCreate(Folder, error.value());
            return -1;
        }
        fd = ::open(path.constData(), DirFlags);
    }
    // Only to be read, an output folder that is not there holds nothing of the download.
    if (fd < 0 && Create)
        Error = cannotCreate(Folder, errno);
    return fd;
}

// Follows the symbolic link Name in Parent when its owner may be trusted; the link is
// looked at through a handle of its own, so the link judged is the link followed.
// Refused tells a link of another user from a link that leads nowhere.
int followFolderLink(int Parent, const QByteArray &Name, const QString &Shown, QString &Error,
                     bool &Refused) {
    const UniqueFd link(::openat(Parent, Name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!link.valid() || ::fstat(link.get(), &status) != 0) {
        Error = cannotCreate(Shown, errno);
        return -1;
    }
    if (!S_ISLNK(status.st_mode)) {
        Error = cannotCreate(Shown, ENOTDIR);
        return -1;
    }
    if (!MayFollowFolderLink(status.st_uid, ::geteuid())) {
        Refused = true;
        Error = QStringLiteral("the folder %1 is a symbolic link of another user (uid %2); nothing is "
                               "written through it")
                    .arg(Shown)
                    .arg(status.st_uid);
        return -1;
    }
    QByteArray target(PATH_MAX, '\0');
    const ssize_t length = ::readlinkat(link.get(), "", target.data(), static_cast<size_t>(target.size()));
    if (length < 0 || length >= target.size()) {
        Error = cannotCreate(Shown, length < 0 ? errno : ENAMETOOLONG);
        return -1;
    }
    target.truncate(length);
    // A relative link is read from the folder that holds it.
    const int fd = ::openat(Parent, target.constData(), DirFlags);
    if (fd < 0)
        Error = cannotCreate(Shown, errno);
    return fd;
}

// Opens (or makes) the folder Name in Parent; -1 with Error set when it could not.
int openStep(int Parent, const QByteArray &Name, const QString &Shown, bool Create, QString &Error,
             bool &Refused) {
    int fd = ::openat(Parent, Name.constData(), DirFlags | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT && Create) {
        if (::mkdirat(Parent, Name.constData(), 0777) != 0 && errno != EEXIST) {
            Error = cannotCreate(Shown, errno);
            return -1;
        }
        fd = ::openat(Parent, Name.constData(), DirFlags | O_NOFOLLOW);
    }
    if (fd >= 0)
        return fd;
    const int error = errno;
    // O_NOFOLLOW refuses a link as ELOOP, or as ENOTDIR together with O_DIRECTORY; a
    // file where a folder has to go is ENOTDIR too.
    struct stat status {};
    if ((error == ELOOP || error == ENOTDIR) &&
        ::fstatat(Parent, Name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode))
        return followFolderLink(Parent, Name, Shown, Error, Refused);
    Error = cannotCreate(Shown, error);
    return -1;
}

} // namespace

UniqueFd::~UniqueFd() {
    reset();
}

UniqueFd::UniqueFd(UniqueFd &&Other) noexcept : m_fd(Other.m_fd) {
    Other.m_fd = -1;
}

UniqueFd &UniqueFd::operator=(UniqueFd &&Other) noexcept {
    if (this != &Other) {
        reset(Other.m_fd);
        Other.m_fd = -1;
    }
    return *this;
}

void UniqueFd::reset(int Fd) {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = Fd;
}

bool MayFollowFolderLink(uid_t LinkOwner, uid_t User) {
    return LinkOwner == User || LinkOwner == 0;
}

TargetFolder OpenTargetFolder(const QString &OutputFolder, const QString &Target, bool Create) {
    TargetFolder folder;
    const qsizetype lastSlash = Target.lastIndexOf(QLatin1Char('/'));
    folder.Name = Target.mid(lastSlash + 1);
    const QString parent = lastSlash < 0 ? QStringLiteral(".") : Target.left(lastSlash + 1);
    // Without an output folder above it, the file's own folder is taken as it is.
    const bool below = !OutputFolder.isEmpty() && parent.startsWith(OutputFolder);
    const QString base = below ? OutputFolder : parent;
    folder.Fd.reset(openOutputFolder(base, Create, folder.Error));
    if (!folder.Fd.valid())
        return folder;

    QString shown = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    const QStringList steps =
        below ? parent.mid(OutputFolder.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts) : QStringList();
    for (const QString &step : steps) {
        shown += step;
        bool refused = false;
        folder.Fd.reset(
            openStep(folder.Fd.get(), QFile::encodeName(step), shown, Create, folder.Error, refused));
        if (!folder.Fd.valid()) {
            // Only to be read: a folder that is not there (or a file in its place) holds
            // nothing of the download, but another user's link is refused all the same.
            if (!Create && !refused)
                folder.Error.clear();
            return folder;
        }
        shown += QLatin1Char('/');
    }
    return folder;
}
