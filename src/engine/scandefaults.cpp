#include "engine/scandefaults.h"

#include "engine/httpscan.h"

void ApplyHostDefaults(THttpScan &Scan) {
    Scan.setAgent("Mozilla/4.0 (compatible; MSIE 5.0; Windows NT; DigExt)");
    Scan.setAllowRedirect(true);
    Scan.setConcurrentDownloads(6);
    Scan.setDepthSearchLevel(3);
    Scan.setHttpPort(80);
    Scan.setLeavesFirst(false);
    Scan.setLinkReport(reportAllLinks);
    Scan.setLinkScan(scanAllLinks);
    Scan.setLogsEnabled(false);
    Scan.setMaxQueueSize(1000000);
    Scan.setProxyPort(80);
    Scan.setProxyType(PROXY_DEFAULT);
    Scan.setRetries(3);
    Scan.setSeekRobotsTxt(false);
    Scan.setTimeOut(30);
    Scan.setTypeFilterEnabled(false);
}
