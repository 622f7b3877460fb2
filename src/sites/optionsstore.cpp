#include "sites/optionsstore.h"

#include "sites/protect.h"

#include <QSettings>

#include <algorithm>

namespace {

const QString Group = QStringLiteral("frmMain");

// The kind tag of a stored yes/no value (4, little-endian) and "is the main window".
const QByteArray MainFormValue("\x04\x00\x00\x00\x01", 5);

QString key(const char *Name) {
    return Group + QLatin1Char('/') + QLatin1String(Name);
}

std::unique_ptr<QSettings> userSettings() {
    return std::make_unique<QSettings>(QStringLiteral("KV"), QStringLiteral("Linkharbor"));
}

// Bytes are what a damaged or foreign value reads as; they are no number or text of ours.
std::optional<int> readInt(const QSettings &Settings, const QString &Key) {
    const QVariant value = Settings.value(Key);
    if (!value.isValid() || value.typeId() == QMetaType::QByteArray)
        return std::nullopt;
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok ? std::optional<int>(number) : std::nullopt;
}

int readNumber(const QSettings &Settings, const QString &Key, int Min, int Max, int Default) {
    const std::optional<int> number = readInt(Settings, Key);
    return number && *number >= Min && *number <= Max ? *number : Default;
}

std::optional<QString> readText(const QSettings &Settings, const QString &Key) {
    const QVariant value = Settings.value(Key);
    if (!value.isValid() || value.typeId() == QMetaType::QByteArray || !value.canConvert<QString>())
        return std::nullopt;
    return value.toString();
}

// "True"/"False" in any case; anything else keeps Default.
bool readYesNo(const QSettings &Settings, const QString &Key, bool Default) {
    const std::optional<QString> text = readText(Settings, Key);
    if (text && text->compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (text && text->compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    return Default;
}

QString yesNo(bool Value) {
    return Value ? QStringLiteral("True") : QStringLiteral("False");
}

// A text the Options tab's field would not have taken reads as missing.
std::optional<QString> readMatching(const QSettings &Settings, const QString &Key, bool (*Fits)(QChar),
                                    int MaxLength) {
    std::optional<QString> text = readText(Settings, Key);
    if (!text || text->size() > MaxLength || !std::all_of(text->begin(), text->end(), Fits))
        return std::nullopt;
    return text;
}

bool isDigit(QChar C) {
    return C >= QLatin1Char('0') && C <= QLatin1Char('9');
}
bool isDigitOrDot(QChar C) {
    return isDigit(C) || C == QLatin1Char('.');
}


// A text kept sealed (ProtectSecret); when it cannot be sealed it is not kept at all.
void writeSealed(QSettings &Settings, const QString &Key, const QString &Text) {
    if (Text.isEmpty()) {
        Settings.setValue(Key, QByteArray());
        return;
    }
    try {
        Settings.setValue(Key, ProtectSecret(Text.toUtf8()));
    } catch (const ProtectError &) {
        Settings.remove(Key);
    }
}

// A text written by writeSealed; empty when it is missing or does not open.
QString readSealed(const QSettings &Settings, const QString &Key) {
    const QVariant value = Settings.value(Key);
    if (value.typeId() != QMetaType::QByteArray || value.toByteArray().isEmpty())
        return {};
    return QString::fromUtf8(UnprotectSecret(value.toByteArray()).value_or(QByteArray()));
}

} // namespace

namespace OptionsStore {

UserOptions Read(const QSettings &s) {
    const UserOptions defaults;
    UserOptions o;
    o.TimeOut = readNumber(s, key("spinTimeout/Value"), 0, 999, defaults.TimeOut);
    o.MaxQueueSize = readNumber(s, key("spinQueueLimit/Value"), MinQueueLimit, MaxQueueLimit, defaults.MaxQueueSize);
    o.GetSizes = readYesNo(s, key("chkGetSize/Checked"), defaults.GetSizes);
    // A new installation introduces itself as a current browser; one that ran before the
    // choice existed keeps the agent it always sent.
    if (const std::optional<int> agent = readInt(s, key("cmbAgent/ItemIndex")))
        o.Agent = *agent >= 0 && *agent <= static_cast<int>(AgentChoice::Custom) ? static_cast<AgentChoice>(*agent)
                                                                                 : AgentChoice::Browser;
    else if (s.contains(key("spinTimeout/Value")))
        o.Agent = AgentChoice::Classic;
    o.CustomAgent = readText(s, key("txtAgent/Text")).value_or(QString());
    o.ParallelDownloads = std::clamp(readInt(s, key("spinParallel/Value")).value_or(defaults.ParallelDownloads), 1, 6);
    o.DownloadAgain = readYesNo(s, key("chkDownloadAgain/Checked"), defaults.DownloadAgain);
    o.DefaultFolder = readText(s, key("txtOutputFolder/Path")).value_or(defaults.DefaultFolder);

    const std::optional<int> proxyChoice = readInt(s, key("grpProxy/ItemIndex"));
    if (proxyChoice && *proxyChoice >= PROXY_DIRECT && *proxyChoice <= PROXY_DEFAULT)
        o.Proxy.Type = static_cast<TProxyType>(*proxyChoice);
    o.Proxy.Address = readMatching(s, key("txtProxyIP/Text"), isDigitOrDot, 15).value_or(QString());
    o.Proxy.Port = ProxyPortNumber(readMatching(s, key("txtProxyPort/Text"), isDigit, 5).value_or(QString()));
    o.Proxy.User = readText(s, key("txtUserName/Text")).value_or(QString());
    // Protected bytes are opened; a plain text from earlier runs is taken as it is and
    // replaced by the protected form at the next save.
    const QVariant password = s.value(key("txtPassword/Text"));
    if (password.typeId() == QMetaType::QByteArray) {
        const QByteArray sealed = password.toByteArray();
        if (!sealed.isEmpty())
            o.Proxy.Password = QString::fromUtf8(UnprotectSecret(sealed).value_or(QByteArray()));
    } else if (password.isValid() && password.canConvert<QString>()) {
        o.Proxy.Password = password.toString();
    }
    return o;
}

void Write(QSettings &s, const UserOptions &o) {
    s.setValue(key("spinTimeout/Value"), o.TimeOut);
    s.setValue(key("spinQueueLimit/Value"), o.MaxQueueSize);
    s.setValue(key("chkGetSize/Checked"), yesNo(o.GetSizes));
    s.setValue(key("cmbAgent/ItemIndex"), static_cast<int>(o.Agent));
    s.setValue(key("txtAgent/Text"), o.CustomAgent);
    s.setValue(key("spinParallel/Value"), o.ParallelDownloads);
    s.setValue(key("chkDownloadAgain/Checked"), yesNo(o.DownloadAgain));
    s.setValue(key("txtOutputFolder/Path"), o.DefaultFolder);
    s.setValue(key("grpProxy/ItemIndex"), static_cast<int>(o.Proxy.Type));
    s.setValue(key("txtProxyIP/Text"), o.Proxy.Address);
    s.setValue(key("txtProxyPort/Text"), ProxyPortText(o.Proxy));
    s.setValue(key("txtUserName/Text"), o.Proxy.User);
    writeSealed(s, key("txtPassword/Text"), o.Proxy.Password);
    s.sync();
}

UserOptions Load() {
    return Read(*userSettings());
}

void Save(const UserOptions &Options) {
    Write(*userSettings(), Options);
}

DownloadListState LoadDownloadList() {
    const std::unique_ptr<QSettings> s = userSettings();
    return {readText(*s, key("txtListFolder/Path")).value_or(QString()), readSealed(*s, key("memoDownloadList/Text"))};
}

void SaveDownloadList(const DownloadListState &State) {
    const std::unique_ptr<QSettings> s = userSettings();
    s->setValue(key("txtListFolder/Path"), State.Folder);
    writeSealed(*s, key("memoDownloadList/Text"), State.Lines);
    s->sync();
}

WindowPlace LoadWindowPlace() {
    const std::unique_ptr<QSettings> s = userSettings();
    WindowPlace place;
    place.Left = readInt(*s, key("Left"));
    place.Top = readInt(*s, key("Top"));
    place.Width = readInt(*s, key("Width"));
    place.Height = readInt(*s, key("Height"));
    place.ScreenRes = readText(*s, key("ScreenRes")).value_or(QString());
    place.State = readNumber(*s, key("State"), 0, 2, 0);
    return place;
}

void SaveWindowPlace(const WindowPlace &Place) {
    const std::unique_ptr<QSettings> s = userSettings();
    for (const auto &[name, value] : {std::pair{"Left", Place.Left}, std::pair{"Top", Place.Top},
                                      std::pair{"Width", Place.Width}, std::pair{"Height", Place.Height}})
        if (value)
            s->setValue(key(name), *value);
    s->setValue(key("MainForm"), MainFormValue);
    s->setValue(key("State"), Place.State);
    s->setValue(key("ScreenRes"), Place.ScreenRes);
    s->sync();
}

std::vector<int> LoadLinkColumnWidths() {
    const std::unique_ptr<QSettings> s = userSettings();
    const QString name = key("lstLinks/ColumnWidths");
    // Kept as "0,140,0,0"; a hand-edited file may hold the same unquoted, which reads as a list.
    QStringList items;
    if (s->value(name).typeId() == QMetaType::QStringList)
        items = s->value(name).toStringList();
    else if (const std::optional<QString> text = readText(*s, name))
        items = text->split(QLatin1Char(','));
    std::vector<int> widths;
    // A handful of columns: anything longer is not ours.
    if (items.size() > 16)
        return widths;
    for (const QString &item : items) {
        bool ok = false;
        const int width = item.trimmed().toInt(&ok);
        widths.push_back(ok && width >= 0 && width <= MaxColumnWidth ? width : 0);
    }
    return widths;
}

void SaveLinkColumnWidths(const std::vector<int> &Widths) {
    QStringList items;
    for (int width : Widths)
        items << QString::number(std::clamp(width, 0, MaxColumnWidth));
    const std::unique_ptr<QSettings> s = userSettings();
    s->setValue(key("lstLinks/ColumnWidths"), items.join(QLatin1Char(',')));
    s->sync();
}

} // namespace OptionsStore
