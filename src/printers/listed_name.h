// -l: what a run over files prints of a file that changes, or would: its
// name alone, instead of its lines or its diff.
#pragma once

#include "file_output.h"

// The file's output becomes its name: quoted on a line of its own when it
// holds a line end (or another control character); with null (-0), as it
// is and ended by a NUL.
void list_name(file_output &output, const char *shown, bool null);
