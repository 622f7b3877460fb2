#include "sites/siterecord.h"

#include "sites/protect.h"

#include <QByteArray>
#include <QStringView>

#include <array>
#include <bit>
#include <cstdint>

namespace {

// Protected passwords are written as this mark followed by the sealed bytes in Base64.
// Files written earlier went through the Windows Latin-1 code page, so their scrambled
// passwords hold only characters of that code page; U+25C6 is not one of them, and
// Base64 holds neither the separator nor a comma.
constexpr QChar ProtectedMark{0x25C6};

// The scrambler's substitution table: v -> (53 v + 29) mod 96 is a permutation of
// 0..95 because 53 is prime to 96. Q is its inverse.
constexpr std::array<std::uint8_t, 96> MakeP() {
    std::array<std::uint8_t, 96> p{};
    for (int v = 0; v < 96; ++v)
        p[v] = static_cast<std::uint8_t>((53 * v + 29) % 96);
    return p;
}
constexpr std::array<std::uint8_t, 96> MakeQ(const std::array<std::uint8_t, 96> &P) {
    std::array<std::uint8_t, 96> q{};
    for (int v = 0; v < 96; ++v)
        q[P[v]] = static_cast<std::uint8_t>(v);
    return q;
}
constexpr std::array<std::uint8_t, 96> P = MakeP();
constexpr std::array<std::uint8_t, 96> Q = MakeQ(P);

// Both directions walk the text with the same state; Forward says which table applies
// and which value (the clear or the scrambled one) feeds the state.
void Transform(QString &Text, bool Forward) {
    const auto length = static_cast<std::uint32_t>(Text.size());
    std::uint32_t s = length;
    std::uint32_t c = length;
    for (QChar &ch : Text) {
        const char16_t x = ch.unicode();
        if (x >= 32 && x <= 127) {
            const unsigned v = x - 32;
            if (c % 4 != 0)
                s = std::rotl(s, 3);
            s &= ~std::uint32_t{0xE0};
            const unsigned k = s & 31;
            if (Forward) {
                const unsigned w = P[v] ^ k;
                ch = QChar(char16_t(w + 32));
                s += c + w;
            } else {
                ch = QChar(char16_t(Q[v ^ k] + 32));
                s += c + v;
            }
        }
        --c;
    }
}

// Field texts cannot hold the separator; a typed one would shift every later field
// (and lose the password), so it is left out.
QString WithoutSeparator(QString Text) {
    return Text.remove(SiteFieldSeparator);
}

// Keyword boxes store their lines separated by CR LF, whatever the editor gave.
QString WithCrLf(const QString &Text) {
    QString out;
    out.reserve(Text.size() + Text.count('\n'));
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text[i];
        if (c == '\r') {
            out += QStringLiteral("\r\n");
            if (i + 1 < Text.size() && Text[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out += QStringLiteral("\r\n");
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

QString SiteField(const QString &Settings, int N) {
    if (N < 1)
        return {};
    qsizetype start = 0;
    for (int i = 1; i < N; ++i) {
        const qsizetype sep = Settings.indexOf(SiteFieldSeparator, start);
        if (sep < 0)
            return {};
        start = sep + 1;
    }
    const qsizetype end = Settings.indexOf(SiteFieldSeparator, start);
    return Settings.mid(start, end < 0 ? -1 : end - start);
}

QString BuildSettingsText(const SiteSettings &Settings) {
    QString types;
    for (const QString &extensions : Settings.Types)
        types += extensions + ',';
    const QStringList fields{
        Settings.OnlySelectedTypes ? QStringLiteral("1") : QStringLiteral("0"),
        Settings.UseIncludeKeywords ? QStringLiteral("Y") : QStringLiteral("N"),
        Settings.UseExcludeKeywords ? QStringLiteral("Y") : QStringLiteral("N"),
        WithoutSeparator(types),
        WithoutSeparator(WithCrLf(Settings.IncludeKeywords)),
        WithoutSeparator(WithCrLf(Settings.ExcludeKeywords)),
        Settings.InitialSiteOnly ? QStringLiteral("1") : QStringLiteral("0"),
        QString::number(Settings.Depth),
        WithoutSeparator(Settings.UserName),
        StorePassword(Settings.Password),
    };
    return fields.join(SiteFieldSeparator);
}

SettingsRead ParseSettingsText(const QString &Text) {
    SettingsRead read;
    SiteSettings &s = read.Settings;
    const auto number = [&](int N, int &Value) {
        bool ok = false;
        const int n = SiteField(Text, N).trimmed().toInt(&ok, 10);
        if (ok)
            Value = n;
        else
            read.DamagedFields << N;
        return ok;
    };
    int include = 0;
    if (number(1, include))
        s.OnlySelectedTypes = include == 1;
    s.UseIncludeKeywords = SiteField(Text, 2) == QLatin1String("Y");
    s.UseExcludeKeywords = SiteField(Text, 3) == QLatin1String("Y");
    s.Types = SiteField(Text, 4).split(QLatin1Char(','), Qt::SkipEmptyParts);
    s.IncludeKeywords = SiteField(Text, 5);
    s.ExcludeKeywords = SiteField(Text, 6);
    int retrieve = 0;
    if (number(7, retrieve))
        s.InitialSiteOnly = retrieve == 1;
    number(8, s.Depth);
    s.UserName = SiteField(Text, 9);
    s.Password = ReadPassword(SiteField(Text, 10));
    return read;
}

QString StorePassword(const QString &Password) {
    if (Password.isEmpty())
        return {};
    const QByteArray sealed = ProtectSecret(Password.toUtf8());
    return ProtectedMark + QString::fromLatin1(sealed.toBase64());
}

QString ReadPassword(const QString &Field) {
    if (Field.isEmpty())
        return {};
    if (Field.front() == ProtectedMark) {
        const auto decoded =
            QByteArray::fromBase64Encoding(Field.mid(1).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return {};
        const std::optional<QByteArray> plain = UnprotectSecret(*decoded);
        return plain ? QString::fromUtf8(*plain) : QString();
    }
    QString text = Field;
    Unscramble(text);
    return text;
}

void Scramble(QString &Text) {
    Transform(Text, true);
}

void Unscramble(QString &Text) {
    Transform(Text, false);
}
