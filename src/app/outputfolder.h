#pragma once

#include <QString>

class QWidget;

// What became of an output folder that was asked for.
enum class FolderReady {
    Existed,  // it was there
    Created,  // it was made now
    NotThere, // it is not there: the user declined, or it could not be made (and was told)
};

// Makes sure Folder is there before anything is saved into it. The program's own default
// folder (ProgramFolder, the Options tab's default output folder) is made without a
// question, as the program proposed it; any other folder is offered to be created, with
// Yes as the default answer. A file of that name, or a folder that cannot be made, is
// shown as an error.
FolderReady ensureOutputFolder(QWidget *Parent, const QString &Folder, const QString &ProgramFolder);

// The note for the status bar after a folder was made: "Created the output folder F".
QString folderCreatedNote(const QString &Folder);
