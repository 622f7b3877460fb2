#pragma once

class THttpScan;
struct FetchProfile;

// The engine as the desktop program and the command-line tool both run it: every
// property set to the value those programs start from (30 s time-out, six slots, depth
// 3, the proxy of the system, ...). The site and the options are applied on top.
void ApplyHostDefaults(THttpScan &Scan);

// The profile's agent, proxy (with its credentials), time-out and credentials to the
// engine's properties. The engine sends the credentials to its starting URL's origin
// and the profile's cookies come with the crawl options.
void ApplyFetchProfile(THttpScan &Scan, const FetchProfile &Profile);
