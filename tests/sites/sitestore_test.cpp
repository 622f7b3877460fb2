/*
 * Tests the sites file writer and reader, both on byte arrays (SerializeSites, ParseSites) and on
 * disk (SaveSites, LoadSites). The Bytes builder hand-writes files as little-endian 32-bit words,
 * UTF-16 "wide" texts and 8-bit "narrow" texts, so the reader can be fed layouts the writer never
 * makes: older record versions, style sections and deep nesting. U32At reads words back at fixed
 * offsets, so layout tests can pin exact bytes. Sizes are checked: 153 bytes for the empty root,
 * plus 161 bytes and two per UTF-16 code unit for each row. Damaged input must return the rows
 * read before the fault, with an error naming the byte where the fault was found.
 */
#include "sites/siterecord.h"
#include "sites/sitestore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Builds sites files byte by byte, including layouts this program never writes.
class Bytes {
public:
    // Appends v as four bytes, low byte first; the cast to quint32 keeps negatives in two's
    // complement, so -1 becomes FF FF FF FF.
    Bytes &i32(qint32 v) {
        for (int i = 0; i < 4; ++i)
            m_data.append(char((quint32(v) >> (8 * i)) & 0xFF));
        return *this;
    }
    Bytes &u8(quint8 v) {
        m_data.append(char(v));
        return *this;
    }
    Bytes &zeros(int n) {
        m_data.append(QByteArray(n, '\0'));
        return *this;
    }
    // Writes the length in UTF-16 code units, then each unit low byte first; "ä" gives a count of
    // 1, then E4 00. A character outside the BMP, such as the emoji in SampleRows, counts as 2
    // units.
    Bytes &wide(const QString &s) {
        i32(s.size());
        for (QChar c : s)
            m_data.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        return *this;
    }
    // Writes the length in bytes, then the bytes unchanged; older records use this form for their
    // texts, and style sections use it for font names.
    Bytes &narrow(const QByteArray &s) {
        i32(s.size());
        m_data.append(s);
        return *this;
    }
    Bytes &raw(const QByteArray &s) {
        m_data.append(s);
        return *this;
    }
    // A version -14 record up to its style flag (exclusive).
    Bytes &head14(const QString &text, const QStringList &columns) {
        // Writes tag -14, the row text, a zeroed 128-byte block, hint marker -1 with an empty
        // hint, and then the column count; the caller appends the style flag and the child count.
        i32(-14).wide(text).zeros(128).i32(-1).wide({}).i32(columns.size());
        for (const QString &c : columns)
            wide(c);
        return *this;
    }
    const QByteArray &data() const { return m_data; }
    qsizetype size() const { return m_data.size(); }

private:
    QByteArray m_data;
};

// Reads four bytes, low byte first, starting at at; the caller must leave at least four bytes
// after at in d.
quint32 U32At(const QByteArray &d, qsizetype at) {
    quint32 v = 0;
    for (int i = 0; i < 4; ++i)
        v |= quint32(quint8(d[at + i])) << (8 * i);
    return v;
}

SiteRow Row(const QString &url, const QString &folder, const QString &settings) {
    SiteRow r;
    r.Url = url;
    r.OutputFolder = folder;
    r.Settings = settings;
    return r;
}

// Compares only the three texts and leaves Block out; rows built by Row have an empty block, while
// parsed rows carry the block as read.
void ExpectSameTexts(const std::vector<SiteRow> &a, const std::vector<SiteRow> &b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].Url, b[i].Url) << i;
        EXPECT_EQ(a[i].OutputFolder, b[i].OutputFolder) << i;
        EXPECT_EQ(a[i].Settings, b[i].Settings) << i;
    }
}

const QString Sep(SiteFieldSeparator);

// These rows give a settings text with trailing separators, non-ASCII and surrogate-pair text, a
// folder with a trailing space, and a row whose folder and settings are both empty.
std::vector<SiteRow> SampleRows() {
    return {Row("www.example.com", "/home/u/out",
                "0" + Sep + "N" + Sep + "N" + Sep + "jpg," + Sep + Sep + Sep + "0" + Sep + "3" + Sep + Sep),
            Row("http://b.example/ä/€", "/tmp/out ",
                "1" + Sep + "Y" + Sep + "N" + Sep + "zip," + Sep + "a\r\nb" + Sep + Sep + "1" + Sep + "50" +
                    Sep + "bob" + Sep),
            Row("x.y/😀", "", "")};
}

} // namespace

// Offsets traced: tag at 0, text length at 4, block from 8 to 135 with its flag word at 28, hint
// marker at 136, hint length at 140, column count at 144, style flag at 148, child count at 149;
// 149 + 4 = 153.
TEST(SiteStore, EmptyListIs153Bytes) {
    const QByteArray d = SerializeSites({});
    ASSERT_EQ(d.size(), 153);
    EXPECT_EQ(qint32(U32At(d, 0)), -14);
    EXPECT_EQ(U32At(d, 4), 0u);               // empty row text
    EXPECT_EQ(U32At(d, 8 + 20), 0x02108000u); // root flag word
    EXPECT_EQ(qint32(U32At(d, 136)), -1);     // hint marker
    EXPECT_EQ(U32At(d, 140), 0u);             // empty hint
    EXPECT_EQ(U32At(d, 144), 0u);             // no column texts
    EXPECT_EQ(quint8(d[148]), 0);             // style flag
    EXPECT_EQ(U32At(d, 149), 0u);             // no children
    const SitesLoadResult r = ParseSites(d);
    EXPECT_TRUE(r.ok()) << r.Error.toStdString();
    EXPECT_TRUE(r.Rows.empty());
}

// The 161 bytes are tag 4, text length 4, block 128, hint marker 4, hint length 4, column count 4,
// two column lengths 8, style flag 1 and child count 4. The URL is the row text; the folder and
// the settings are the two columns.
TEST(SiteStore, SiteRowTakes161BytesPlusTwicePerCodeUnit) {
    for (const SiteRow &row : SampleRows()) {
        const qsizetype units = row.Url.size() + row.OutputFolder.size() + row.Settings.size();
        EXPECT_EQ(SerializeSites({row}).size(), 153 + 161 + 2 * units) << row.Url.toStdString();
    }
}

// For the row ("ab", "c", ""), the row starts at 153, its text at 161 and its block at 165. Then
// after = 293: column count at 301, "c" length at 305, settings length at 311, style flag at 315,
// child count at 316 and the end at 320.
TEST(SiteStore, SiteRowRecordLayout) {
    const QByteArray d = SerializeSites({Row("ab", "c", "")});
    EXPECT_EQ(U32At(d, 149), 1u); // root child count
    const qsizetype row = 153;
    EXPECT_EQ(qint32(U32At(d, row)), -14);
    EXPECT_EQ(U32At(d, row + 4), 2u);
    EXPECT_EQ(d.mid(row + 8, 4), QByteArray("a\0b\0", 4));
    const qsizetype block = row + 12;
    // Only the low 16 bits of the block's first word are checked.
    EXPECT_EQ(quint16(U32At(d, block)), 0u);
    for (int off : {4, 8, 12, 16, 64})
        EXPECT_EQ(U32At(d, block + off), 0xFFFFFFFFu) << off;
    EXPECT_EQ(U32At(d, block + 20), 0x00168683u);
    for (int off : {28, 32, 36, 40, 44, 48, 52, 56, 60})
        EXPECT_EQ(U32At(d, block + off), 0u) << off;
    const qsizetype after = block + 128;
    EXPECT_EQ(qint32(U32At(d, after)), -1);
    EXPECT_EQ(U32At(d, after + 4), 0u);
    EXPECT_EQ(U32At(d, after + 8), 2u);
    EXPECT_EQ(U32At(d, after + 12), 1u); // "c"
    EXPECT_EQ(U32At(d, after + 18), 0u); // empty settings
    EXPECT_EQ(quint8(d[after + 22]), 0); // style flag
    EXPECT_EQ(U32At(d, after + 23), 0u); // no children
    EXPECT_EQ(d.size(), after + 27);
}

// Parsing keeps each row's 128-byte block, and writing the parsed rows again must give the first
// bytes exactly.
TEST(SiteStore, RoundTripIsByteIdentical) {
    const std::vector<SiteRow> rows = SampleRows();
    const QByteArray first = SerializeSites(rows);
    const SitesLoadResult r = ParseSites(first);
    ASSERT_TRUE(r.ok()) << r.Error.toStdString();
    ExpectSameTexts(r.Rows, rows);
    for (const SiteRow &row : r.Rows)
        EXPECT_EQ(row.Block.size(), 128);
    EXPECT_EQ(SerializeSites(r.Rows), first);
}

TEST(SiteStore, FirstUseSiteSurvivesSaveAndLoad) {
    const QString settings = BuildSettingsText(
        SiteSettings{false,
                     false,
                     false,
                     QStringList{"jpg", "gif", "png", "mpg",       "avi",      "wmv", "mov", "asf",
                                 "mp3", "wav", "wma", "ram,rm,ra", "mid,midi", "txt", "doc", "pdf",
                                 "chm", "zip", "rar", "gz",        "arj",      "exe", "swf", "fla"},
                     {},
                     {},
                     false,
                     3,
                     {},
                     {}});
    // Saves, loads and saves again to the same path; the second file must match the first byte for
    // byte.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("sites.dat");
    const std::vector<SiteRow> rows{Row("www.site.com", dir.path(), settings)};
    SaveSites(path, rows);
    const SitesLoadResult r = LoadSites(path);
    ASSERT_TRUE(r.ok()) << r.Error.toStdString();
    ExpectSameTexts(r.Rows, rows);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray saved = f.readAll();
    f.close();
    SaveSites(path, r.Rows);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), saved);
}

// Style flag 1 with custom-storage flag 0: a 36-byte style, a font name, then two more
// style/font pairs; the row after it must still be found.
TEST(SiteStore, ReadsPastStyleSection) {
    Bytes b;
    // The root has no text and no columns, style flag 0 and two children.
    b.i32(-14).wide({}).zeros(128).i32(-1).wide({}).i32(0).u8(0).i32(2);
    b.head14("styled.example", {"/out", "1" + Sep + "Y"}).u8(1);
    // Style flag 1 is followed by custom-storage flag 0, a 36-byte style and a font name, then a
    // pair count of 2 and the two style/font pairs.
    b.u8(0).zeros(36).narrow("Tahoma").i32(2).zeros(36).narrow("Arial").zeros(36).narrow("");
    // This is the styled row's child count, which comes after its style section.
    b.i32(0);
    b.head14("next.example", {"/o2", "s"}).u8(0).i32(0);
    const SitesLoadResult r = ParseSites(b.data());
    ASSERT_TRUE(r.ok()) << r.Error.toStdString();
    ExpectSameTexts(r.Rows,
                    {Row("styled.example", "/out", "1" + Sep + "Y"), Row("next.example", "/o2", "s")});
}

// A custom-storage flag of 1 stops the parse. The error must say "cannot be read" and give the
// offset of that flag, and the row before it is kept.
TEST(SiteStore, CustomStoredStylesAreRefused) {
    Bytes b;
    b.i32(-14).wide({}).zeros(128).i32(-1).wide({}).i32(0).u8(0).i32(2);
    b.head14("first.example", {"/a", ""}).u8(0).i32(0);
    b.head14("second.example", {"/b", ""}).u8(1);
    // styleAt is the offset of the custom-storage flag byte, which follows the style flag written
    // on the line above.
    const qsizetype styleAt = b.size();
    b.u8(1).zeros(64).i32(0);
    const SitesLoadResult r = ParseSites(b.data());
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.Error.contains("cannot be read")) << r.Error.toStdString();
    EXPECT_TRUE(r.Error.contains(QString::number(styleAt))) << r.Error.toStdString();
    ExpectSameTexts(r.Rows, {Row("first.example", "/a", "")});
}

// Cutting the file at every length keeps exactly the rows whose records are complete.
TEST(SiteStore, TruncatedFileKeepsCompleteRows) {
    const std::vector<SiteRow> rows = SampleRows();
    const QByteArray full = SerializeSites(rows);
    // Each row's end offset is worked out from the size rule; the first row ends at 153 + 161 + 2
    // × its code units.
    std::vector<qsizetype> rowEnds;
    qsizetype end = 153;
    for (const SiteRow &row : rows) {
        end += 161 + 2 * (row.Url.size() + row.OutputFolder.size() + row.Settings.size());
        rowEnds.push_back(end);
    }
    // Every cut is shorter than the full file, so each must fail; a row counts as complete only if
    // its end is at or before the cut.
    for (qsizetype cut = 0; cut < full.size(); ++cut) {
        const SitesLoadResult r = ParseSites(full.left(cut));
        ASSERT_FALSE(r.ok()) << cut;
        size_t complete = 0;
        while (complete < rowEnds.size() && rowEnds[complete] <= cut)
            ++complete;
        ASSERT_EQ(r.Rows.size(), complete) << cut;
        ExpectSameTexts(r.Rows, std::vector<SiteRow>(rows.begin(), rows.begin() + complete));
        // Either the data ends inside an item, or a count claims more than is left.
        if (cut > 0) {
            EXPECT_TRUE(r.Error.contains("ends inside a record") ||
                        r.Error.contains("bytes left in the file"))
                << r.Error.toStdString();
        }
    }
}

TEST(SiteStore, CorruptCountsGiveClearErrors) {
    // Each case overwrites one little-endian word in the one-row file, then checks the error text
    // and how many rows survive.
    struct Case {
        const char *name;
        qsizetype offset; // byte to overwrite in a one-row file
        qint32 value;
        const char *expected;
        size_t rows = 0; // rows read before the damage
    };
    // Offsets in a file with the row ("ab", "c", ""): the row starts at 153.
    const Case cases[] = {
        {"negative child count", 149, -1, "negative child count (-1) at byte 149"},
        // A site count too large for the file keeps the sites that are there.
        {"huge site count", 149, 0x7FFFFFFF,
         "the site count 2147483647 at byte 149 is more than the 167 bytes left in the file can hold; the 1 "
         "complete sites",
         1},
        // A row's own child count too large keeps that row and stops there.
        {"huge child count of a row", 153 + 163, 1000,
         "child count 1000 at byte 316 is larger than the 0 bytes", 1},
        {"negative row text", 157, -2, "negative row text length (-2) at byte 157"},
        {"huge row text", 157, 1000000, "row text length 1000000 at byte 157 is larger than"},
        {"negative column count", 153 + 148, -5, "negative column count (-5) at byte 301"},
        {"huge column count", 153 + 148, 0x40000000, "column count 1073741824 at byte 301"},
        {"negative column text", 153 + 152, INT32_MIN, "negative column text length"},
        {"unknown version", 153, -15, "unknown record version -15 at byte 153"},
    };
    // This file is 320 bytes long. After the root child count at 149, 167 bytes are left, which is
    // the number the "huge site count" message quotes.
    const QByteArray good = SerializeSites({Row("ab", "c", "")});
    for (const Case &c : cases) {
        QByteArray d = good;
        for (int i = 0; i < 4; ++i)
            d[c.offset + i] = char((quint32(c.value) >> (8 * i)) & 0xFF);
        const SitesLoadResult r = ParseSites(d);
        EXPECT_FALSE(r.ok()) << c.name;
        EXPECT_TRUE(r.Error.contains(c.expected)) << c.name << ": " << r.Error.toStdString();
        EXPECT_EQ(r.Rows.size(), c.rows) << c.name;
    }
}

// A site count damaged into a number larger than the file can hold: every complete site
// before the end of the data is kept, whether the data ends cleanly, inside a row or in
// bytes that make no sense.
TEST(SiteStore, DamagedSiteCountKeepsTheCompleteSites) {
    const std::vector<SiteRow> rows = SampleRows();
    QByteArray full = SerializeSites(rows);
    // The same four bytes at 149 are overwritten on each pass, so each count replaces the last.
    // Only a count of one more than the rows present gets the cut-file message.
    for (const qint32 count : {qint32(rows.size() + 1), qint32(1000), qint32(0x7FFFFFFF)}) {
        for (int i = 0; i < 4; ++i)
            full[149 + i] = char((quint32(count) >> (8 * i)) & 0xFF);
        for (const QByteArray &tail :
             {QByteArray(), QByteArray("\xF2\xFF\xFF\xFF\x05", 5), QByteArray(3, 'x')}) {
            const SitesLoadResult r = ParseSites(full + tail);
            EXPECT_FALSE(r.ok());
            // One more than there are could be a file cut short; the message says where it ends.
            const QString expected = count == qint32(rows.size() + 1)
                                         ? QStringLiteral("the file ends inside a record")
                                         : QStringLiteral("the site count %1 at byte 149").arg(count);
            EXPECT_TRUE(r.Error.contains(expected)) << r.Error.toStdString();
            ExpectSameTexts(r.Rows, rows);
        }
    }
}

// Three bytes past the last record give an error that counts them, while the row already read is
// kept.
TEST(SiteStore, TrailingBytesAreReportedAndRowsKept) {
    QByteArray d = SerializeSites({Row("a.b", "/o", "")});
    d.append("xyz");
    const SitesLoadResult r = ParseSites(d);
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.Error.contains("3 unexpected bytes")) << r.Error.toStdString();
    EXPECT_EQ(r.Rows.size(), 1u);
}

// Older writers: a tag of 0 or more (8-bit text, no block, no style flag), tags -1..-6
// (no block), -8 (52-byte block + 1), -10 (60-byte block + 1), -12 and -13 (128-byte
// block, wide hint), all with Windows-1252 texts where 0xFE is the field separator.
TEST(SiteStore, ReadsOlderRecordVersions) {
    Bytes b;
    b.i32(0).i32(0).i32(7); // root: tag 0 with empty text, no columns, 7 children
    // With a tag of 0 or more, the tag is itself the text length (5 for "a.com") and the raw text
    // follows. In Windows-1252, 0x80 reads as the euro sign and 0xFE as the separator.
    b.i32(5).raw("a.com").i32(-1).narrow("hint").i32(2).narrow("C:\\out").narrow("1\xFEY\xFE\x80").i32(0);
    b.i32(-3).narrow("b.com").i32(2).narrow("/b").narrow("0").u8(0).i32(0);
    // 53 zero bytes are the 52-byte block plus one byte, as -8 requires.
    b.i32(-8).narrow("c.com").zeros(53).i32(-1).narrow("h").i32(2).narrow("/c").narrow("").u8(0).i32(0);
    // There is no hint marker here, so the word after the block is the column count. With a single
    // column, the settings come back empty.
    b.i32(-10).narrow("d.com").zeros(61).i32(1).narrow("/d").u8(0).i32(0);
    // From -12 on, the hint is written wide, while the row text and the columns stay narrow.
    b.i32(-12).narrow("e.com").zeros(128).i32(-1).wide("wide hint").i32(2).narrow("/e").narrow("x").u8(0);
    b.i32(1); // one child row below e.com: read past and not listed
    b.i32(-13).narrow("child").zeros(128).i32(0).u8(0).i32(0);
    // 0xE9 reads as é, and a lone 0xFE becomes one separator. Style flag 1 brings the style
    // section on the next line, with a pair count of 0 and then the child count.
    b.i32(-13).narrow("f\xE9.com").zeros(128).i32(-1).wide({}).i32(2).narrow("/f").narrow("\xFE").u8(1);
    b.u8(0).zeros(36).narrow("Arial").i32(0).i32(0);
    b.head14("g.com", {"/g", "w"}).u8(0).i32(0);
    const SitesLoadResult r = ParseSites(b.data());
    ASSERT_TRUE(r.ok()) << r.Error.toStdString();
    ExpectSameTexts(r.Rows,
                    {Row("a.com", "C:\\out", "1" + Sep + "Y" + Sep + QChar(0x20AC)), Row("b.com", "/b", "0"),
                     Row("c.com", "/c", ""), Row("d.com", "/d", ""), Row("e.com", "/e", "x"),
                     Row("f" + QString(QChar(0xE9)) + ".com", "/f", Sep), Row("g.com", "/g", "w")});
    // Fields are counted from 1, so field 2 of "1", "Y", "€" is "Y".
    EXPECT_EQ(SiteField(r.Rows[0].Settings, 2), "Y");
    EXPECT_TRUE(r.Rows[0].Block.isEmpty());
    EXPECT_EQ(r.Rows[5].Block.size(), 128);
    // A rewrite gives the current layout only.
    const std::vector<SiteRow> reread = ParseSites(SerializeSites(r.Rows)).Rows;
    ExpectSameTexts(reread, r.Rows);
}

// Nests 200,001 records, each holding one child below the single top-level row. The test passes
// only if the parser can handle this depth, and only the top-level row is listed.
TEST(SiteStore, DeepNestingDoesNotExhaustTheStack) {
    Bytes b;
    // Each record is a tag-0 empty text, no columns and one child; the innermost has no children.
    b.i32(0).i32(0).i32(1);
    const int depth = 200000;
    for (int i = 0; i < depth; ++i)
        b.i32(0).i32(0).i32(1);
    b.i32(0).i32(0).i32(0);
    const SitesLoadResult r = ParseSites(b.data());
    EXPECT_TRUE(r.ok()) << r.Error.toStdString();
    EXPECT_EQ(r.Rows.size(), 1u);
}

// Both load errors must contain the full path. A file cut 10 bytes into the second row keeps the
// first row.
TEST(SiteStore, LoadAndSaveErrorsNameTheFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath("none.dat");
    const SitesLoadResult r = LoadSites(missing);
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.Error.contains(missing)) << r.Error.toStdString();

    const QString bad = dir.filePath("bad.dat");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const SiteRow first = SampleRows()[0];
    const qsizetype firstEnd =
        153 + 161 + 2 * (first.Url.size() + first.OutputFolder.size() + first.Settings.size());
    f.write(SerializeSites(SampleRows()).left(firstEnd + 10));
    f.close();
    const SitesLoadResult partial = LoadSites(bad);
    EXPECT_FALSE(partial.ok());
    EXPECT_TRUE(partial.Error.contains(bad)) << partial.Error.toStdString();
    EXPECT_EQ(partial.Rows.size(), 1u);

    // A regular file where the folder should be: nothing can be written below it.
    const QString blocked = dir.filePath("bad.dat/sites.dat");
    try {
        SaveSites(blocked, SampleRows());
        FAIL() << "SaveSites did not throw";
    } catch (const SiteStoreError &e) {
        EXPECT_TRUE(QString::fromStdString(e.what()).contains(blocked)) << e.what();
    }
}

TEST(SiteStore, SaveReplacesTheFileWithoutLeftovers) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The "sub" folder does not exist yet, so SaveSites must create it.
    const QString path = dir.filePath("sub/sites.dat");
    SaveSites(path, SampleRows());
    // Saving an empty list over three rows must shrink the file to 153 bytes. The listing, hidden
    // files included, must show no other file left beside it.
    SaveSites(path, {});
    EXPECT_EQ(QFileInfo(path).size(), 153);
    EXPECT_EQ(QDir(dir.filePath("sub")).entryList(QDir::Files | QDir::Hidden), QStringList{"sites.dat"});
}

// The sites file is expected in the executable's own directory, under the fixed name sites.dat.
TEST(SiteStore, SitesFileBesideWritableExecutable) {
    EXPECT_EQ(SitesFilePath(), QCoreApplication::applicationDirPath() + "/sites.dat");
}
