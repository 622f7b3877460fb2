#include "sites/siterecord.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

const QString Sep(SiteFieldSeparator);

QString Join(const QStringList &fields) {
    return fields.join(SiteFieldSeparator);
}

// Every extension list of the editor's 24 type boxes, in their order.
const QStringList AllTypes{"jpg", "gif", "png", "mpg",       "avi",      "wmv", "mov", "asf",
                           "mp3", "wav", "wma", "ram,rm,ra", "mid,midi", "txt", "doc", "pdf",
                           "chm", "zip", "rar", "gz",        "arj",      "exe", "swf", "fla"};

} // namespace

TEST(SiteRecord, SiteFieldCountsSeparators) {
    struct Case {
        QString text;
        int n;
        QString expected;
    };
    const Case cases[] = {
        {"", 1, ""},
        {"", 10, ""},
        {"a", 1, "a"},
        {"a", 2, ""},
        {Join({"1", "N", "N"}) + Sep, 4, ""}, // ends right after the third separator
        {Join({"1", "N", "N"}) + Sep, 5, ""},
        {Join({"1", "N", "N", "x", "", "", "0", "3", "bob"}), 10, ""}, // nine fields
        {Join({"1", "N", "N", "x", "", "", "0", "3", "bob"}), 9, "bob"},
        {Join({"1", "N", "N", "x", "", "", "0", "3", "bob", "pw"}), 10, "pw"},
        {Sep + Sep + "z", 3, "z"},
        {Sep + Sep + "z", 1, ""},
        {"a\r\nb" + Sep + "c", 1, "a\r\nb"},
        {"a" + Sep + "b", 0, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SiteField(c.text, c.n), c.expected) << c.text.toStdString() << " #" << c.n;
}

TEST(SiteRecord, FirstUseSiteSettingsText) {
    SiteSettings s;
    s.Types = AllTypes;
    const QString text = BuildSettingsText(s);
    EXPECT_EQ(text,
              Join({"0", "N", "N",
                    "jpg,gif,png,mpg,avi,wmv,mov,asf,mp3,wav,wma,ram,rm,ra,mid,midi,txt,doc,pdf,chm,zip,"
                    "rar,gz,arj,exe,swf,fla,",
                    "", "", "0", "3", "", ""}));
}

TEST(SiteRecord, SettingsTextFieldByField) {
    SiteSettings s;
    s.OnlySelectedTypes = true;
    s.UseIncludeKeywords = true;
    s.UseExcludeKeywords = false;
    s.Types = {"ram,rm,ra", "mid,midi"};
    s.IncludeKeywords = "one\ntwo\r\nthree\rfour"; // whatever line breaks the editor gives
    s.ExcludeKeywords = "b" + Sep + "ad";          // the separator cannot be stored
    s.InitialSiteOnly = true;
    s.Depth = 50;
    s.UserName = "Ann Smith";
    const QString text = BuildSettingsText(s);
    EXPECT_EQ(text, Join({"1", "Y", "N", "ram,rm,ra,mid,midi,", "one\r\ntwo\r\nthree\r\nfour", "bad", "1",
                          "50", "Ann Smith", ""}));

    SiteSettings none;
    none.Depth = 1;
    EXPECT_EQ(SiteField(BuildSettingsText(none), 4), "");
    EXPECT_EQ(SiteField(BuildSettingsText(none), 8), "1");
}

TEST(SiteRecord, PasswordIsStoredProtectedAndReadBack) {
    SiteSettings s;
    s.Password = "s3cret,þ pass";
    const QString text = BuildSettingsText(s);
    EXPECT_EQ(text.count(SiteFieldSeparator), 9);
    const QString field = SiteField(text, 10);
    EXPECT_FALSE(field.contains(','));
    EXPECT_FALSE(field.contains("s3cret"));
    EXPECT_EQ(ReadPassword(field), s.Password);
    EXPECT_EQ(StorePassword(""), "");
    EXPECT_EQ(ReadPassword(""), "");
}

// A stored value that has the mark but is not a sealed value of this user reads as empty.
TEST(SiteRecord, DamagedProtectedPasswordReadsEmpty) {
    const QString field = StorePassword("pw");
    ASSERT_FALSE(field.isEmpty());
    const QString mark = field.left(1);
    QString flipped = field;
    flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
    for (const QString &bad :
         {flipped, field.left(field.size() - 4), mark, mark + "!!not base64!!", mark + "AAAA"})
        EXPECT_EQ(ReadPassword(bad), "") << bad.toStdString();
}

TEST(SiteRecord, ScrambleProperties) {
    QString empty;
    Scramble(empty);
    EXPECT_EQ(empty, "");

    const QString samples[] = {"a",
                               "password",
                               " !~\x7F",
                               "tab\there\x01\x1F",
                               QString("caf") + QChar(0xE9) + QChar(0x20AC) + QChar(0xFE),
                               QString(200, 'x'),
                               "The quick brown fox jumps over the lazy dog 0123456789 {}[]|\\"};
    for (const QString &original : samples) {
        QString t = original;
        Scramble(t);
        ASSERT_EQ(t.size(), original.size());
        for (qsizetype i = 0; i < t.size(); ++i) {
            const char16_t o = original[i].unicode();
            if (o < 32 || o > 127)
                EXPECT_EQ(t[i].unicode(), o) << i; // outside 32..127: unchanged
            else
                EXPECT_TRUE(t[i].unicode() >= 32 && t[i].unicode() <= 127) << i;
        }
        // A scrambled password is read back through the field reader as well.
        EXPECT_EQ(ReadPassword(t), original);
        Unscramble(t);
        EXPECT_EQ(t, original);
    }
    // The substitution depends on position: a run of one letter does not stay a run.
    QString run(16, 'a');
    Scramble(run);
    EXPECT_GT(QSet<QChar>(run.begin(), run.end()).size(), 1);
}

// Every scrambled value can be unscrambled and vice versa: both directions are
// bijections on texts of the same length.
TEST(SiteRecord, UnscrambleInvertsScrambleOnAllShortTexts) {
    for (int a = 32; a <= 127; ++a)
        for (int b = 32; b <= 127; ++b) {
            const QString original = QString(QChar(a)) + QChar(b);
            QString t = original;
            Scramble(t);
            Unscramble(t);
            ASSERT_EQ(t, original) << a << "," << b;
            t = original;
            Unscramble(t);
            Scramble(t);
            ASSERT_EQ(t, original) << a << "," << b;
        }
}

// The typed reading of a settings text, field by field, including texts this editor never
// writes: fields missing at the end, numbers that are not numbers, the engine's "2".
TEST(SiteRecord, ParseSettingsTextReadsEveryField) {
    struct Case {
        const char *what;
        QString text;
        SiteSettings expected;
        QList<int> damaged;
    };
    SiteSettings editor; // what the editor writes for an ordinary site
    editor.OnlySelectedTypes = true;
    editor.UseExcludeKeywords = true;
    editor.Types = {"jpg", "ram", "rm", "ra"};
    editor.ExcludeKeywords = "ads\r\nbanner";
    editor.InitialSiteOnly = true;
    editor.Depth = 7;
    editor.UserName = "me, myself";
    SiteSettings nineFields = editor;
    nineFields.UserName.clear();
    SiteSettings scrambled;
    scrambled.Types = {"zip"};
    scrambled.UserName = "bob";
    scrambled.Password = "pw";
    QString scrambledPw = "pw";
    Scramble(scrambledPw);
    SiteSettings eightOnly;
    eightOnly.Depth = 12;
    SiteSettings damaged; // numbers keep their defaults, the rest is read
    damaged.UseIncludeKeywords = true;
    damaged.Types = {"gif"};
    damaged.UserName = "ann";
    SiteSettings initialPath; // the engine's "initial path": not the editor's "initial site"
    initialPath.Depth = 50;

    const Case cases[] = {
        {"editor",
         Join({"1", "N", "Y", "jpg,ram,rm,ra,", "", "ads\r\nbanner", "1", "7", "me, myself", ""}),
         editor,
         {}},
        {"nine fields",
         Join({"1", "N", "Y", "jpg,ram,rm,ra,", "", "ads\r\nbanner", "1", "7", ""}),
         nineFields,
         {}},
        {"older scrambled password",
         Join({"0", "N", "N", "zip,", "", "", "0", "3", "bob", scrambledPw}),
         scrambled,
         {}},
        {"eight fields", Join({"0", "N", "N", "", "", "", "0", " 12 "}), eightOnly, {}},
        {"empty text", "", SiteSettings(), {1, 7, 8}},
        {"three fields", Join({"0", "N", "N"}), SiteSettings(), {7, 8}},
        {"damaged numbers", Join({"x", "Y", "N", "gif,", "", "", "", "3.5", "ann", ""}), damaged, {1, 7, 8}},
        {"initial path", Join({"0", "N", "N", "", "", "", "2", "50", "", ""}), initialPath, {}},
    };
    for (const Case &c : cases) {
        const SettingsRead read = ParseSettingsText(c.text);
        const SiteSettings &s = read.Settings;
        const SiteSettings &e = c.expected;
        EXPECT_EQ(s.OnlySelectedTypes, e.OnlySelectedTypes) << c.what;
        EXPECT_EQ(s.UseIncludeKeywords, e.UseIncludeKeywords) << c.what;
        EXPECT_EQ(s.UseExcludeKeywords, e.UseExcludeKeywords) << c.what;
        EXPECT_EQ(s.Types, e.Types) << c.what;
        EXPECT_EQ(s.IncludeKeywords, e.IncludeKeywords) << c.what;
        EXPECT_EQ(s.ExcludeKeywords, e.ExcludeKeywords) << c.what;
        EXPECT_EQ(s.InitialSiteOnly, e.InitialSiteOnly) << c.what;
        EXPECT_EQ(s.Depth, e.Depth) << c.what;
        EXPECT_EQ(s.UserName, e.UserName) << c.what;
        EXPECT_EQ(s.Password, e.Password) << c.what;
        EXPECT_EQ(read.DamagedFields, c.damaged) << c.what;
        EXPECT_EQ(read.ok(), c.damaged.isEmpty()) << c.what;
    }
}

// Whatever the editor builds reads back as it was built, and building what was read
// gives the same text (the password field is sealed anew each time, so it is compared
// opened).
TEST(SiteRecord, ParseSettingsTextRoundTrip) {
    SiteSettings s;
    s.OnlySelectedTypes = true;
    s.UseIncludeKeywords = true;
    s.Types = {"jpg", "gif", "mid", "midi"};
    s.IncludeKeywords = "one\r\ntwo";
    s.ExcludeKeywords = "three";
    s.Depth = 1;
    s.UserName = "Ann Smith";
    s.Password = "s3cret,þ pass";
    for (const SiteSettings &original : {s, SiteSettings()}) {
        const QString text = BuildSettingsText(original);
        const SettingsRead read = ParseSettingsText(text);
        ASSERT_TRUE(read.ok());
        EXPECT_EQ(read.Settings.Types, original.Types);
        EXPECT_EQ(read.Settings.IncludeKeywords, original.IncludeKeywords);
        EXPECT_EQ(read.Settings.Depth, original.Depth);
        EXPECT_EQ(read.Settings.UserName, original.UserName);
        EXPECT_EQ(read.Settings.Password, original.Password);
        const QString again = BuildSettingsText(read.Settings);
        for (int n = 1; n <= 9; ++n)
            EXPECT_EQ(SiteField(again, n), SiteField(text, n)) << n;
        EXPECT_EQ(ReadPassword(SiteField(again, 10)), original.Password);
    }
}
