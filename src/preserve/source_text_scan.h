// edits_for_trimming by either scan path (space_scan.h), for the tests;
// edits_for_trimming itself takes scan_path_built.
#pragma once

#include "source_text.h"
#include "space_scan.h"

template <scan_path path>
bool edits_for_trimming_on(const source_span &span, std::size_t length, space_edits edits,
                           edit_sink sink);
