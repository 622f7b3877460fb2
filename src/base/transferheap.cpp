/*
 * Two mallopt calls that change how glibc's malloc reserves and returns memory.
 */
#include "base/transferheap.h"

#include <malloc.h>

void TuneHeapForTransfers() {
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 8 * 1024 * 1024);
}
