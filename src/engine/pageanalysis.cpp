#include "engine/pageanalysis.h"

#include "engine/appstate.h"

// Interim entry point: hands the page to the host. Link extraction comes next.
void AnalysePage(TImpl &Impl, THttpGet &Slot) {
    if (ApplicationShuttingDown())
        return;
    THttpScan &scan = *Impl.Owner;
    if (scan.OnPageReceived)
        scan.OnPageReceived(scan, Slot.Url.HostName, Slot.Url.Url(), Slot.Headers, Slot.Body);
}
