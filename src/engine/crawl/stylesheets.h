#pragma once

#include <string>
#include <string_view>

struct TImpl;
struct TFetchSlot;

// The style sheets a page links, read for the images and fonts they name: those are links
// of the page. A sheet is queued once per scan, at the depth of the page that links it,
// and fetched by the scheduler as a page is (the same slots, politeness delay, cookies and
// order of handling). Main thread only.

// Queues the style sheet Link that the page in Page links, resolved as link handling
// resolves the page's links, when it is within the scan's follow scope, keyword filter
// and limiter and the queue limit, and was not queued before in this scan.
void QueueStyleSheet(TImpl &Impl, const TFetchSlot &Page, std::string_view Link);

// The target of a sheet's redirect that set a cookie: queued as the same kind of sheet,
// at the same depth, unless it was queued before in this scan.
void QueueStyleSheetTarget(TImpl &Impl, const std::string &Url, const std::string &Referrer, char Kind,
                           int Depth, int Hops);

// Hands every url(...) of the fetched sheet in Sheet, resolved against the sheet's own
// address, to link handling as a link of the page that linked the sheet (its referrer),
// and queues the sheets it imports unless it was imported itself. Raises OnLog when logs
// are on, and no page event: a sheet is not a page.
void AnalyseStyleSheet(TImpl &Impl, TFetchSlot &Sheet);
