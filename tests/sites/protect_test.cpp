/*
 * Tests ProtectSecret and UnprotectSecret, which seal secrets with a key file of 32 bytes in the
 * user data folder; the first seal creates that file. A secret sealed twice gives different
 * output. A value that was changed, cut, extended or sealed under another key does not open. The
 * key file is kept at mode 0600 in a folder at 0700, and a damaged key raises ProtectError.
 */
#include "sites/protect.h"
#include "sites/userdata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Only the permission bits are returned, so a comparison with 0600 ignores the file-type bits.
mode_t ModeOf(const QString &path) {
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

} // namespace

// Each test starts without a key, as on a first run.
class Protect : public ::testing::Test {
protected:
    void SetUp() override {
        // The key file and the folder are both removed, so no key from an earlier test or run is
        // reused.
        QFile::remove(ProtectKeyFilePath());
        QDir(UserDataFolder()).removeRecursively();
    }
    void TearDown() override { QDir(UserDataFolder()).removeRecursively(); }
};

TEST_F(Protect, RoundTripAndKeyFileCreatedPrivate) {
    ASSERT_FALSE(QFileInfo::exists(ProtectKeyFilePath()));
    // The secrets include an empty one, one with a NUL and high bytes, and a run of 4096 bytes;
    // each must come back exactly.
    const QByteArray secrets[] = {QByteArray("pw"), QByteArray(), QByteArray("\0\xFF\x80 x", 5),
                                  QByteArray(4096, 'z')};
    for (const QByteArray &plain : secrets) {
        const QByteArray sealed = ProtectSecret(plain);
        // Every array contains the empty array, so this check is skipped for the empty secret.
        if (!plain.isEmpty()) {
            EXPECT_FALSE(sealed.contains(plain));
        }
        const std::optional<QByteArray> back = UnprotectSecret(sealed);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, plain);
    }
    EXPECT_EQ(QFileInfo(ProtectKeyFilePath()).size(), 32);
    EXPECT_EQ(ModeOf(ProtectKeyFilePath()), 0600u);
    EXPECT_EQ(ModeOf(UserDataFolder()), 0700u);
    // Nothing but the key is left behind in the folder.
    EXPECT_EQ(QDir(UserDataFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{"protect.key"});
}

TEST_F(Protect, SameSecretSealsDifferentlyEachTime) {
    EXPECT_NE(ProtectSecret("same"), ProtectSecret("same"));
}

TEST_F(Protect, ChangedValueDoesNotOpen) {
    const QByteArray sealed = ProtectSecret("secret");
    for (qsizetype i = 0; i < sealed.size(); ++i) {
        QByteArray bad = sealed;
        // The low bit of each byte is flipped in turn, and every single change must stop the value
        // from opening.
        bad[i] = char(bad[i] ^ 0x01);
        EXPECT_FALSE(UnprotectSecret(bad).has_value()) << i;
    }
    EXPECT_FALSE(UnprotectSecret(sealed.left(sealed.size() - 1)).has_value());
    EXPECT_FALSE(UnprotectSecret(QByteArray()).has_value());
    EXPECT_FALSE(UnprotectSecret(sealed + "x").has_value());
}

// Another key file stands for another user (or a key from elsewhere): the value made
// under the old key no longer opens, and the new key works.
TEST_F(Protect, ValueFromAnotherKeyDoesNotOpen) {
    const QByteArray sealed = ProtectSecret("secret");
    ASSERT_TRUE(QFile::remove(ProtectKeyFilePath()));
    EXPECT_FALSE(UnprotectSecret(sealed).has_value());
    // The next seal creates a new key, and values sealed under it open.
    EXPECT_EQ(UnprotectSecret(ProtectSecret("again")).value_or("-"), "again");
}

TEST_F(Protect, KeyFileTooOpenIsRestricted) {
    ProtectSecret("x");
    // After the key is loosened to 0644, the next ProtectSecret restores 0600, and the key still
    // opens what it sealed.
    ASSERT_EQ(::chmod(QFile::encodeName(ProtectKeyFilePath()).constData(), 0644), 0);
    const QByteArray sealed = ProtectSecret("y");
    EXPECT_EQ(ModeOf(ProtectKeyFilePath()), 0600u);
    EXPECT_EQ(UnprotectSecret(sealed).value_or("-"), "y");
}

TEST_F(Protect, DamagedKeyFileIsAClearError) {
    ProtectSecret("x");
    QFile key(ProtectKeyFilePath());
    ASSERT_TRUE(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Five bytes, where the key file is checked to be 32.
    key.write("short");
    key.close();
    try {
        ProtectSecret("y");
        FAIL() << "no error for a damaged key file";
    } catch (const ProtectError &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(ProtectKeyFilePath())) << e.what();
    }
    // With a damaged key, opening returns no value rather than throwing.
    EXPECT_FALSE(UnprotectSecret(QByteArray(64, '\1')).has_value());
}
