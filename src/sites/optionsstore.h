#pragma once

#include "sites/useroptions.h"

#include <QString>

#include <optional>
#include <vector>

class QSettings;

// Where the main window was, as kept: each value only when it was present and readable.
struct WindowPlace {
    std::optional<int> Left;
    std::optional<int> Top;
    std::optional<int> Width;
    std::optional<int> Height;
    QString ScreenRes; // "%dx%d" of the screen the bounds were saved on; empty when missing
    int State = 0;     // 0 normal, 1 minimised, 2 maximised
};

// What the Download List tab holds between runs: its folder and its lines.
struct DownloadListState {
    QString Folder;
    QString Lines;
};

// The one place that knows how the user's options are kept: the user's settings file of
// the program (QSettings "KV"/"Linkharbor"), under the keys the Options tab has always
// used, so that the values kept by earlier versions read as they were. A value that is
// missing, unreadable or out of its range reads as its default. The proxy password is
// kept only protected for this user (sites/protect.h), never in the clear: when it
// cannot be protected it is not kept.
namespace OptionsStore {

UserOptions Load();
void Save(const UserOptions &Options);

// The Download List's lines are kept sealed as the proxy password is (a line may hold a
// user name and password, http://name:secret@host/...); when they cannot be sealed they
// are not kept, and lines that do not open (sealed by another user or on another
// machine) read as none.
DownloadListState LoadDownloadList();
void SaveDownloadList(const DownloadListState &State);

WindowPlace LoadWindowPlace();
void SaveWindowPlace(const WindowPlace &Place);

// The widths the user gave the Links Found columns, by column; 0 where none was given. A
// value that is not a width (not a number, below 0 or above MaxColumnWidth) reads as 0.
inline constexpr int MaxColumnWidth = 10000;
std::vector<int> LoadLinkColumnWidths();
void SaveLinkColumnWidths(const std::vector<int> &Widths);

// The same over a given settings object (tests, and a settings file of another place).
UserOptions Read(const QSettings &Settings);
void Write(QSettings &Settings, const UserOptions &Options);

} // namespace OptionsStore
