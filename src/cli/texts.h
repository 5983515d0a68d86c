// The program's own texts: the usage on standard output when asked for and
// on standard error after an option error, the version on standard output.
#pragma once

#include <cstdio>

void show_usage(std::FILE *stream = stdout);
// After an option error: the usage, and where the whole help is.
void show_usage_after_error(std::FILE *stream = stderr);
// The usage of the file forms (with -e).
void show_file_usage(std::FILE *stream = stderr);
// The line after an option error's usage.
void show_try_help(std::FILE *stream = stderr);
void show_version(std::FILE *stream = stdout);
// --help: the usage, then the long options and where the manual is.
void show_help(std::FILE *stream = stdout);
