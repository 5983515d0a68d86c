// Standard output, which holds the document and nothing else. Every write
// to it goes through here, so that a failure is said once, with its reason.
#pragma once

#include <cstddef>
#include <cstdio>

// Writes the bytes (buffered); false once any write has failed.
bool write_standard_output(const void *bytes, std::size_t size);

// Sends what is buffered on; false once any write has failed.
bool flush_standard_output();

// Makes libxml2's saves to "-" write through write_standard_output, so
// that a failed write is said once, by finish_standard_output. Call before
// libxml2 saves anything.
void route_saves_to_standard_output();

// Flushes standard output and reports a failure of any write made to it so
// far. Returns whether everything written reached its destination.
bool finish_standard_output();

// The same for any output the document goes to: standard output as above,
// another stream (a file's new content) as it is, its failures said by
// whoever owns it.
bool write_output(std::FILE *out, const void *bytes, std::size_t size);
bool flush_output(std::FILE *out);
bool finish_output(std::FILE *out);
