/*
 * Records only the first non-null namespace offered, copying its strings so that they outlive the
 * caller's.
 */
#include "sightings.h"

void note_namespace(argument_sighting &sighting, const xmlChar *uri, const xmlChar *prefix) {
    if (sighting.seen || !uri) {
        return;
    }
    sighting.seen = true;
    sighting.uri = reinterpret_cast<const char *>(uri);
    if (prefix) {
        sighting.prefix = reinterpret_cast<const char *>(prefix);
    }
}
