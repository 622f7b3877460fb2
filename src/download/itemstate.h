#pragma once

#include <QString>

// Where one item of a download run stands. Code asks the kind; the State column and
// linkharbor-cli show it in words (text()).
enum class DownloadState {
    None,        // not in a run (never queued, or dropped by Stop Download before it began)
    Queued,      // waiting for its turn
    Downloading, // on the network, Percent of it there when its length is known
    Done,        // the whole file is in place
    UpToDate,    // the file there was kept: the server has no newer one
    Failed,      // Reason says why; nothing under the file's name
    Stopped,     // Stop Download ended it; what arrived stays as the part
};

struct ItemState {
    ItemState() = default;
    // A state with no percent and no reason; a kind may stand where a state is asked for.
    ItemState(DownloadState Kind) : State(Kind) {}
    static ItemState downloading(int Percent);
    static ItemState failed(const QString &Reason);

    DownloadState State = DownloadState::None;
    int Percent = 0; // Downloading only
    QString Reason;  // Failed only

    // "", "queued", "downloading 45 %", "done", "up to date", "failed: 404 Not Found",
    // "stopped".
    QString text() const;
    // Its file is in place under its name.
    bool hasFile() const { return State == DownloadState::Done || State == DownloadState::UpToDate; }
    bool operator==(const ItemState &Other) const = default;
};
