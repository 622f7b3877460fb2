/*
 * Builds the states that carry extra data (a percent or a reason) and turns any state into the
 * words shown for an item.
 */
#include "download/itemstate.h"

ItemState ItemState::downloading(int Percent) {
    ItemState state(DownloadState::Downloading);
    state.Percent = Percent;
    return state;
}

ItemState ItemState::failed(const QString &Reason) {
    ItemState state(DownloadState::Failed);
    state.Reason = Reason;
    return state;
}

QString ItemState::text() const {
    switch (State) {
    case DownloadState::None:
        return {};
    case DownloadState::Queued:
        return QStringLiteral("queued");
    case DownloadState::Downloading:
        // The percent is shown as given, unchecked: downloading(45) reads "downloading 45 %".
        return QStringLiteral("downloading %1 %").arg(Percent);
    case DownloadState::Done:
        return QStringLiteral("done");
    case DownloadState::UpToDate:
        return QStringLiteral("up to date");
    case DownloadState::Failed:
        return QStringLiteral("failed: ") + Reason;
    case DownloadState::Stopped:
        return QStringLiteral("stopped");
    }
    // Reached only for a value outside the named kinds, since each named case returns above.
    return {};
}
