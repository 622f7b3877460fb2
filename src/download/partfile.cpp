#include "download/partfile.h"

#include "net/fetcherror.h"
#include "net/fetchresult.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 BufferSize = 256 * 1024;
// A piece at least this large that finds the buffer empty goes straight to the file:
// copying it first costs more than the write it might save (a small file's whole body
// often comes as one piece).
constexpr qint64 DirectSize = 32 * 1024;
constexpr int CreateFlags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;

// A validator from the server, as a line of the Error Log shows it.
QString shownValidator(const QByteArray &Value) {
    return QString::fromLatin1(Value.left(100));
}

// Creates Name in Dir, or empties it. A symbolic link in its place is replaced by a
// new file, never written through; -1 with errno set when it could not be.
int createFile(int Dir, const QByteArray &Name, bool &LinkStayed) {
    int fd = ::openat(Dir, Name.constData(), CreateFlags | O_TRUNC, 0644);
    if (fd >= 0 || errno != ELOOP)
        return fd;
    if (::unlinkat(Dir, Name.constData(), 0) != 0 && errno != ENOENT) {
        LinkStayed = true;
        return -1;
    }
    // Whatever was planted there again in the meantime is refused.
    return ::openat(Dir, Name.constData(), CreateFlags | O_EXCL, 0644);
}

bool writeFully(int Fd, const char *Data, qint64 Size) {
    while (Size > 0) {
        const ssize_t written = ::write(Fd, Data, static_cast<size_t>(Size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        Data += written;
        Size -= written;
    }
    return true;
}

} // namespace

QString PartPath(const QString &Target) {
    return Target + QStringLiteral(".part");
}

QString PartInfoPath(const QString &Target) {
    return Target + QStringLiteral(".part.info");
}

QByteArray FormatPartInfo(const PartInfo &Info) {
    return "validator: " + Info.Validator + "\nlength: " + QByteArray::number(Info.FullLength) + '\n';
}

PartInfo ParsePartInfo(const QByteArray &Text) {
    PartInfo info;
    for (const QByteArray &line : Text.split('\n')) {
        if (line.startsWith("validator: ")) {
            const QByteArray value = line.mid(11).trimmed();
            // A validator goes into a request header: nothing that could end the line.
            if (!value.contains('\r') && !value.contains('\0') && value.size() <= 1024)
                info.Validator = value;
        } else if (line.startsWith("length: ")) {
            bool ok = false;
            const qint64 length = line.mid(8).trimmed().toLongLong(&ok);
            info.FullLength = ok && length >= 0 ? length : -1;
        }
    }
    return info;
}

QByteArray ResumeValidator(const QByteArray &ETag, const QByteArray &LastModified) {
    if (!ETag.isEmpty() && !ETag.startsWith("W/"))
        return ETag;
    return LastModified;
}

QString JudgePartialAnswer(const FetchResult &Head, qint64 Offset, const PartInfo &Asked) {
    if (Head.Status != 206)
        return {};
    qint64 first = 0, total = -1;
    const bool ranged = ParseContentRange(Head.header("Content-Range"), first, total);
    if (Asked.Validator.isEmpty()) {
        if (ranged && first == 0)
            return {};
        return ranged ? QStringLiteral("the server sent only part of the file (from byte %1) instead of the "
                                       "whole file")
                            .arg(first)
                      : QStringLiteral("the server sent only part of the file instead of the whole file");
    }
    const QByteArray etag = Head.header("ETag");
    const QByteArray modified = Head.header("Last-Modified");
    if (etag.isEmpty() && modified.isEmpty())
        return QStringLiteral(
            "the server's partial answer does not say which version of the file it is from");
    const bool sameETag = !etag.isEmpty() && !etag.startsWith("W/") && etag == Asked.Validator;
    const bool sameDate = !modified.isEmpty() && modified == Asked.Validator;
    if (!sameETag && !sameDate) {
        const QByteArray theirs = ResumeValidator(etag, modified);
        return QStringLiteral(
                   "the server sent a different version of the file (%1; the partial file is of %2)")
            .arg(shownValidator(theirs.isEmpty() ? etag : theirs), shownValidator(Asked.Validator));
    }
    if (!ranged)
        return QStringLiteral("the server's partial answer has no valid Content-Range");
    if (first != Offset)
        return QStringLiteral("the server sent the file from byte %1, not from byte %2 where the partial "
                              "file ends")
            .arg(first)
            .arg(Offset);
    if (Asked.FullLength >= 0 && total != Asked.FullLength)
        return total < 0 ? QStringLiteral("the server's partial answer does not give the file's length "
                                          "(the partial file is of %1 bytes)")
                               .arg(Asked.FullLength)
                         : QStringLiteral("the server gives the file's length as %1 bytes, not %2 as when "
                                          "the partial file was begun")
                               .arg(total)
                               .arg(Asked.FullLength);
    return {};
}

PartState ReadPartState(const QString &OutputFolder, const QString &Target) {
    PartState state;
    TargetFolder folder = OpenTargetFolder(OutputFolder, Target, false);
    state.Error = folder.Error;
    if (!folder.Fd.valid())
        return state;
    const int dir = folder.Fd.get();
    struct stat status {};
    if (::fstatat(dir, QFile::encodeName(PartPath(folder.Name)).constData(), &status, AT_SYMLINK_NOFOLLOW) ==
            0 &&
        S_ISREG(status.st_mode))
        state.PartSize = status.st_size;
    if (state.PartSize > 0) {
        const UniqueFd info(::openat(dir, QFile::encodeName(PartInfoPath(folder.Name)).constData(),
                                     O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        QByteArray text(4096, '\0');
        const ssize_t length = info.valid() ? ::read(info.get(), text.data(), size_t(text.size())) : -1;
        if (length > 0)
            state.Info = ParsePartInfo(text.left(length));
    }
    if (::fstatat(dir, QFile::encodeName(folder.Name).constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode))
        state.TargetTime = QDateTime::fromSecsSinceEpoch(status.st_mtim.tv_sec, Qt::UTC);
    return state;
}

TPartFileSink::TPartFileSink(QString OutputFolder, QString Target, qint64 Offset, PartInfo Asked)
    : m_outputFolder(std::move(OutputFolder)), m_target(std::move(Target)), m_offset(Offset),
      m_asked(std::move(Asked)) {
}

TPartFileSink::~TPartFileSink() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool TPartFileSink::head(const FetchResult &Head) {
    m_refusal = JudgePartialAnswer(Head, m_offset, m_asked);
    m_append = Head.Status == 206 && m_offset > 0;
    m_startOffset = m_append ? m_offset : 0;
    return m_refusal.isEmpty();
}

QString TPartFileSink::begin(const FetchResult &Head) {
    m_begun = true;
    // No larger than the body: a fresh large block for every small file costs more in
    // page faults than the writes it saves. Taken when the first small piece comes.
    m_bufferSize = Head.ContentLength > 0 ? std::min(Head.ContentLength, BufferSize) : 64 * 1024;

    m_written = 0;
    m_info = PartInfo();
    // The validator is read from them only for a part that stays behind.
    m_head = Head.Head;
    qint64 first = 0, total = -1;
    if (m_append && ParseContentRange(Head.header("Content-Range"), first, total))
        m_info.FullLength = total;
    else
        m_info.FullLength = Head.ContentLength;
    return {};
}

void TPartFileSink::beginEmpty() {
    m_begun = true;
    m_append = false;
    m_startOffset = 0;
    m_written = 0;
}

QString TPartFileSink::openFolder(bool Create) {
    if (m_folder.Fd.valid())
        return {};
    m_folder = OpenTargetFolder(m_outputFolder, m_target, Create);
    if (!m_folder.Error.isEmpty())
        return m_folder.Error;
    if (!m_folder.Fd.valid())
        return QStringLiteral("can't open the folder of ") + m_target + QStringLiteral(": ") +
               SystemErrorText(ENOENT);
    return {};
}

QString TPartFileSink::open() {
    // The target's folder is made when its first file is: a failed request leaves no
    // empty folders behind, and a run does not ask for each file whether it is there.
    QString error = openFolder(true);
    if (!error.isEmpty())
        return error;
    const QByteArray name = QFile::encodeName(PartPath(m_folder.Name));
    if (m_append) {
        // The part must be the one the request was made for: a link or another length
        // in its place means it changed under us.
        m_fd = ::openat(m_folder.Fd.get(), name.constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
        if (m_fd < 0 || ::lseek(m_fd, 0, SEEK_END) != m_startOffset) {
            if (m_fd >= 0)
                ::close(m_fd);
            m_fd = -1;
            return QStringLiteral("the partial file ") + PartPath(m_target) +
                   QStringLiteral(" changed during the download");
        }
        return {};
    }
    bool linkStayed = false;
    m_fd = createFile(m_folder.Fd.get(), name, linkStayed);
    if (m_fd >= 0)
        return {};
    const QString reason = SystemErrorText(errno);
    return QStringLiteral("can't create file ") + PartPath(m_target) +
           (linkStayed ? QStringLiteral(": a symbolic link is in its place and can't be removed: ")
                       : QStringLiteral(": ")) +
           reason;
}

QString TPartFileSink::write(const char *Data, qint64 Size) {
    m_written += Size;
    if (m_buffer.size() + Size > BufferSize) {
        const QString error = flush();
        if (!error.isEmpty())
            return error;
    }
    if (Size >= BufferSize || (m_buffer.isEmpty() && Size >= DirectSize))
        return writeAll(Data, Size);
    if (m_buffer.capacity() == 0)
        m_buffer.reserve(qsizetype(m_bufferSize));
    m_buffer.append(Data, Size);
    return {};
}

QString TPartFileSink::flush() {
    const QString error = writeAll(m_buffer.constData(), m_buffer.size());
    m_buffer.resize(0); // keeps its capacity for the next block
    return error;
}

QString TPartFileSink::writeAll(const char *data, qint64 size) {
    if (m_fd < 0 && size > 0) {
        const QString error = open();
        if (!error.isEmpty())
            return error;
    }
    if (writeFully(m_fd, data, size))
        return {};
    const QString reason = SystemErrorText(errno);
    return QStringLiteral("can't write received data: ") + reason;
}

void TPartFileSink::saveInfo() {
    FetchResult head;
    head.Head = m_head;
    m_info.Validator = ResumeValidator(head.header("ETag"), head.header("Last-Modified"));
    if (!openFolder(false).isEmpty())
        return;
    const QByteArray name = QFile::encodeName(PartInfoPath(m_folder.Name));
    // Whatever is in its place goes, a link included; without an info file the part is
    // simply started over next time.
    ::unlinkat(m_folder.Fd.get(), name.constData(), 0);
    if (m_info.Validator.isEmpty())
        return;
    const UniqueFd info(::openat(m_folder.Fd.get(), name.constData(), CreateFlags | O_EXCL, 0644));
    const QByteArray text = FormatPartInfo(m_info);
    if (info.valid())
        writeFully(info.get(), text.constData(), text.size());
}

bool TPartFileSink::close(QString &Error, const QDateTime &Time) {
    if (!m_begun || m_closed)
        return true;
    m_closed = true;
    QString failure = flush();
    if (failure.isEmpty() && m_fd < 0)
        failure = open(); // an empty body: the file is there all the same
    if (failure.isEmpty() && Time.isValid()) {
        const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(Time.toSecsSinceEpoch()), 0}};
        ::futimens(m_fd, times);
    }
    const int fd = m_fd;
    m_fd = -1;
    // Network file systems may report a full disk only at close.
    if (fd >= 0 && ::close(fd) != 0 && failure.isEmpty())
        failure = QStringLiteral("can't write received data: ") + SystemErrorText(errno);
    if (!failure.isEmpty()) {
        Error = failure;
        return false;
    }
    return true;
}

bool TPartFileSink::rename(QString &Error, bool DropInfo) {
    const QString folderError = openFolder(false);
    const QByteArray part = QFile::encodeName(PartPath(m_folder.Name));
    const QByteArray name = QFile::encodeName(m_folder.Name);
    if (!folderError.isEmpty() ||
        ::renameat(m_folder.Fd.get(), part.constData(), m_folder.Fd.get(), name.constData()) != 0) {
        const QString reason = folderError.isEmpty() ? SystemErrorText(errno) : folderError;
        Error =
            QStringLiteral("can't rename ") + PartPath(m_target) + QStringLiteral(" to its name: ") + reason;
        return false;
    }
    if (DropInfo)
        ::unlinkat(m_folder.Fd.get(), QFile::encodeName(PartInfoPath(m_folder.Name)).constData(), 0);
    return true;
}
