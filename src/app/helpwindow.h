#pragma once

#include <QMainWindow>
#include <QUrl>

class QTextBrowser;

// The manual inside the program, for machines without a web browser: a text browser
// with back, forward and contents, following the manual's own links. Links that leave
// the manual go to the desktop's handler.
class HelpWindow : public QMainWindow {
    Q_OBJECT
public:
    // contents: the manual's contents page, for the Contents button.
    HelpWindow(const QUrl &contents, QWidget *parent);

    // Shows a page of the manual (a file URL, with an optional #section).
    void showPage(const QUrl &page);
    QUrl currentPage() const;
    QTextBrowser *browser() const { return m_browser; }

private:
    void followLink(const QUrl &link);

    QTextBrowser *m_browser;
    QUrl m_contents;
};
