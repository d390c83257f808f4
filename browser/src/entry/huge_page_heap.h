#pragma once

namespace kestrin_browser {

// Asks the kernel to back the program's heap with 2 MiB pages where it offers them on request
// (transparent huge pages in "madvise" mode; elsewhere this changes nothing).
//
// The first frame touches tens of megabytes for the first time: the GL driver's shader compiler,
// textures and the window's buffers, the document's pictures. In 4 KiB pages every one of those
// pages is a page fault, and under virtualisation a fault costs tens of microseconds, which added
// up to the larger part of the time to the first drawn start page. So every block below 32 MiB is
// taken from the heap instead of a mapping of its own, the heap grows 256 MiB at a time (address
// space: pages are taken as they are touched), the first such stretch is marked for huge pages,
// and freed memory stays in the heap to be used again instead of going back to the kernel and
// faulting in anew.
void back_heap_with_huge_pages();

}  // namespace kestrin_browser
