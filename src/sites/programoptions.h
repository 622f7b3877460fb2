#pragma once

class QSettings;

// The largest queue limit the Options tab offers: at about 125 bytes a waiting URL, a
// full queue of that many takes over a gigabyte.
inline constexpr int MaxQueueLimit = 10000000;
// The engine takes no queue limit below this.
inline constexpr int MinQueueLimit = 10;

// The program-wide options a scan takes besides the site, as the user keeps them on the
// Options tab. The window and `linkharbor-cli scan` read them from the same place through
// here, so neither needs to know how they are stored. The proxy choice is not among them:
// the window hands its proxy options to the engine and to its HTTP clients alike, and the
// command-line tool has options of its own for it.
struct ProgramOptions {
    int TimeOut = 30;           // seconds, 0-999; below 1 the engine keeps its previous time-out
    int MaxQueueSize = 1000000; // URLs waiting to be fetched; page links beyond it are not followed
};

// The options kept in Settings (at its top level); each that is missing, unreadable or
// outside its range reads as its default.
ProgramOptions ReadProgramOptions(const QSettings &Settings);
void WriteProgramOptions(QSettings &Settings, const ProgramOptions &Options);

// ReadProgramOptions of the user's own settings, those the window keeps.
ProgramOptions StoredProgramOptions();
