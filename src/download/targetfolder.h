#pragma once

#include <QString>

#include <sys/types.h>

// A file descriptor that closes itself.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int Fd) : m_fd(Fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd &&Other) noexcept;
    UniqueFd &operator=(UniqueFd &&Other) noexcept;
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset(int Fd = -1);

private:
    int m_fd = -1;
};

// Whether a symbolic link met as a folder below the output folder may be followed: only
// one of the user's own (an output subfolder linked to another disk) or of root. Another
// user's link, planted in a shared output folder, would send the files wherever that
// user chose.
bool MayFollowFolderLink(uid_t LinkOwner, uid_t User);

// The folder a download's file lies in, opened one folder at a time from the output
// folder down, so that what is checked is what is used: every file of the download is
// then opened and renamed relative to Fd.
struct TargetFolder {
    UniqueFd Fd;   // invalid when the folder is not there (and was not to be made) or on Error
    QString Error; // why it could not be opened: a refused link, a folder that could not be made
    QString Name;  // the file's own name in the folder
};

// Opens the folder of Target, which lies below OutputFolder (the output folder is taken
// as it is; the folders from there down are made when Create is set). A folder that is a
// symbolic link is followed only when MayFollowFolderLink allows it; otherwise Error
// names the folder. Without Create a folder that is not there is no error.
TargetFolder OpenTargetFolder(const QString &OutputFolder, const QString &Target, bool Create);
