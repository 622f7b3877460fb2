#include "app/optionsstore.h"

#include "app/mainform.h"
#include "net/useragent.h"
#include "sites/programoptions.h"
#include "sites/protect.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>

namespace {

const QString WindowKey = QStringLiteral("frmMain");

// The kind tag of a stored yes/no value (4, little-endian) and "is the main window".
const QByteArray MainFormValue("\x04\x00\x00\x00\x01", 5);

std::optional<int> readInt(const QSettings &settings, const QString &key) {
    const QVariant value = settings.value(key);
    if (!value.isValid() || value.typeId() == QMetaType::QByteArray)
        return std::nullopt;
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok ? std::optional<int>(number) : std::nullopt;
}

std::optional<QString> readText(const QSettings &settings, const QString &key) {
    const QVariant value = settings.value(key);
    if (!value.isValid() || value.typeId() == QMetaType::QByteArray || !value.canConvert<QString>())
        return std::nullopt;
    return value.toString();
}

// A stored text is given to an edit only when the edit could have held it.
void restoreEdit(const QSettings &settings, const QString &key, QLineEdit *edit,
                 const QString &pattern = {}) {
    const std::optional<QString> text = readText(settings, key);
    if (!text)
        return;
    if (!pattern.isEmpty() &&
        !QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(*text).hasMatch())
        return;
    edit->setText(*text);
}

// A text kept sealed (ProtectSecret); when it cannot be sealed it is not kept at all.
void writeSealed(QSettings &settings, const QString &key, const QString &text) {
    if (text.isEmpty()) {
        settings.setValue(key, QByteArray());
        return;
    }
    try {
        settings.setValue(key, ProtectSecret(text.toUtf8()));
    } catch (const ProtectError &) {
        settings.remove(key);
    }
}

// A text written by writeSealed; nullopt when it is missing or does not open (sealed by
// another user or on another machine, or changed).
std::optional<QString> readSealed(const QSettings &settings, const QString &key) {
    const QVariant value = settings.value(key);
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    const QByteArray sealed = value.toByteArray();
    if (sealed.isEmpty())
        return QString();
    const std::optional<QByteArray> plain = UnprotectSecret(sealed);
    return plain ? std::optional<QString>(QString::fromUtf8(*plain)) : std::nullopt;
}

QSize screenSize() {
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize(1024, 768);
}

// Keeps the right and bottom edges within the screen.
void keepOnScreen(QRect &bounds, const QSize &screen) {
    if (bounds.x() + bounds.width() > screen.width())
        bounds.moveLeft(screen.width() - bounds.width());
    if (bounds.y() + bounds.height() > screen.height())
        bounds.moveTop(screen.height() - bounds.height());
}

} // namespace

QString screenResText(const QSize &screen) {
    return QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height());
}

QRect restoredBounds(const QRect &designed, const StoredGeometry &stored, const QSize &screen) {
    QRect bounds = designed;
    const bool anyStored = stored.Left || stored.Top || stored.Width || stored.Height;
    if (anyStored) {
        if (stored.Left)
            bounds.moveLeft(*stored.Left);
        if (stored.Top)
            bounds.moveTop(*stored.Top);
        // A size of nothing cannot be a window's size; such values are skipped.
        if (stored.Width && *stored.Width > 0)
            bounds.setWidth(*stored.Width);
        if (stored.Height && *stored.Height > 0)
            bounds.setHeight(*stored.Height);
        if (stored.ScreenRes != screenResText(screen)) {
            keepOnScreen(bounds, screen);
        } else {
            if (bounds.x() > screen.width() - 20)
                bounds.moveLeft(screen.width() - 20);
            if (bounds.y() > screen.height() - 20)
                bounds.moveTop(screen.height() - 20);
        }
    } else {
        keepOnScreen(bounds, screen);
    }
    if (bounds.x() < 0)
        bounds.moveLeft(0);
    if (bounds.y() < 0)
        bounds.moveTop(0);
    return bounds;
}

QRect onVisibleScreen(const QRect &bounds, const QList<QRect> &screenAreas, const QRect &primaryArea) {
    const QRect titleStrip(bounds.x(), bounds.y(), bounds.width(), 20);
    for (const QRect &area : screenAreas) {
        const QRect shown = titleStrip & area;
        if (shown.width() < 20 || shown.height() < 20)
            continue;
        QRect fitted = bounds;
        if (fitted.width() > area.width())
            fitted.setRect(area.x(), fitted.y(), area.width(), fitted.height());
        if (fitted.height() > area.height())
            fitted.setRect(fitted.x(), area.y(), fitted.width(), area.height());
        return fitted;
    }
    QRect centred(QPoint(), bounds.size().boundedTo(primaryArea.size()));
    centred.moveCenter(primaryArea.center());
    return centred;
}

std::unique_ptr<QSettings> OptionsStore::openSettings() {
    return std::make_unique<QSettings>(QStringLiteral("KV"), QStringLiteral("Linkharbor"));
}

void OptionsStore::save(const TfrmMain &w, QSettings &s) {
    // The options the command-line tool shares are kept through their typed form.
    WriteProgramOptions(s, w.programOptions());
    s.beginGroup(WindowKey);
    s.setValue(QStringLiteral("chkGetSize/Checked"),
               w.m_chkGetSize->isChecked() ? QStringLiteral("True") : QStringLiteral("False"));
    s.setValue(QStringLiteral("cmbAgent/ItemIndex"), w.m_cmbAgent->currentIndex());
    s.setValue(QStringLiteral("txtAgent/Text"), w.m_txtAgent->text());
    s.setValue(QStringLiteral("spinParallel/Value"), w.m_spinParallel->value());
    s.setValue(QStringLiteral("chkDownloadAgain/Checked"),
               w.m_chkDownloadAgain->isChecked() ? QStringLiteral("True") : QStringLiteral("False"));

    // The password is kept only in protected form; when it cannot be protected it is
    // not kept at all, and never in the clear.
    const QString password = w.m_txtPassword->text();
    const QString passwordKey = QStringLiteral("txtPassword/Text");
    if (password.isEmpty()) {
        s.setValue(passwordKey, QByteArray());
    } else {
        try {
            s.setValue(passwordKey, ProtectSecret(password.toUtf8()));
        } catch (const ProtectError &) {
            s.remove(passwordKey);
        }
    }

    s.setValue(QStringLiteral("txtProxyPort/Text"), w.m_txtProxyPort->text());
    s.setValue(QStringLiteral("txtUserName/Text"), w.m_txtUserName->text());
    s.setValue(QStringLiteral("grpProxy/ItemIndex"), std::max(0, w.m_grpProxy->checkedId()));
    s.setValue(QStringLiteral("txtOutputFolder/Path"), w.m_txtOutputFolder->text());
    s.setValue(QStringLiteral("txtProxyIP/Text"), w.m_txtProxyIP->text());
    // The Download List's folder and lines wait for the next run. A line may hold a user
    // name and password (http://name:secret@host/...), so the lines are kept sealed as the
    // password is, never in the clear.
    s.setValue(QStringLiteral("txtListFolder/Path"), w.m_txtListFolder->text());
    writeSealed(s, QStringLiteral("memoDownloadList/Text"), w.m_memoDownloadList->toPlainText());

    QRect normal = w.normalGeometry();
    if (normal.isEmpty())
        normal = w.geometry();
    s.setValue(QStringLiteral("Left"), normal.x());
    s.setValue(QStringLiteral("Top"), normal.y());
    s.setValue(QStringLiteral("Width"), normal.width());
    s.setValue(QStringLiteral("Height"), normal.height());
    s.setValue(QStringLiteral("MainForm"), MainFormValue);
    const Qt::WindowStates state = w.windowState();
    s.setValue(QStringLiteral("State"), state & Qt::WindowMinimized   ? 1
                                        : state & Qt::WindowMaximized ? 2
                                                                      : 0);
    s.setValue(QStringLiteral("ScreenRes"), screenResText(screenSize()));
    s.endGroup();
    s.sync();
}

void OptionsStore::restore(TfrmMain &w, QSettings &s) {
    const ProgramOptions program = ReadProgramOptions(s);
    w.m_spinTimeout->setValue(program.TimeOut);
    w.m_spinQueueLimit->setValue(program.MaxQueueSize);
    s.beginGroup(WindowKey);
    if (const std::optional<QString> checked = readText(s, QStringLiteral("chkGetSize/Checked"))) {
        if (checked->compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            w.m_chkGetSize->setChecked(true);
        else if (checked->compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            w.m_chkGetSize->setChecked(false);
    }
    // A new installation introduces itself as a current browser; one that ran before this
    // option existed keeps the agent it always sent.
    if (const std::optional<int> agent = readInt(s, QStringLiteral("cmbAgent/ItemIndex")))
        w.m_cmbAgent->setCurrentIndex(*agent >= 0 && *agent < w.m_cmbAgent->count() ? *agent : 0);
    else if (s.contains(QStringLiteral("spinTimeout/Value")))
        w.m_cmbAgent->setCurrentIndex(static_cast<int>(AgentChoice::Classic));
    if (const std::optional<QString> agentText = readText(s, QStringLiteral("txtAgent/Text")))
        w.m_txtAgent->setText(*agentText);
    if (const std::optional<int> parallel = readInt(s, QStringLiteral("spinParallel/Value")))
        w.m_spinParallel->setValue(*parallel); // the spin box keeps it within 1 to 6
    if (const std::optional<QString> again = readText(s, QStringLiteral("chkDownloadAgain/Checked")))
        w.m_chkDownloadAgain->setChecked(again->compare(QLatin1String("True"), Qt::CaseInsensitive) == 0);

    // Protected bytes are opened; a plain text from earlier runs is shown as it is and
    // replaced by the protected form at the next save.
    const QVariant password = s.value(QStringLiteral("txtPassword/Text"));
    if (password.typeId() == QMetaType::QByteArray) {
        const QByteArray sealed = password.toByteArray();
        const std::optional<QByteArray> plain =
            sealed.isEmpty() ? std::optional<QByteArray>(QByteArray()) : UnprotectSecret(sealed);
        w.m_txtPassword->setText(plain ? QString::fromUtf8(*plain) : QString());
    } else if (password.isValid() && password.canConvert<QString>()) {
        w.m_txtPassword->setText(password.toString());
    }

    restoreEdit(s, QStringLiteral("txtProxyPort/Text"), w.m_txtProxyPort, QStringLiteral("[0-9]{0,5}"));
    restoreEdit(s, QStringLiteral("txtUserName/Text"), w.m_txtUserName);
    if (const std::optional<int> index = readInt(s, QStringLiteral("grpProxy/ItemIndex"))) {
        if (QAbstractButton *button = w.m_grpProxy->button(*index))
            button->setChecked(true);
    }
    restoreEdit(s, QStringLiteral("txtOutputFolder/Path"), w.m_txtOutputFolder);
    restoreEdit(s, QStringLiteral("txtProxyIP/Text"), w.m_txtProxyIP, QStringLiteral("[0-9.]{0,15}"));
    restoreEdit(s, QStringLiteral("txtListFolder/Path"), w.m_txtListFolder);
    if (const std::optional<QString> list = readSealed(s, QStringLiteral("memoDownloadList/Text")))
        w.m_memoDownloadList->setPlainText(*list);

    StoredGeometry stored;
    stored.Left = readInt(s, QStringLiteral("Left"));
    stored.Top = readInt(s, QStringLiteral("Top"));
    stored.Width = readInt(s, QStringLiteral("Width"));
    stored.Height = readInt(s, QStringLiteral("Height"));
    stored.ScreenRes = readText(s, QStringLiteral("ScreenRes")).value_or(QString());
    QList<QRect> areas;
    for (const QScreen *screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    const QScreen *primary = QGuiApplication::primaryScreen();
    const QRect bounds = restoredBounds(w.geometry(), stored, screenSize());
    w.setGeometry(primary ? onVisibleScreen(bounds, areas, primary->availableGeometry()) : bounds);

    const std::optional<int> state = readInt(s, QStringLiteral("State"));
    if (state == 1)
        w.setWindowState(w.windowState() | Qt::WindowMinimized);
    else if (state == 2)
        w.setWindowState(w.windowState() | Qt::WindowMaximized);
    s.endGroup();
}
