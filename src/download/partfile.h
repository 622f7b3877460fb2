#pragma once

#include "net/fetchrequest.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// What is kept beside an unfinished download TARGET.part, in TARGET.part.info: the
// validator of the response the part came from (a strong ETag or a Last-Modified date)
// and the full length it announced (-1 when unknown). Without a validator a part
// cannot be resumed safely and is started over.
struct PartInfo {
    QByteArray Validator;
    qint64 FullLength = -1;
};

QString PartPath(const QString &Target);
QString PartInfoPath(const QString &Target);
// The text of an info file and back. Parse is pure and never fails: a damaged text
// gives no validator.
QByteArray FormatPartInfo(const PartInfo &Info);
PartInfo ParsePartInfo(const QByteArray &Text);
// The If-Range validator of a response: its ETag when strong, else its Last-Modified.
QByteArray ResumeValidator(const QByteArray &ETag, const QByteArray &LastModified);

// Makes the folder of Target; the error text ("can't create folder ...") when it could not.
QString CreateTargetFolder(const QString &Target);
// Opens (creates) TARGET.part for writing with the extra open Flags, making its folder
// when there is none; -1 with Error set when it could not.
int OpenPart(const QString &Target, int Flags, QString &Error);

// The body sink of one download: writes TARGET.part, begun when the first byte of a
// 2xx body arrives and opened when the first block is written (a large piece is written
// as it comes; a small file in small pieces is opened, written and closed at once in
// close()); keeps the response's validator for saveInfo(). A 206 answer to a
// resume request appends after the part's Offset bytes (its Content-Range must start there); any other 2xx
// starts the part over. Write failures carry the system's words ("No space left on device (Error #28)").
class TPartFileSink : public FetchSink {
public:
    TPartFileSink(QString Target, qint64 Offset);
    ~TPartFileSink() override;
    TPartFileSink(const TPartFileSink &) = delete;
    TPartFileSink &operator=(const TPartFileSink &) = delete;

    QString begin(const FetchResult &Head) override;
    QString write(const char *Data, qint64 Size) override;
    // Sets the modification time of a finished file; false when it could not.
    static bool setFileTime(const QString &Path, const QDateTime &Time);

    // Whether a body began (begin() accepted it), and where the body started in the part.
    bool begun() const { return m_begun; }
    qint64 startOffset() const { return m_startOffset; }
    // The length of the part: what it held before plus what was written to it (buffered included).
    qint64 size() const { return m_startOffset + m_written; }
    // Writes what is buffered and closes the part, giving it the modification time Time
    // when valid; false with Error set when the data did not reach the disk. A begun body
    // with nothing written still leaves an empty part.
    bool close(QString &Error, const QDateTime &Time = QDateTime());
    // Writes TARGET.part.info for a part that stays behind to be resumed.
    void saveInfo();

private:
    QString open();
    QString flush();
    QString writeAll(const char *Data, qint64 Size);

    QString m_target;
    qint64 m_offset;
    qint64 m_startOffset = 0;
    qint64 m_written = 0;
    int m_fd = -1;
    bool m_begun = false;
    bool m_append = false;
    bool m_closed = false;
    PartInfo m_info;
    QByteArray m_head; // of the response the part came from
    // Small pieces are gathered and written in large blocks.
    QByteArray m_buffer;
    qint64 m_bufferSize = 0;
};
