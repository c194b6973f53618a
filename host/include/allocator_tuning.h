// How the host sets up the C library's allocator for the file operations.
#ifndef HOST_ALLOCATOR_TUNING_H
#define HOST_ALLOCATOR_TUNING_H

namespace kelvo::host {

// A file travels to the token layer in blocks of 10 MiB, and each call holds
// a few buffers of that size for a moment. By default the allocator maps
// every such buffer afresh and unmaps it on release, so each call pays for
// faulting new pages in: a fast-mode "EncryptFile" call through the channel
// then takes about 170 ms instead of 140 ms, and the channel's share of it
// rises from under 2% to about 18%. Raising the mapping threshold above the
// block size, and the trim threshold above a few blocks, lets the heap keep
// and reuse those pages instead. Called once, first thing in main, before
// any thread starts. False when the C library refused a setting (the program
// works either way, only slower).
bool TuneAllocatorForFileBlocks();

}  // namespace kelvo::host

#endif
