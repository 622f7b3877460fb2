/*
 * Shows manual pages in a QTextBrowser inside its own window, with a toolbar for back, forward,
 * contents and close. Every clicked link passes through followLink, which keeps manual pages here
 * and hands other targets to the desktop. showPage is the single way a page is loaded: it scrolls
 * when only the section changes and loads the file otherwise. The toolbar actions are built from a
 * table, then found again by object name so they can be wired to the browser's history.
 */
#include "app/helpwindow.h"

#include <QAction>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QTextBrowser>
#include <QToolBar>

HelpWindow::HelpWindow(const QUrl &contents, QWidget *parent)
    : QMainWindow(parent, Qt::Window), m_browser(new QTextBrowser(this)), m_contents(contents) {
    setObjectName(QStringLiteral("frmHelp"));
    setWindowTitle(tr("Linkharbor manual"));
    m_browser->setObjectName(QStringLiteral("HelpBrowser"));
    // Links are followed here, so that a page outside the manual never replaces it.
    m_browser->setOpenLinks(false);
    connect(m_browser, &QTextBrowser::anchorClicked, this, &HelpWindow::followLink);
    // The title follows each loaded page's HTML title, falling back to the fixed caption for pages
    // without one.
    connect(m_browser, &QTextBrowser::sourceChanged, this, [this] {
        const QString title = m_browser->documentTitle();
        setWindowTitle(title.isEmpty() ? tr("Linkharbor manual") : title);
    });
    setCentralWidget(m_browser);

    auto *bar = addToolBar(tr("Navigation"));
    bar->setObjectName(QStringLiteral("HelpToolBar"));
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const struct {
        const char *name;
        const char *caption;
        const char *themeIcon;
        QStyle::StandardPixmap styleIcon;
        QKeySequence key;
    } commands[] = {
        {"actHelpBack", QT_TR_NOOP("&Back"), "go-previous", QStyle::SP_ArrowBack, QKeySequence::Back},
        {"actHelpForward", QT_TR_NOOP("&Forward"), "go-next", QStyle::SP_ArrowForward, QKeySequence::Forward},
        {"actHelpHome", QT_TR_NOOP("&Contents"), "go-home", QStyle::SP_DirHomeIcon,
         QKeySequence(Qt::ALT | Qt::Key_Home)},
        {"actHelpClose", QT_TR_NOOP("C&lose"), "window-close", QStyle::SP_DialogCloseButton,
         QKeySequence::Close},
    };
    // The captions are only marked with QT_TR_NOOP in the table, so tr here translates them; a
    // missing theme icon falls back to the style's standard one.
    for (const auto &c : commands) {
        const QIcon icon =
            QIcon::fromTheme(QString::fromLatin1(c.themeIcon), style()->standardIcon(c.styleIcon));
        QAction *act = bar->addAction(icon, tr(c.caption));
        act->setObjectName(QString::fromLatin1(c.name));
        act->setShortcut(c.key);
    }
    // These lookups depend on the object names set in the loop above.
    QAction *back = findChild<QAction *>(QStringLiteral("actHelpBack"));
    QAction *forward = findChild<QAction *>(QStringLiteral("actHelpForward"));
    connect(back, &QAction::triggered, m_browser, &QTextBrowser::backward);
    connect(forward, &QAction::triggered, m_browser, &QTextBrowser::forward);
    connect(m_browser, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
    // The browser signals history availability only when it changes, so both buttons start
    // disabled until the first navigation.
    back->setEnabled(false);
    forward->setEnabled(false);
    connect(findChild<QAction *>(QStringLiteral("actHelpHome")), &QAction::triggered, this,
            [this] { showPage(m_contents); });
    connect(findChild<QAction *>(QStringLiteral("actHelpClose")), &QAction::triggered, this, &QWidget::close);

    // Half the screen's width and most of its height: room for the manual's text column.
    QSize size(760, 640);
    // Example: an available area of 1920x1040 bounds 760x640 by 1728x936 (no change), expands it
    // to 960x780, and keeps that within 1920x1040.
    if (QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
        const QSize area = screen->availableGeometry().size();
        size = size.boundedTo(area * 9 / 10)
                   .expandedTo(QSize(area.width() / 2, area.height() * 3 / 4))
                   .boundedTo(area);
    }
    resize(size);
}

void HelpWindow::showPage(const QUrl &page) {
    // Same file with a #section: only scroll, without reloading the document.
    if (m_browser->source().adjusted(QUrl::RemoveFragment) == page.adjusted(QUrl::RemoveFragment) &&
        page.hasFragment()) {
        m_browser->scrollToAnchor(page.fragment());
        return;
    }
    m_browser->setSource(page, QTextDocument::HtmlResource);
}

QUrl HelpWindow::currentPage() const {
    return m_browser->source();
}

void HelpWindow::followLink(const QUrl &link) {
    // Relative links in a page are resolved against that page's own URL.
    const QUrl target = m_browser->source().resolved(link);
    if (target.isLocalFile() || target.scheme().isEmpty()) {
        // An .html file, or an anchor on the current page, stays in this window; other local files
        // and any remote URL go to the desktop.
        if (target.fileName().endsWith(QLatin1String(".html"), Qt::CaseInsensitive) ||
            target.path() == m_browser->source().path()) {
            showPage(target);
            return;
        }
    }
    QDesktopServices::openUrl(target);
}
