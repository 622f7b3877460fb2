#include "app/prompts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>

namespace Prompts {
namespace {

Handler &handler() {
    static Handler h;
    return h;
}

QString appTitle() {
    return QApplication::applicationDisplayName();
}

} // namespace

void setHandler(Handler h) {
    handler() = std::move(h);
}

void error(QWidget *parent, const QString &text) {
    if (handler()) {
        handler()({Kind::Error, {}, text, {}});
        return;
    }
    QMessageBox::critical(parent, appTitle(), text, QMessageBox::Ok);
}

void information(QWidget *parent, const QString &text) {
    if (handler()) {
        handler()({Kind::Information, {}, text, {}});
        return;
    }
    QMessageBox::information(parent, appTitle(), text, QMessageBox::Ok);
}

bool question(QWidget *parent, const QString &text, DefaultButton defaultButton) {
    if (handler())
        return handler()({Kind::Question, {}, text, {}, defaultButton}).yes;
    return QMessageBox::question(parent, appTitle(), text, QMessageBox::Yes | QMessageBox::No,
                                 defaultButton == DefaultButton::Yes ? QMessageBox::Yes : QMessageBox::No) ==
           QMessageBox::Yes;
}

void standardError(QWidget *parent, const QString &text) {
    if (handler()) {
        handler()({Kind::StandardError, {}, text, {}});
        return;
    }
    QMessageBox::critical(parent, appTitle(), text, QMessageBox::Ok);
}

QString chooseFolder(QWidget *parent, const QString &title, const QString &startFolder) {
    if (handler())
        return handler()({Kind::ChooseFolder, title, startFolder, {}}).path;
    return QFileDialog::getExistingDirectory(parent, title, startFolder, QFileDialog::ShowDirsOnly);
}

QString openFileName(QWidget *parent, const QString &title, const QString &startFolder,
                     const QString &filter) {
    if (handler())
        return handler()({Kind::OpenFile, title, startFolder, filter}).path;
    return QFileDialog::getOpenFileName(parent, title, startFolder, filter);
}

QString saveFileName(QWidget *parent, const QString &title, const QString &startFolder,
                     const QString &filter) {
    if (handler())
        return handler()({Kind::SaveFile, title, startFolder, filter}).path;
    return QFileDialog::getSaveFileName(parent, title, startFolder, filter);
}

void openFolder(const QString &folder) {
    if (handler()) {
        handler()({Kind::OpenFolder, {}, folder, {}});
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace Prompts
