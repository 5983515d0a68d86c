#!/usr/bin/env bash
# Prints the XML files among and under the given files and folders, by the
# names XML usually goes by, one a line, sorted, for the checks that run
# over the machine's real files.
# usage: bench/find_xml_files.sh MAX_SIZE ROOT...   (MAX_SIZE as find -size takes it: 64M)
set -euo pipefail
max_size=$1
shift
find "$@" -xdev -type f -size "-$max_size" \( -iname '*.xml' -o -iname '*.xsl' -o -iname '*.xslt' \
    -o -iname '*.svg' -o -iname '*.xhtml' -o -iname '*.rng' -o -iname '*.xsd' -o -iname '*.kml' \
    -o -iname '*.pom' -o -iname '*.xml.gz' -o -iname '*.svgz' -o -iname '*.docbook' -o -iname '*.rdf' \
    -o -iname '*.ui' -o -iname '*.glade' -o -iname '*.policy' -o -iname '*.page' \) \
    2>/dev/null | sort || true
