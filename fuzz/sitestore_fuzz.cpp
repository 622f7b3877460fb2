#include "sites/sitestore.h"

#include <cstdint>
#include <cstdlib>

// Any bytes: the reader must neither crash nor over-allocate, and whatever rows it keeps
// must survive a write and a second read unchanged.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(Data), qsizetype(Size));
    const SitesLoadResult first = ParseSites(input);
    if (first.Rows.empty())
        return 0;
    const QByteArray written = SerializeSites(first.Rows);
    const SitesLoadResult second = ParseSites(written);
    if (!second.ok() || second.Rows.size() != first.Rows.size())
        std::abort();
    for (size_t i = 0; i < first.Rows.size(); ++i) {
        if (second.Rows[i].Url != first.Rows[i].Url ||
            second.Rows[i].OutputFolder != first.Rows[i].OutputFolder ||
            second.Rows[i].Settings != first.Rows[i].Settings)
            std::abort();
    }
    if (SerializeSites(second.Rows) != written)
        std::abort();
    return 0;
}
