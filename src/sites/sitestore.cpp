#include "sites/sitestore.h"

#include "sites/userdata.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <array>
#include <utility>

namespace {

constexpr qint32 CurrentVersion = -14;
constexpr qint32 OldestVersion = -14;
constexpr int BlockSize = 128;
constexpr int StyleRecordSize = 36;
// The smallest record: a tag of 0 or more with an empty text, a column count of 0 and
// a child count of 0. Child counts are checked against it so that no count can make
// the reader reserve more than the file could hold.
constexpr qint64 MinRecordSize = 12;

// Code points of the bytes 0x80..0x9F in Windows-1252; the five bytes the code page
// leaves undefined map to the C1 control of the same value, as Windows does. Every
// other byte is its own code point.
constexpr std::array<char16_t, 32> Cp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString FromCp1252(const QByteArray &Bytes) {
    QString text(Bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (qsizetype i = 0; i < Bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(Bytes[i]);
        out[i] = (b >= 0x80 && b <= 0x9F) ? QChar(Cp1252High[b - 0x80]) : QChar(b);
    }
    return text;
}

struct ParseFailure {
    QString Message;
};

// Sequential little-endian reader over the file's bytes. Every read checks what is left
// and throws ParseFailure naming the byte offset.
class Reader {
public:
    explicit Reader(const QByteArray &Data) : m_data(Data) {}

    qint64 pos() const { return m_pos; }
    qint64 left() const { return m_data.size() - m_pos; }

    void need(qint64 Bytes, const char *What) const {
        if (Bytes > left())
            throw ParseFailure{QStringLiteral("the file ends inside a record: %1 at byte %2 needs %3 "
                                              "bytes, only %4 left")
                                   .arg(QLatin1String(What))
                                   .arg(m_pos)
                                   .arg(Bytes)
                                   .arg(left())};
    }

    qint32 readI32(const char *What) {
        need(4, What);
        const auto *p = reinterpret_cast<const unsigned char *>(m_data.constData() + m_pos);
        const quint32 v = quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
        m_pos += 4;
        return static_cast<qint32>(v);
    }

    quint8 readU8(const char *What) {
        need(1, What);
        return static_cast<quint8>(m_data[m_pos++]);
    }

    QByteArray readBytes(qint64 Count, const char *What) {
        need(Count, What);
        QByteArray bytes = m_data.mid(m_pos, Count);
        m_pos += Count;
        return bytes;
    }

    void skip(qint64 Count, const char *What) {
        need(Count, What);
        m_pos += Count;
    }

    // A count of items each at least BytesPerItem long: never negative and never more
    // than the rest of the file could hold.
    qint32 readCount(const char *What, qint64 BytesPerItem) {
        const qint64 at = m_pos;
        const qint32 count = readI32(What);
        checkCount(count, at, What, BytesPerItem);
        return count;
    }

    void checkCount(qint32 Count, qint64 At, const char *What, qint64 BytesPerItem) const {
        if (Count < 0)
            throw ParseFailure{
                QStringLiteral("negative %1 (%2) at byte %3").arg(QLatin1String(What)).arg(Count).arg(At)};
        if (Count * BytesPerItem > left())
            throw ParseFailure{QStringLiteral("%1 %2 at byte %3 is larger than the %4 bytes left in the file")
                                   .arg(QLatin1String(What))
                                   .arg(Count)
                                   .arg(At)
                                   .arg(left())};
    }

    // Wide text: a count of UTF-16 code units, then the units (UTF-16LE).
    QString readWide(const char *What) {
        const qint32 units = readCount(What, 2);
        QString text(units, Qt::Uninitialized);
        const auto *p = reinterpret_cast<const unsigned char *>(m_data.constData() + m_pos);
        QChar *out = text.data();
        for (qint32 i = 0; i < units; ++i)
            out[i] = QChar(static_cast<char16_t>(p[2 * i] | p[2 * i + 1] << 8));
        m_pos += 2 * qint64(units);
        return text;
    }

    // Narrow text: a count of bytes, then the bytes in Windows-1252.
    QString readNarrow(const char *What) {
        const qint32 bytes = readCount(What, 1);
        return FromCp1252(readBytes(bytes, What));
    }

private:
    const QByteArray &m_data;
    qint64 m_pos = 0;
};

struct Record {
    QString Text;
    QStringList Columns;
    QByteArray Block; // the 128-byte block of versions -11 to -14, else empty
    qint32 ChildCount = 0;
    qint64 ChildCountAt = 0;
    // The child count is more than the rest of the file could hold: it is damaged, or the
    // file was cut short.
    bool ChildCountTooLarge = false;
};

void SkipStyleSection(Reader &In) {
    const qint64 at = In.pos();
    if (In.readU8("custom-storage flag") != 0)
        throw ParseFailure{QStringLiteral("the row styles at byte %1 were stored by an application routine "
                                          "and cannot be read")
                               .arg(at)};
    In.skip(StyleRecordSize, "style record");
    In.readNarrow("font name length");
    const qint32 styles = In.readCount("style count", StyleRecordSize + 4);
    for (qint32 i = 0; i < styles; ++i) {
        In.skip(StyleRecordSize, "style record");
        In.readNarrow("font name length");
    }
}

// One item record up to and including its child count; the children follow it.
//
// Older writers: a tag of 0 or more is itself the length of an 8-bit row text and the
// record has neither a block nor a style flag. Tags -1 to -13 have an i32 length and an
// 8-bit row text; -7 to -9 a 52-byte block and one byte, -10 a 60-byte block and one byte,
// -11 to -13 the 128-byte block, and -1 to -6 no block at all. Hints are wide text from
// -12 on, column texts only in -14.
Record ReadRecord(Reader &In) {
    Record rec;
    const qint64 at = In.pos();
    const qint32 tag = In.readI32("version tag");
    if (tag < OldestVersion)
        throw ParseFailure{QStringLiteral("unknown record version %1 at byte %2").arg(tag).arg(at)};

    if (tag >= 0) {
        In.checkCount(tag, at, "row text length", 1);
        rec.Text = FromCp1252(In.readBytes(tag, "row text"));
    } else if (tag == CurrentVersion) {
        rec.Text = In.readWide("row text length");
    } else {
        rec.Text = In.readNarrow("row text length");
    }

    if (tag <= -11) {
        rec.Block = In.readBytes(BlockSize, "attribute block");
    } else if (tag == -10) {
        In.skip(60 + 1, "attribute block");
    } else if (tag <= -7) {
        In.skip(52 + 1, "attribute block");
    }

    qint64 countAt = In.pos();
    qint32 columns = In.readI32("column count");
    if (columns == -1) {
        if (tag <= -12)
            In.readWide("hint length");
        else
            In.readNarrow("hint length");
        countAt = In.pos();
        columns = In.readI32("column count");
    }
    In.checkCount(columns, countAt, "column count", 4);
    rec.Columns.reserve(columns);
    for (qint32 i = 0; i < columns; ++i)
        rec.Columns.append(tag == CurrentVersion ? In.readWide("column text length")
                                                 : In.readNarrow("column text length"));

    if (tag < 0 && In.readU8("style flag") != 0)
        SkipStyleSection(In);

    // A child count too large for the rest of the file is left to the caller: the
    // children that are there can still be read.
    rec.ChildCountAt = In.pos();
    rec.ChildCount = In.readI32("child count");
    if (rec.ChildCount < 0)
        In.checkCount(rec.ChildCount, rec.ChildCountAt, "child count", MinRecordSize);
    rec.ChildCountTooLarge = rec.ChildCount * MinRecordSize > In.left();
    return rec;
}

void WriteI32(QByteArray &Out, qint32 Value) {
    const auto v = static_cast<quint32>(Value);
    const char bytes[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
    Out.append(bytes, 4);
}

void WriteWide(QByteArray &Out, const QString &Text) {
    WriteI32(Out, static_cast<qint32>(Text.size()));
    for (QChar c : Text) {
        const char16_t u = c.unicode();
        const char bytes[2] = {char(u & 0xFF), char(u >> 8)};
        Out.append(bytes, 2);
    }
}

void PutI32(QByteArray &Block, int Offset, quint32 Value) {
    for (int i = 0; i < 4; ++i)
        Block[Offset + i] = char((Value >> (8 * i)) & 0xFF);
}

// The block of a row that was never restyled: no images, no overlays, no check box.
QByteArray SiteRowBlock() {
    QByteArray block(BlockSize, '\0');
    for (int offset : {4, 8, 12, 16})
        PutI32(block, offset, 0xFFFFFFFFu);
    PutI32(block, 20, 0x00168683u);
    PutI32(block, 64, 0xFFFFFFFFu);
    return block;
}

QByteArray RootBlock() {
    QByteArray block(BlockSize, '\0');
    PutI32(block, 20, 0x02108000u);
    return block;
}

// Everything of a record from the block to the style flag; the caller writes the tag
// and row text before and the child count after.
void WriteRecordBody(QByteArray &Out, const QByteArray &Block, const QStringList &Columns) {
    Out.append(Block);
    WriteI32(Out, -1); // hint marker
    WriteI32(Out, 0);  // empty hint
    WriteI32(Out, static_cast<qint32>(Columns.size()));
    for (const QString &column : Columns)
        WriteWide(Out, column);
    Out.append('\0'); // style flag
}

} // namespace

SitesLoadResult ParseSites(const QByteArray &Data) {
    SitesLoadResult result;
    Reader in(Data);
    // Set when the site count claims more than the file holds. The sites that are there
    // are read all the same, up to where the data ends or stops making sense.
    QString damagedCount;
    try {
        if (Data.isEmpty())
            throw ParseFailure{QStringLiteral("the file is empty")};
        const Record root = ReadRecord(in);
        if (root.ChildCountTooLarge)
            damagedCount =
                QStringLiteral("the site count %1 at byte %2 is more than the %3 bytes left in the "
                               "file can hold")
                    .arg(root.ChildCount)
                    .arg(root.ChildCountAt)
                    .arg(in.left());
        // Children still to read on each level below the root. The list keeps only the
        // root's children; deeper rows are read past (iteratively, so that deep nesting
        // cannot exhaust the stack) and dropped.
        std::vector<qint32> pending{root.ChildCount};
        while (!pending.empty()) {
            if (pending.back() == 0) {
                pending.pop_back();
                continue;
            }
            if (!damagedCount.isEmpty() && in.left() == 0)
                break; // the data ends where a damaged count still asked for more
            --pending.back();
            const bool siteRow = pending.size() == 1;
            Record rec = ReadRecord(in);
            if (siteRow) {
                SiteRow row;
                row.Url = std::move(rec.Text);
                row.OutputFolder = rec.Columns.value(0);
                row.Settings = rec.Columns.value(1);
                row.Block = std::move(rec.Block);
                result.Rows.push_back(std::move(row));
            }
            // A row below the root whose count is damaged would swallow the rows after it.
            if (rec.ChildCountTooLarge)
                throw ParseFailure{
                    QStringLiteral("child count %1 at byte %2 is larger than the %3 bytes left "
                                   "in the file")
                        .arg(rec.ChildCount)
                        .arg(rec.ChildCountAt)
                        .arg(in.left())};
            pending.push_back(rec.ChildCount);
        }
        if (in.left() > 0)
            throw ParseFailure{QStringLiteral("%1 unexpected bytes after the last record at byte %2")
                                   .arg(in.left())
                                   .arg(in.pos())};
    } catch (const ParseFailure &failure) {
        result.Error = failure.Message;
    }
    if (!damagedCount.isEmpty())
        result.Error = QStringLiteral("%1; the %2 complete sites before the end of the data were read")
                           .arg(damagedCount)
                           .arg(result.Rows.size());
    return result;
}

QByteArray SerializeSites(const std::vector<SiteRow> &Rows) {
    QByteArray out;
    qint64 size = 153;
    for (const SiteRow &row : Rows)
        size += 161 + 2 * (row.Url.size() + row.OutputFolder.size() + row.Settings.size());
    out.reserve(size);

    WriteI32(out, CurrentVersion);
    WriteWide(out, QString());
    WriteRecordBody(out, RootBlock(), {});
    WriteI32(out, static_cast<qint32>(Rows.size()));

    // Every row is written as a never-restyled site row, whatever block it was read with.
    const QByteArray siteBlock = SiteRowBlock();
    for (const SiteRow &row : Rows) {
        WriteI32(out, CurrentVersion);
        WriteWide(out, row.Url);
        WriteRecordBody(out, siteBlock, {row.OutputFolder, row.Settings});
        WriteI32(out, 0);
    }
    return out;
}

SitesLoadResult LoadSites(const QString &Path) {
    QFile file(Path);
    if (!file.exists()) {
        SitesLoadResult result;
        result.Error = QStringLiteral("The sites file \"%1\" does not exist").arg(Path);
        return result;
    }
    if (QFileInfo(Path).isDir()) {
        SitesLoadResult result;
        result.Error = QStringLiteral("The sites file \"%1\" is a folder").arg(Path);
        return result;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        SitesLoadResult result;
        result.Error = QStringLiteral("Cannot open the sites file \"%1\": %2").arg(Path, file.errorString());
        return result;
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        SitesLoadResult result;
        result.Error = QStringLiteral("Cannot read the sites file \"%1\": %2").arg(Path, file.errorString());
        return result;
    }
    SitesLoadResult result = ParseSites(data);
    if (!result.ok())
        result.Error = QStringLiteral("Error reading the sites file \"%1\": %2").arg(Path, result.Error);
    return result;
}

void SaveSites(const QString &Path, const std::vector<SiteRow> &Rows) {
    const QByteArray data = SerializeSites(Rows);
    const QString folder = QFileInfo(Path).absolutePath();
    if (!QDir().mkpath(folder))
        throw SiteStoreError(
            QStringLiteral("Cannot write the sites file \"%1\": cannot create the folder \"%2\"")
                .arg(Path, folder)
                .toStdString());
    // QSaveFile writes a temporary file beside the target and renames it over the old
    // file only when everything was written and flushed, so a failure leaves the old
    // file as it was.
    QSaveFile file(Path);
    if (!file.open(QIODevice::WriteOnly))
        throw SiteStoreError(QStringLiteral("Cannot write the sites file \"%1\": %2")
                                 .arg(Path, file.errorString())
                                 .toStdString());
    if (file.write(data) != data.size() || !file.commit())
        throw SiteStoreError(QStringLiteral("Cannot write the sites file \"%1\": %2")
                                 .arg(Path, file.errorString())
                                 .toStdString());
}

QString KeepDamagedCopy(const QString &Path) {
    QString copy = Path + QStringLiteral(".damaged");
    for (int n = 2; QFileInfo::exists(copy) && n < 1000; ++n)
        copy = Path + QStringLiteral(".damaged-%1").arg(n);
    return QFile::copy(Path, copy) ? copy : QString();
}

// sites.dat lives beside the executable, as it always has. An installed program's
// folder is usually not writable by the user; then the file is kept in the user's data
// folder instead, so that saving never silently loses the sites. A system-wide install
// (the executable in a bin folder beside share/linkharbor) serves every user, so each
// keeps their sites in their own data folder even when they may write into bin (root,
// or the owner of an install under their home): the sites of one user never land in
// a shared program folder.
QString SitesFilePath() {
    const QString appDir = QCoreApplication::applicationDirPath();
    const QFileInfo dirInfo(appDir);
    const bool systemInstall = QFileInfo(appDir + "/../share/linkharbor").isDir();
    if (!appDir.isEmpty() && dirInfo.isDir() && dirInfo.isWritable() && !systemInstall)
        return appDir + "/sites.dat";
    return UserDataFolder() + "/sites.dat";
}
