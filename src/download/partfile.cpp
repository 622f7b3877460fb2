#include "download/partfile.h"

#include "net/fetcherror.h"
#include "net/fetchresult.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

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
    const QByteArray path = QFile::encodeName(PartPath(m_target));
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    if (Head.Status == 206) {
        qint64 first = 0, total = 0;
        if (!ParseContentRange(Head.header("Content-Range"), first, total) || first != m_offset)
            return QStringLiteral("the server sent another part of the file than was asked for");
        flags |= O_APPEND;
        m_startOffset = m_offset;
    } else {
        flags |= O_TRUNC;
        m_startOffset = 0;
    }
    m_fd = ::open(path.constData(), flags, 0644);
    if (m_fd < 0)
        return QStringLiteral("can't create file ") + PartPath(m_target) + QStringLiteral(": ") +
               SystemErrorText(errno);
    if (m_startOffset > 0 && ::lseek(m_fd, 0, SEEK_END) != m_startOffset) {
        // The part changed under us since the request went out.
        return QStringLiteral("the partial file ") + PartPath(m_target) +
               QStringLiteral(" changed during the download");
    }

    PartInfo info;
    info.Validator = ResumeValidator(Head.header("ETag"), Head.header("Last-Modified"));
    qint64 first = 0, total = -1;
    if (Head.Status == 206 && ParseContentRange(Head.header("Content-Range"), first, total))
        info.FullLength = total;
    else
        info.FullLength = Head.ContentLength;
    QSaveFile infoFile(PartInfoPath(m_target));
    if (infoFile.open(QIODevice::WriteOnly)) {
        infoFile.write(FormatPartInfo(info));
        infoFile.commit(); // without it the part is simply started over next time
    }
    return {};
}

QString TPartFileSink::write(const char *Data, qint64 Size) {
    while (Size > 0) {
        const ssize_t written = ::write(m_fd, Data, static_cast<size_t>(Size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return QStringLiteral("can't write received data: ") + SystemErrorText(errno);
        }
        Data += written;
        Size -= written;
    }
    return {};
}

bool TPartFileSink::close(QString &Error) {
    if (m_fd < 0)
        return true;
    const int fd = m_fd;
    m_fd = -1;
    // Network file systems may report a full disk only here.
    if (::close(fd) != 0) {
        Error = QStringLiteral("can't write received data: ") + SystemErrorText(errno);
        return false;
    }
    return true;
}
