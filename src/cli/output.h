// Standard output, which holds the document and nothing else.
#pragma once

// Flushes standard output and reports a failure of any write made to it so
// far. Returns whether everything written reached its destination.
bool finish_standard_output();
