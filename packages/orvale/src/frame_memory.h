#pragma once

// How the process's allocator treats memory that a frame frees.
//
// A software GL driver (Mesa's llvmpipe here) bins a whole frame's triangles into memory it
// allocates while the frame is drawn and frees when the frame is finished: tens of megabytes for a
// busy frame, in blocks of 64 to 128 KiB. Blocks that small never reach glibc's mapping threshold,
// so its adaptive thresholds never rise, and an end of frame can leave a free top of the heap far
// above the default trim threshold of 128 KiB: the heap is handed back to the system and the next
// frame faults every page in again (measured: about 6,000 page faults and 10 ms of system time per
// frame of 100,000 triangles, 40 % of the frame). Whether that happens depends on how earlier
// allocations of the process laid out the heap, so the same frame cost 16 or 25 ms.

namespace orvale::frame_memory {

// Keeps freed memory in the process for the next frame: allocations below 32 MiB come from the
// heap, and up to 64 MiB of free memory at its top stays mapped. These are the values glibc's own
// adaptive scheme reaches after the process has freed one mapping of 32 MiB, set from the start.
// Both are set because fixing one value turns glibc's adaptation of the other off. Idempotent;
// does nothing with an allocator other than glibc's.
void keep_freed_memory();

}  // namespace orvale::frame_memory
