// How every run ends: its exit status, and what it frees.
#pragma once

constexpr int exit_success = 0;
constexpr int exit_failure = 1; // unreadable input, a failed expression, a failed write
constexpr int exit_usage = 2;   // an option error

// Whether the document is freed before the run returns, or left to the end
// of the process (when nothing after the run needs the memory back and no
// leak checker is watching).
enum class teardown { full, skip };
