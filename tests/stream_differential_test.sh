#!/usr/bin/env bash
# The streaming path against the tree path (see bench/stream_differential.sh)
# on the fixtures made for it (nesting, mixed content, namespaces, entities
# and an internal subset, CDATA, comments and PIs around the root, CRLF,
# ISO-8859-1, UTF-16, XHTML 1.0), the bundled examples and a generated
# document of a megabyte.
# usage: stream_differential_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1 build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/generate_document" 1 >"$work/generated.xml"
gzip -nc "$source_dir/tests/fixtures/stream/namespaces.xml" >"$work/namespaces.xml.gz"
# Subtrees too large to be held whole, at several depths, so that elements
# start to stream in the middle of their content: after a text, a comment,
# a CDATA section or an element, and with text still to come.
awk 'BEGIN {
    printf "<?xml version=\"1.0\"?>\n<r> head <big a=\" 1 \"> first ";
    for (i = 0; i < 3000; i++) {
        printf "<p> t%d </p> mid%d ", i, i;
        if (i % 500 == 0) printf "<!-- c%d --> <![CDATA[ d ]]>", i;
        if (i == 1500) {
            printf "<inner> x ";
            for (j = 0; j < 6000; j++) printf "<q n=\" %d \"> v </q>\n", j;
            printf " y </inner>";
        }
    }
    printf " last </big> tail <small> s </small>\n</r>\n";
}' >"$work/held-and-streamed.xml"
# An element held at depth 2 that starts to stream while its first child,
# of more parse events than are held, is still open, with a text after it.
awk 'BEGIN {
    printf "<r><h><c>";
    for (i = 0; i < 8200; i++) printf "x&amp;";
    printf "</c> x </h><h><c>";
    for (i = 0; i < 9000; i++) printf "<e/>";
    printf "</c> y <!-- z --> </h></r>\n";
}' >"$work/open-first-child.xml"
# XHTML 1.0, saved by its own rules node by node: empty elements, a head
# without a meta element (the save adds one) and one of more nodes than are
# held, with its meta last, and a body that streams at several depths.
awk 'BEGIN {
    printf "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    printf "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n";
    printf "<html xml:lang=\"en\"><head> <title> T </title> ";
    for (i = 0; i < 5000; i++) printf "<link rel=\" r%d \"/> ", i;
    printf "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"/> </head>\n<body> ";
    for (i = 0; i < 3000; i++) {
        printf "<div class=\" c \"> <p> a%d <br/> b <img src=\"x\"/> </p> <p/> <span> </span> ", i;
        if (i == 1500) { for (j = 0; j < 9000; j++) printf "<em> e </em>"; }
        printf "</div>\n";
    }
    printf " <hr/> </body></html>\n";
}' >"$work/xhtml-large.xml"
printf '%s\n' '<?xml version="1.0" encoding="ISO-8859-1"?>' \
    '<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN" "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd">' \
    '<html><head><title> t </title></head><body lang="de"><p> x </p><br/><input checked="checked"/></body></html>' \
    '<!-- after -->' >"$work/xhtml-no-meta.xml"
JOBS=4 "$source_dir/bench/stream_differential.sh" "$build/src/cli/fenwisk" \
    "$source_dir/tests/fixtures" "$source_dir/examples" "$work"
