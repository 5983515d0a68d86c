/*
 * Drops the gathered output, then adds the name and a one-byte end.
 */
#include "listed_name.h"

#include <string>

#include "quoting.h"

void list_name(file_output &output, const char *shown, bool null) {
    drop_output(output);
    add_output(output, null ? std::string(shown) : printable_name(shown));
    add_output(output, null ? "\0" : "\n", 1);
}
