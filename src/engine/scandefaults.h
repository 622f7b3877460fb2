#pragma once

class THttpScan;

// The engine as the desktop program and the command-line tool both run it: every
// property set to the value those programs start from (30 s time-out, six slots, depth
// 3, the proxy of the system, ...). The site and the options are applied on top.
void ApplyHostDefaults(THttpScan &Scan);
