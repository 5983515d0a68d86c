// libxml2 swallows some allocation failures and carries on with less than
// it was given, and some of its paths after a failure are not safe to run
// at all. Routing its allocations through these functions ends the process
// at the first failure instead, before anything wrong can be written.
#pragma once

#include <cstddef>

// Installs the checking allocator for libxml2, and the same check as the
// new-handler of operator new. Call before any libxml2 use.
void install_checked_allocator();

// For a thread of the run's own (the input's reader): memory from the
// general heap, never the tree's, which belongs to the run's thread; freed
// with xmlFree; a failure ends the run as any other does.
void *allocate_on_any_thread(std::size_t size);

// Reports that memory ran out and ends the process
// with status 1 at once, without flushing standard output.
[[noreturn]] void die_out_of_memory();
