#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class HelpWindow;
class QWidget;

// Opens the HTML manual: in the system's web browser when there is one, otherwise in
// the program's own help window. F1 opens the page about the control that has the
// focus: the nearest widget up from it with a "helpPage" property names the page
// ("options.html", "scanning.html#errorlog"); on the tab bar, the showing tab's page;
// without one, the contents page.
class HelpRouter : public QObject {
    Q_OBJECT
public:
    // window: the main window; F1 is handled for it and the dialogs it owns.
    explicit HelpRouter(QWidget *window);

    // The manual's folder: "help" beside the executable (a build, or the program's own
    // folder), else share/linkharbor/help of the install prefix the executable is in.
    static QString manualFolder();
    // A page of the manual as a file path, "#section" left out; the contents page for
    // an empty name.
    static QString pageFile(const QString &page = QString());

    // The page that F1 on this widget opens.
    static QString contextPage(const QWidget *widget);

    // Opens a page ("links.html", "options.html#proxy"); an empty name opens the contents.
    void open(const QString &page);

    // Whether a web browser can show the manual; the first answer is kept for the run.
    static bool systemBrowserAvailable();
    // Tests replace the check; an empty function restores it.
    static void setBrowserCheck(std::function<bool()> check);

    // The built-in help window while it is open, else null.
    HelpWindow *helpWindow() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showInHelpWindow(const QUrl &url);

    QWidget *m_window;
    QPointer<HelpWindow> m_helpWindow;
};
