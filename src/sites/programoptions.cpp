#include "sites/programoptions.h"

#include <QSettings>
#include <QString>

namespace {

// The keys are those the Options tab has always used, so that the values kept by earlier
// versions are read as they were.
const QString TimeOutKey = QStringLiteral("frmMain/spinTimeout/Value");
const QString QueueLimitKey = QStringLiteral("frmMain/spinQueueLimit/Value");

int readNumber(const QSettings &Settings, const QString &Key, int Min, int Max, int Default) {
    const QVariant value = Settings.value(Key);
    // Bytes are what a damaged or foreign value reads as; they are no number of ours.
    if (!value.isValid() || value.typeId() == QMetaType::QByteArray)
        return Default;
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok && number >= Min && number <= Max ? number : Default;
}

} // namespace

ProgramOptions ReadProgramOptions(const QSettings &Settings) {
    const ProgramOptions defaults;
    ProgramOptions options;
    options.TimeOut = readNumber(Settings, TimeOutKey, 0, 999, defaults.TimeOut);
    options.MaxQueueSize =
        readNumber(Settings, QueueLimitKey, MinQueueLimit, MaxQueueLimit, defaults.MaxQueueSize);
    return options;
}

void WriteProgramOptions(QSettings &Settings, const ProgramOptions &Options) {
    Settings.setValue(TimeOutKey, Options.TimeOut);
    Settings.setValue(QueueLimitKey, Options.MaxQueueSize);
}

ProgramOptions StoredProgramOptions() {
    return ReadProgramOptions(QSettings(QStringLiteral("KV"), QStringLiteral("Linkharbor")));
}
