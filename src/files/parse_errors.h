// libxml2's diagnostics about a file, each one line of ours that begins
// with the file's name where libxml2 would write "-".
#pragma once

// From now on, in this thread (libxml2 keeps its error handlers per
// thread): name must outlive the parse.
void name_parse_errors(const char *name);
