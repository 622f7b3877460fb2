/*
 * Seals and opens small secrets with XChaCha20-Poly1305 under a key that DeriveKey builds afresh
 * on every call. DeriveKey reads the per-user key file, first making it through EnsureFolder and
 * CreateKeyFile when it is absent. It then hashes the fixed context text, a zero byte and the
 * machine id, keyed with the stored bytes. A sealed value is a version byte, a random nonce, then
 * ciphertext with its tag; the version byte is also authenticated, so changing it makes opening
 * fail. ProtectSecret lets ProtectError escape, while UnprotectSecret turns every failure into
 * nullopt.
 */
#include "sites/protect.h"

#include "sites/userdata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <sodium.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Fixed by libsodium for this construction: a 32-byte key, a 24-byte nonce and a 16-byte tag.
constexpr size_t KeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr size_t NonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t TagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// First byte of every sealed value; also bound into the authentication.
constexpr unsigned char FormatVersion = 1;
// Hashed ahead of the machine id when the sealing key is made; any change to this text changes
// every derived key, and values sealed before would no longer open.
constexpr char KeyContext[] = "Linkharbor protected secret v1";

using Key = std::array<unsigned char, KeySize>;

// Wipes the key bytes when it leaves scope.
struct KeyGuard {
    Key Bytes{};
    // sodium_memzero is meant to survive optimisation, where a plain memset just before
    // destruction may be dropped.
    ~KeyGuard() { sodium_memzero(Bytes.data(), Bytes.size()); }
};

void InitSodium() {
    // call_once runs sodium_init once per process even with several threads; when the lambda
    // throws, the flag is not marked done, so a later call tries again.
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0)
            throw ProtectError("the cryptography library could not be initialised");
    });
}

std::string ErrnoText(const char *What, const QString &Path) {
    // errno is read while the text is built, so this must be called before anything else can
    // change it.
    return std::string(What) + " \"" + Path.toStdString() + "\": " + std::strerror(errno);
}

// Closes a file descriptor when it leaves scope.
struct Fd {
    // -1 means there is nothing to close.
    int Value = -1;
    ~Fd() {
        if (Value >= 0)
            ::close(Value);
    }
};

// Tries the systemd id first, then the D-Bus copy, reading at most 256 bytes and trimming the
// newline. Qt's own id is used only when neither file gives a non-empty id.
QByteArray MachineId() {
    for (const char *path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray id = file.read(256).trimmed();
            if (!id.isEmpty())
                return id;
        }
    }
    return QSysInfo::machineUniqueId();
}

// Parents are made as usual; the data folder itself is made for its owner only.
void EnsureFolder(const QString &Folder) {
    const QFileInfo info(Folder);
    // A folder that already exists is used as it is, whatever its mode.
    if (info.isDir())
        return;
    // The result is not checked: a parent that could not be made shows up as mkdir below failing
    // with ENOENT.
    QDir().mkpath(info.absolutePath());
    // EEXIST is accepted, so another process making the folder at the same moment is not an error.
    if (::mkdir(QFile::encodeName(Folder).constData(), 0700) != 0 && errno != EEXIST)
        throw ProtectError(ErrnoText("cannot create the folder", Folder));
}

// Reads the stored key; false when the file does not exist.
bool ReadKeyFile(const QString &Path, Key &Out) {
    const QByteArray path = QFile::encodeName(Path);
    // O_NOFOLLOW makes the open fail on a symbolic link at the key's name instead of following it;
    // only ENOENT means no key yet, and every other error throws.
    Fd fd{::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    if (fd.Value < 0) {
        if (errno == ENOENT)
            return false;
        throw ProtectError(ErrnoText("cannot open the key file", Path));
    }
    struct stat st {};
    if (::fstat(fd.Value, &st) != 0)
        throw ProtectError(ErrnoText("cannot read the key file", Path));
    // Checked on the open descriptor, so the checks and the read below apply to the same file.
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        throw ProtectError("the key file \"" + Path.toStdString() +
                           "\" is not a regular file owned by this user");
    // Only exactly KeySize bytes are taken; a shorter or longer file is refused rather than hashed
    // into a different key.
    if (st.st_size != static_cast<off_t>(KeySize))
        throw ProtectError("the key file \"" + Path.toStdString() +
                           "\" is damaged (wrong size); remove it to start a new key (stored passwords must "
                           "then be typed again)");
    // Group and other bits are cleared in place before the key is read; a file whose mode cannot
    // be narrowed is refused.
    if ((st.st_mode & 077) != 0 && ::fchmod(fd.Value, 0600) != 0)
        throw ProtectError(ErrnoText("cannot restrict the key file", Path));
    size_t got = 0;
    // read may return fewer bytes than asked, so it loops. EINTR retries, and 0 (end of file
    // before KeySize bytes) throws like an error.
    while (got < KeySize) {
        const ssize_t n = ::read(fd.Value, Out.data() + got, KeySize - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw ProtectError(ErrnoText("cannot read the key file", Path));
        got += static_cast<size_t>(n);
    }
    return true;
}

// Creates the key file with fresh random bytes. The bytes go to a private temporary file
// first, which is then hard-linked to the final name: the key file appears complete or
// not at all, and when two processes race, the first link wins and both use its key.
void CreateKeyFile(const QString &Path) {
    const QByteArray target = QFile::encodeName(Path);
    // mkstemp rewrites the XXXXXX in temp itself, so temp must be a writable copy; afterwards it
    // names the file to link and unlink.
    QByteArray temp = target + ".XXXXXX";
    Fd fd{::mkstemp(temp.data())}; // O_EXCL, mode 0600
    if (fd.Value < 0)
        throw ProtectError(ErrnoText("cannot create the key file", Path));
    KeyGuard key;
    randombytes_buf(key.Bytes.data(), key.Bytes.size());
    size_t put = 0;
    // Each step below runs only while ok is still true, so the first failure skips the rest and
    // leaves its errno in place.
    bool ok = ::fchmod(fd.Value, 0600) == 0;
    while (ok && put < key.Bytes.size()) {
        const ssize_t n = ::write(fd.Value, key.Bytes.data() + put, key.Bytes.size() - put);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as a failure, so the loop cannot spin.
        ok = n > 0;
        put += ok ? static_cast<size_t>(n) : 0;
    }
    // The bytes reach the disk before the final name can point at them.
    ok = ok && ::fsync(fd.Value) == 0;
    // EEXIST means another process linked its key first: these bytes are dropped, and the caller
    // reads the file that won.
    ok = ok && (::link(temp.constData(), target.constData()) == 0 || errno == EEXIST);
    // Saved before unlink, which may change errno, so the message names the step that failed.
    const int error = errno;
    ::unlink(temp.constData());
    if (!ok) {
        errno = error;
        throw ProtectError(ErrnoText("cannot create the key file", Path));
    }
}

// The sealing key: a hash of the stored per-user key and this machine's id.
void DeriveKey(Key &Out) {
    InitSodium();
    const QString path = ProtectKeyFilePath();
    KeyGuard stored;
    // A missing file is created, then read again; that second read also takes a key linked by a
    // concurrent process that won the race.
    if (!ReadKeyFile(path, stored.Bytes)) {
        EnsureFolder(UserDataFolder());
        CreateKeyFile(path);
        if (!ReadKeyFile(path, stored.Bytes))
            throw ProtectError("the key file \"" + path.toStdString() + "\" vanished after it was created");
    }
    // The zero byte separates the context from the id; the stored key is the hash key, and the
    // output fills all KeySize bytes of Out.
    const QByteArray message = QByteArray(KeyContext) + '\0' + MachineId();
    crypto_generichash(Out.data(), Out.size(), reinterpret_cast<const unsigned char *>(message.constData()),
                       static_cast<unsigned long long>(message.size()), stored.Bytes.data(),
                       stored.Bytes.size());
}

} // namespace

QString ProtectKeyFilePath() {
    return UserDataFolder() + "/protect.key";
}

// Derives the key, and so reads the key file, on every call. Output is 1 + 24 + n + 16 bytes: an
// 8-byte password gives 49.
QByteArray ProtectSecret(const QByteArray &Plain) {
    KeyGuard key;
    DeriveKey(key.Bytes);
    QByteArray out(1 + NonceSize + Plain.size() + TagSize, '\0');
    auto *p = reinterpret_cast<unsigned char *>(out.data());
    p[0] = FormatVersion;
    // A new random nonce for each seal, so sealing the same text twice gives different bytes.
    randombytes_buf(p + 1, NonceSize);
    unsigned long long sealedSize = 0;
    // The version byte p[0] is passed as one byte of associated data, p + 1 is the nonce, and the
    // ciphertext with its tag is written after them.
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        p + 1 + NonceSize, &sealedSize, reinterpret_cast<const unsigned char *>(Plain.constData()),
        static_cast<unsigned long long>(Plain.size()), p, 1, nullptr, p + 1, key.Bytes.data());
    return out;
}

std::optional<QByteArray> UnprotectSecret(const QByteArray &ProtectedBytes) {
    // Fewer than 41 bytes (version, nonce and tag) cannot be a sealed value, even of an empty
    // secret.
    if (ProtectedBytes.size() < static_cast<qsizetype>(1 + NonceSize + TagSize))
        return std::nullopt;
    const auto *p = reinterpret_cast<const unsigned char *>(ProtectedBytes.constData());
    // A value of another format is refused before any key work.
    if (p[0] != FormatVersion)
        return std::nullopt;
    KeyGuard key;
    try {
        // A missing or unreadable key file gives nullopt, the same as a wrong value.
        DeriveKey(key.Bytes);
    } catch (const ProtectError &) {
        return std::nullopt;
    }
    // sealedSize is ciphertext plus tag: a 49-byte input gives 24 sealed bytes and an 8-byte plain
    // buffer.
    const size_t sealedSize = static_cast<size_t>(ProtectedBytes.size()) - 1 - NonceSize;
    QByteArray plain(static_cast<qsizetype>(sealedSize - TagSize), '\0');
    unsigned long long plainSize = 0;
    // A non-zero result means the tag did not verify: another key, or any changed byte in the
    // version, nonce, ciphertext or tag.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char *>(plain.data()),
                                                   &plainSize, nullptr, p + 1 + NonceSize, sealedSize, p, 1,
                                                   p + 1, key.Bytes.data()) != 0)
        return std::nullopt;
    // The length libsodium reports is kept as the result's size.
    plain.resize(static_cast<qsizetype>(plainSize));
    return plain;
}
