#include "app/helprouter.h"

#include "app/appinfo.h"
#include "app/helpwindow.h"
#include "app/prompts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QTabWidget>
#include <QWidget>

#include <optional>

namespace {

std::function<bool()> &browserCheck() {
    static std::function<bool()> check;
    return check;
}

// A browser is there when the desktop names a handler for HTML files, or when the user
// named one in BROWSER. Without xdg-utils there is nobody to hand the manual to.
bool findSystemBrowser() {
    if (!qEnvironmentVariableIsEmpty("BROWSER"))
        return true;
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgOpen.isEmpty() || xdgMime.isEmpty())
        return false;
    QProcess query;
    query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("text/html")});
    if (!query.waitForFinished(3000)) {
        query.kill();
        query.waitForFinished(1000);
        return false;
    }
    return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0 &&
           !query.readAllStandardOutput().trimmed().isEmpty();
}

bool isHelpKey(QEvent *event) {
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    return key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier;
}

} // namespace

HelpRouter::HelpRouter(QWidget *window) : QObject(window), m_window(window) {
    setObjectName(QStringLiteral("HelpRouter1"));
    qApp->installEventFilter(this);
}

QString HelpRouter::manualFolder() {
    const QString appDir = QCoreApplication::applicationDirPath();
    const QString beside = appDir + QLatin1Char('/') + AppInfo::HelpFolder;
    const QString installed =
        QDir::cleanPath(appDir + QStringLiteral("/../share/linkharbor/") + AppInfo::HelpFolder);
    for (const QString &folder : {beside, installed})
        if (QFileInfo::exists(folder + QLatin1Char('/') + AppInfo::HelpContentsPage))
            return folder;
    return beside;
}

QString HelpRouter::pageFile(const QString &page) {
    const QString name = page.section(QLatin1Char('#'), 0, 0);
    return manualFolder() + QLatin1Char('/') + (name.isEmpty() ? AppInfo::HelpContentsPage : name);
}

QString HelpRouter::contextPage(const QWidget *widget) {
    for (; widget; widget = widget->parentWidget()) {
        QVariant page = widget->property("helpPage");
        // On a tab bar, the page is the one of the tab that is showing.
        if (const auto *tabs = qobject_cast<const QTabWidget *>(widget); tabs && tabs->currentWidget())
            page = tabs->currentWidget()->property("helpPage");
        if (page.isValid())
            return page.toString();
    }
    return QString();
}

bool HelpRouter::systemBrowserAvailable() {
    if (browserCheck())
        return browserCheck()();
    static const bool available = findSystemBrowser();
    return available;
}

void HelpRouter::setBrowserCheck(std::function<bool()> check) {
    browserCheck() = std::move(check);
}

void HelpRouter::open(const QString &page) {
    const QString file = pageFile(page);
    if (!QFileInfo::exists(file)) {
        Prompts::error(m_window, tr("The manual was not found at %1").arg(file));
        return;
    }
    QUrl url = QUrl::fromLocalFile(file);
    if (page.contains(QLatin1Char('#')))
        url.setFragment(page.section(QLatin1Char('#'), 1));
    if (systemBrowserAvailable() && QDesktopServices::openUrl(url))
        return;
    showInHelpWindow(url);
}

HelpWindow *HelpRouter::helpWindow() const {
    return m_helpWindow.data();
}

void HelpRouter::showInHelpWindow(const QUrl &url) {
    // While a dialog is open, the help window belongs to it, so the dialog's modality
    // does not block the manual that explains it.
    QWidget *owner = QApplication::activeModalWidget();
    if (!owner)
        owner = m_window;
    if (m_helpWindow && m_helpWindow->parentWidget() != owner) {
        m_helpWindow->close();
        m_helpWindow = nullptr;
    }
    if (!m_helpWindow) {
        m_helpWindow = new HelpWindow(QUrl::fromLocalFile(pageFile()), owner);
        m_helpWindow->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_helpWindow->showPage(url);
    m_helpWindow->show();
    m_helpWindow->raise();
    m_helpWindow->activateWindow();
}

bool HelpRouter::eventFilter(QObject *watched, QEvent *event) {
    if (!isHelpKey(event) || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto *widget = static_cast<QWidget *>(watched);
    // Only F1 in this window or the dialogs it owns; the help window has no F1 of its own.
    bool ours = false;
    for (const QWidget *w = widget; w && !ours; w = w->parentWidget()) {
        if (qobject_cast<const HelpWindow *>(w))
            break;
        ours = w == m_window;
    }
    if (!ours)
        return QObject::eventFilter(watched, event);
    event->accept();
    if (event->type() == QEvent::KeyPress) {
        QString page = contextPage(widget);
        // With the focus on no control in particular (the window itself, the toolbar),
        // the page of the showing tab.
        if (page.isEmpty() && widget->window() == m_window)
            if (const auto *tabs = m_window->findChild<QTabWidget *>())
                page = contextPage(tabs);
        open(page);
    }
    return true;
}
