#pragma once

#include "download/targetfolder.h"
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

// Why the response Head may not be written into a part of Offset bytes, asked for with
// Asked (its validator went out as If-Range; an empty one: the whole file was asked
// for); empty when it may. Only a 206 can be refused: it must come from the version of
// the file the part holds (its ETag or Last-Modified is the validator sent; one that
// names no version at all is refused, as it may be any version), start where the part
// ends and give the length stored with the part. Pure.
QString JudgePartialAnswer(const FetchResult &Head, qint64 Offset, const PartInfo &Asked);

// What lies at a download's target before its request: an earlier part and its info,
// and the file itself. Read through the target's folder (OpenTargetFolder); a symbolic
// link in the place of any of them counts as nothing there.
struct PartState {
    QString Error;        // the folder was refused
    qint64 PartSize = -1; // -1: there is no part
    PartInfo Info;
    QDateTime TargetTime; // the file's modification time; invalid when it is not there
};
PartState ReadPartState(const QString &OutputFolder, const QString &Target);

// The body sink of one download: writes TARGET.part in the target's folder below
// OutputFolder (made when the first block is written), begun when the first byte of a
// 2xx body arrives (a large piece is written as it comes; a small file in small pieces
// is opened, written and closed at once in close()); keeps the response's validator for
// saveInfo(). A 206 answer that JudgePartialAnswer accepts appends after the part's
// Offset bytes; a refused one ends the transfer at its head, the part untouched; any
// other 2xx starts the part over. No file is written through a symbolic link: one in
// the place of the part or its info is replaced. Write failures carry the system's words
// ("No space left on device (Error #28)").
class TPartFileSink : public FetchSink {
public:
    TPartFileSink(QString OutputFolder, QString Target, qint64 Offset, PartInfo Asked);
    ~TPartFileSink() override;
    TPartFileSink(const TPartFileSink &) = delete;
    TPartFileSink &operator=(const TPartFileSink &) = delete;

    bool head(const FetchResult &Head) override;
    QString begin(const FetchResult &Head) override;
    QString write(const char *Data, qint64 Size) override;

    // Why the response was refused (JudgePartialAnswer); empty when it was not.
    const QString &refusal() const { return m_refusal; }
    // Whether a body began (begin() accepted it), and where the body started in the part.
    bool begun() const { return m_begun; }
    qint64 startOffset() const { return m_startOffset; }
    // The length of the part: what it held before plus what was written to it (buffered included).
    qint64 size() const { return m_startOffset + m_written; }
    // An answer with an empty body is the whole file: the part is begun over, empty.
    void beginEmpty();
    // Writes what is buffered and closes the part, giving it the modification time Time
    // when valid; false with Error set when the data did not reach the disk. A begun body
    // with nothing written still leaves an empty part.
    bool close(QString &Error, const QDateTime &Time = QDateTime());
    // Writes TARGET.part.info for a part that stays behind to be resumed.
    void saveInfo();
    // Puts the closed part under the target's own name (whatever was there, a link
    // included, is replaced) and, with DropInfo, removes its info; false with Error set.
    bool rename(QString &Error, bool DropInfo);

private:
    QString openFolder(bool Create);
    QString open();
    QString flush();
    QString writeAll(const char *Data, qint64 Size);

    QString m_outputFolder;
    QString m_target;
    qint64 m_offset;
    PartInfo m_asked;
    QString m_refusal;
    TargetFolder m_folder; // opened when first needed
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
