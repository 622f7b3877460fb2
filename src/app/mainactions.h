#pragma once

class QAction;

// Every command of the main window, one member each, named as the action's object name.
// The window creates them as its children at start-up (mainform_layout.cpp); the code
// that runs a command or follows its state uses these members.
struct MainActions {
    QAction *actExit = nullptr;
    QAction *actAbout = nullptr;
    QAction *actHelpContents = nullptr;
    QAction *actNewSite = nullptr;
    QAction *actEditSite = nullptr;
    QAction *actDeleteSite = nullptr;
    QAction *actScanSite = nullptr;
    // F5 where Scan Site is off (the tabs other than Sites): scans the site selected on
    // the Sites tab from there, or says in the status bar why it cannot. It is enabled
    // exactly while Scan Site is not, so that F5 always belongs to one of the two.
    QAction *actScanKey = nullptr;
    QAction *actStopScan = nullptr;
    QAction *actDownload = nullptr;
    QAction *actStopDownload = nullptr;
    QAction *actBrowseSite = nullptr;
    QAction *actBrowseLink = nullptr;
    QAction *actFindSites = nullptr;
    QAction *actPrintSites = nullptr;
    QAction *actSaveSites = nullptr;
    QAction *actFindLinks = nullptr;
    QAction *actSelectAll = nullptr;
    QAction *actDeselectAll = nullptr;
    QAction *actSelectBySearch = nullptr;
    // Check and uncheck the rows the type filter shows.
    QAction *actSelectShown = nullptr;
    QAction *actDeselectShown = nullptr;
    QAction *actPrintLinks = nullptr;
    QAction *actSaveLinks = nullptr;
    QAction *actFindDownloadList = nullptr;
    QAction *actOpenDownloadList = nullptr;
    QAction *actSaveDownloadList = nullptr;
    // The menu bar's commands that act on the current tab's list.
    QAction *actFind = nullptr;
    QAction *actFindNext = nullptr;
    QAction *actSave = nullptr;
    QAction *actPrint = nullptr;
    QAction *actOpen = nullptr;
};
