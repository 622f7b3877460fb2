#include "render/renderrequest.h"

#include <QFileInfo>
#include <QStandardPaths>

std::string FindRenderer() {
    const QByteArray chosen = qgetenv("LINKHARBOR_RENDERER");
    if (!chosen.isEmpty()) {
        const QFileInfo program(QString::fromLocal8Bit(chosen));
        return program.isFile() && program.isExecutable() ? program.absoluteFilePath().toStdString()
                                                          : std::string();
    }
    // The package's binary itself, not the shell script in /usr/bin that starts it: the
    // browser is then this program's own child, which its parent-death signal reaches.
    const QFileInfo packaged(QStringLiteral("/usr/lib/chromium/chromium-headless-shell"));
    if (packaged.isFile() && packaged.isExecutable())
        return packaged.absoluteFilePath().toStdString();
    return QStandardPaths::findExecutable(QStringLiteral("chromium-headless-shell")).toStdString();
}

std::string MissingRendererAdvice() {
    return "running page scripts needs the headless browser: apt install chromium-headless-shell";
}
