#pragma once

#include <QString>

#include <functional>

class QWidget;

// Every modal box and file dialog of the program goes through here, so that tests can
// read the texts and give the answers without a modal loop.
namespace Prompts {

enum class Kind {
    Error,         // a refusal: error icon, OK ("No site is selected")
    Information,   // a search miss: information icon, OK ("Not found")
    Question,      // Yes / No; the answer is true for Yes
    StandardError, // the application's standard error box for a failed command
    ChooseFolder,  // folder picker; the answer is the chosen path, empty when cancelled
    OpenFile,      // open-file dialog
    SaveFile,      // save-file dialog
    OpenFolder,    // shows a folder in the file manager
};

// The button of a question that Enter presses.
enum class DefaultButton { No, Yes };

struct Request {
    Kind kind;
    QString title; // caption of a dialog, or empty
    QString text;  // message text, or the start folder / file of a dialog
    QString filter;
    DefaultButton defaultButton = DefaultButton::No; // of a question
};

struct Answer {
    bool yes = false;
    QString path;
};

void error(QWidget *parent, const QString &text);
void information(QWidget *parent, const QString &text);
// No is the default answer unless the question says otherwise.
bool question(QWidget *parent, const QString &text, DefaultButton defaultButton = DefaultButton::No);
void standardError(QWidget *parent, const QString &text);
QString chooseFolder(QWidget *parent, const QString &title, const QString &startFolder);
QString openFileName(QWidget *parent, const QString &title, const QString &startFolder,
                     const QString &filter);
QString saveFileName(QWidget *parent, const QString &title, const QString &startFolder,
                     const QString &filter);
void openFolder(const QString &folder);

// Tests install a handler; while one is installed nothing modal is shown.
using Handler = std::function<Answer(const Request &)>;
void setHandler(Handler handler);

} // namespace Prompts
