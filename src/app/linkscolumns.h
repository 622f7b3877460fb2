#pragma once

#include <QStringList>

#include <vector>

class QTreeView;

// The columns of the Links Found list. The URL takes the width the window has to spare;
// Type, Size and State are as wide as the longest text each can show, whatever rows are
// in the list, so that neither sorting nor scrolling moves them and no type is cut. A
// width the user drags is kept between runs (through the options store).

// The longest texts a column can show: every file type description of the system's
// file type database, the size of a file just under a terabyte, every download state
// (a failure with the commonest server answer; a longer reason is cut, and shown whole
// in the row's tool tip). Empty for the URL column.
QStringList longestColumnTexts(int Column);

// The width that holds those texts and the column's heading with its sort mark.
int fittingColumnWidth(const QTreeView &List, int Column);

// Sets the columns up now and whenever the list gets its model; widths the user dragged
// in an earlier run are taken from the options store.
void setUpLinksColumns(QTreeView &List);

// Keeps the widths the user dragged (a column at its fitting width keeps none).
void saveLinksColumns(const QTreeView &List);
