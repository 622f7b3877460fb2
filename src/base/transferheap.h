#pragma once

// Tunes the C heap for a process that runs many transfers at once. Each transfer takes a
// 256 KB receive buffer and drops it at its end; with glibc's defaults, several of them
// in turn make the heap give its top back and take it again, and every new buffer has its
// pages faulted in afresh (a third more CPU for a list of small files, four at a time).
// Buffers up to 1 MB come from the heap, and up to 8 MB of free heap is kept.
void TuneHeapForTransfers();
