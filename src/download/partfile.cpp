#include "download/partfile.h"

#include "net/fetcherror.h"
#include "net/fetchresult.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

constexpr qint64 BufferSize = 256 * 1024;
// A piece at least this large that finds the buffer empty goes straight to the file:
// copying it first costs more than the write it might save (a small file's whole body
// often comes as one piece).
constexpr qint64 DirectSize = 32 * 1024;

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

TPartFileSink::TPartFileSink(QString Target, qint64 Offset) : m_target(std::move(Target)), m_offset(Offset) {
}

TPartFileSink::~TPartFileSink() {
    if (m_fd >= 0)
        ::close(m_fd);
}

QString TPartFileSink::begin(const FetchResult &Head) {
    if (Head.Status == 206) {
        qint64 first = 0, total = 0;
        if (!ParseContentRange(Head.header("Content-Range"), first, total) || first != m_offset)
            return QStringLiteral("the server sent another part of the file than was asked for");
        m_append = true;
        m_startOffset = m_offset;
    } else {
        m_append = false;
        m_startOffset = 0;
    }
    m_begun = true;
    // No larger than the body: a fresh large block for every small file costs more in
    // page faults than the writes it saves. Taken when the first small piece comes.
    m_bufferSize = Head.ContentLength > 0 ? std::min(Head.ContentLength, BufferSize) : 64 * 1024;

    m_written = 0;
    m_info = PartInfo();
    // The validator is read from them only for a part that stays behind.
    m_head = Head.Head;
    qint64 first = 0, total = -1;
    if (Head.Status == 206 && ParseContentRange(Head.header("Content-Range"), first, total))
        m_info.FullLength = total;
    else
        m_info.FullLength = Head.ContentLength;
    return {};
}

QString CreateTargetFolder(const QString &Target) {
    const QString folder = Target.left(Target.lastIndexOf(QLatin1Char('/')));
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()),
                                        error);
    if (!error)
        return {};
    return QStringLiteral("can't create folder ") + folder + QStringLiteral(": ") +
           QString::fromLocal8Bit(error.message()) + QStringLiteral(" (Error #") +
           QString::number(error.value()) + QLatin1Char(')');
}

int OpenPart(const QString &Target, int Flags, QString &Error) {
    const QByteArray path = QFile::encodeName(PartPath(Target));
    int fd = ::open(path.constData(), Flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    // The target's folder is made when its first file is: a failed request leaves no
    // empty folders behind, and a run does not ask for each file whether it is there.
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
        Error = CreateTargetFolder(Target);
        if (!Error.isEmpty())
            return -1;
        fd = ::open(path.constData(), Flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    }
    if (fd < 0)
        Error = QStringLiteral("can't create file ") + PartPath(Target) + QStringLiteral(": ") +
                SystemErrorText(errno);
    return fd;
}

QString TPartFileSink::open() {
    QString error;
    m_fd = OpenPart(m_target, m_append ? O_APPEND : O_TRUNC, error);
    if (m_fd < 0)
        return error;
    if (m_append && ::lseek(m_fd, 0, SEEK_END) != m_startOffset) {
        // The part changed under us since the request went out.
        ::close(m_fd);
        m_fd = -1;
        return QStringLiteral("the partial file ") + PartPath(m_target) +
               QStringLiteral(" changed during the download");
    }
    return {};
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
    while (size > 0) {
        const ssize_t written = ::write(m_fd, data, static_cast<size_t>(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return QStringLiteral("can't write received data: ") + SystemErrorText(errno);
        }
        data += written;
        size -= written;
    }
    return {};
}

bool TPartFileSink::setFileTime(const QString &Path, const QDateTime &Time) {
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(Time.toSecsSinceEpoch()), 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(Path).constData(), times, 0) == 0;
}

void TPartFileSink::saveInfo() {
    FetchResult head;
    head.Head = m_head;
    m_info.Validator = ResumeValidator(head.header("ETag"), head.header("Last-Modified"));
    QFile infoFile(PartInfoPath(m_target));
    if (m_info.Validator.isEmpty()) {
        infoFile.remove();
        return;
    }
    // Without it the part is simply started over next time.
    if (infoFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
        infoFile.write(FormatPartInfo(m_info));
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
