/*
 * Builds the fixed-size About dialog: a title, version and author label, then a site link and a
 * mail link. The links are plain labels that carry a "linkTarget" property and use the dialog as
 * their event filter. On mouse release, eventFilter opens the target, sending the local help file
 * through the main window and anything else to the desktop's URL handler. The constructor centres
 * the dialog on the primary screen when one exists.
 */
#include "app/about.h"

#include "app/appinfo.h"
#include "app/mainform.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QLabel *centredLabel(const QString &text, const QString &objectName, const QString &style, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignCenter);
    // Plain text format keeps AppInfo strings from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(style);
    return label;
}

// A link label: bold, underlined, aqua, hand cursor; a click opens the target.
QLabel *linkLabel(const QString &text, const QUrl &target, const QString &objectName, QWidget *parent) {
    QLabel *label = centredLabel(
        text, objectName, QStringLiteral("color: #00ffff; font-weight: bold; text-decoration: underline;"),
        parent);
    label->setCursor(Qt::PointingHandCursor);
    label->setToolTip(target.toString());
    // eventFilter reads this property back. Because the filter is installed on the parent, the
    // parent must be the dialog whose eventFilter handles links, and every call here passes this.
    label->setProperty("linkTarget", target);
    label->installEventFilter(parent);
    return label;
}

} // namespace

TfrmAbout::TfrmAbout(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(tr("About"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(298, 168);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x80, 0x00, 0x00));
    setPalette(pal);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(2);
    layout->setContentsMargins(8, 8, 8, 8);
    QLabel *title = centredLabel(AppInfo::Title, QStringLiteral("lblTitle"),
                                 QStringLiteral("color: #ffff00; font-weight: bold; font-size: 16px;"), this);
    layout->addWidget(title);
    const QString white = QStringLiteral("color: #ffffff; font-weight: bold;");
    layout->addWidget(
        centredLabel(tr("Version %1").arg(AppInfo::Version), QStringLiteral("lblVersion"), white, this));
    layout->addWidget(centredLabel(AppInfo::Author, QStringLiteral("lblAuthor"), white, this));

    // eventFilter recognises this target by comparing it with a freshly built QUrl of the same
    // help file.
    layout->addWidget(linkLabel(AppInfo::SiteLinkText, QUrl::fromLocalFile(TfrmMain::helpFile()),
                                QStringLiteral("lblWebSite"), this));
    QLabel *mail = linkLabel(AppInfo::MailAddress, QUrl(QStringLiteral("mailto:") + AppInfo::MailAddress),
                             QStringLiteral("lblEmail"), this);
    // No address is configured: the label stays hidden rather than offering a dead link.
    mail->setVisible(!AppInfo::MailAddress.isEmpty());
    layout->addWidget(mail);
    layout->addStretch(1);

    auto *ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QStringLiteral("cmdOK"));
    ok->setDefault(true);
    ok->setAutoDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignHCenter);

    // primaryScreen can be null, and then the window system places the dialog. Example: an
    // available area of 1920x1040 at (0,0) has centre (959,519), the 298x168 rect has centre
    // (148,83), so the dialog moves to (811,436).
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
}

// Returning true consumes the release, so a click opens its link once. Events without a link
// target fall through to QDialog.
bool TfrmAbout::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        const QVariant target = watched->property("linkTarget");
        if (target.isValid()) {
            // The manual goes where F1 sends it (the browser or the help window).
            auto *window = qobject_cast<TfrmMain *>(parentWidget());
            // qobject_cast gives null when the parent is not the main form. The help file then
            // opens through QDesktopServices like any other link.
            if (window && target.toUrl() == QUrl::fromLocalFile(TfrmMain::helpFile()))
                window->openHelp(QString());
            else
                QDesktopServices::openUrl(target.toUrl());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
