#!/usr/bin/env bash
# --editorconfig over a repository whose .editorconfig files state the
# rules: a root one with sections for *.xml and pom.xml, a nested one that
# overrides pom.xml, and a section whose fenwisk_elements is empty. --check
# flags exactly the files the rules name, --in-place makes those edits, a
# second --check is clean; every invalid value fails naming its property
# with status 2 and nothing touched; the option errors; the hooks of
# .pre-commit-hooks.yaml that take no args, under pre-commit itself.
# usage: editorconfig_test.sh FENWISK_BINARY SOURCE_DIR
set -uo pipefail
fenwisk=$(realpath "$1")
source_dir=$(realpath "$2")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() {
    echo "editorconfig_test: $*" >&2
    failures=$((failures + 1))
}

# The repository; the outer directory's own .editorconfig must not count.
make_repository() {
    rm -rf "$dir/repo" && mkdir -p "$dir/repo" && cd "$dir/repo" || exit 1
    mkdir -p app/res module legacy
    cat >.editorconfig <<'END'
root = true

[*.xml]
fenwisk_elements = string | item[@name='a|b']

[pom.xml]
fenwisk_namespaces = m=http://maven.apache.org/POM/4.0.0
fenwisk_elements = m:description | m:name

[legacy/**]
fenwisk_elements =
END
    cat >module/.editorconfig <<'END'
[pom.xml]
fenwisk_elements = m:name
fenwisk_normalize = true
END
    printf '<r><string> a </string><item name="a|b"> x </item><item name="c"> y </item></r>\n' >app/res/strings.xml
    printf '<r><string>clean</string></r>\n' >app/res/clean.xml
    printf '<project xmlns="http://maven.apache.org/POM/4.0.0"><name> n </name><description> d </description><string> s </string></project>\n' >pom.xml
    printf '<project xmlns="http://maven.apache.org/POM/4.0.0"><name> n  m </name><description> d </description></project>\n' >module/pom.xml
    printf '<r><string> legacy </string></r>\n' >legacy/old.xml
}
printf 'root = true\n[*]\nfenwisk_elements = r\n' >"$dir/.editorconfig"

make_repository
"$fenwisk" --check -l --editorconfig . >list.out 2>err.out
status=$?
expected=$'./app/res/strings.xml\n./module/pom.xml\n./pom.xml'
{ [ $status = 1 ] && [ "$(sort list.out)" = "$expected" ] &&
    [ "$(cat err.out)" = 'fenwisk: 3 files would change, 2 unchanged, 0 failed' ]; } ||
    fail "--check -l --editorconfig: status $status, $(cat list.out err.out)"

"$fenwisk" --in-place --editorconfig . 2>err.out || fail "--in-place --editorconfig: status $?, $(cat err.out)"
while IFS='|' read -r file want; do
    [ "$(cat "$file")" = "$want" ] || fail "$file after --in-place: $(cat "$file"), not $want"
done <<'END'
app/res/strings.xml|<r><string>a</string><item name="a|b">x</item><item name="c"> y </item></r>
app/res/clean.xml|<r><string>clean</string></r>
pom.xml|<project xmlns="http://maven.apache.org/POM/4.0.0"><name>n</name><description>d</description><string> s </string></project>
module/pom.xml|<project xmlns="http://maven.apache.org/POM/4.0.0"><name>n m</name><description> d </description></project>
legacy/old.xml|<r><string> legacy </string></r>
END
"$fenwisk" --check --editorconfig . >out 2>&1 || fail "a second --check: status $?, $(cat out)"

# Invalid values, each in a section of its own for bad.xml: the property
# named, status 2 for both modes, and not one file touched.
while IFS='@' read -r lines message; do
    for mode in --check --in-place; do
        make_repository
        printf '<r><string> b </string></r>\n' >bad.xml
        printf '[bad.xml]\n%b\n' "$lines" >>.editorconfig
        before=$(find . -type f -exec md5sum {} + | sort)
        "$fenwisk" $mode --editorconfig . >../out 2>../err.out
        status=$?
        { [ $status = 2 ] && grep -qF -- "$message" ../err.out && [ ! -s ../out ] &&
            [ "$(find . -type f -exec md5sum {} + | sort)" = "$before" ]; } ||
            fail "$mode with '$lines': status $status, $(cat ../out ../err.out), not $message"
    done
done <<'END'
fenwisk_normalize = yes@fenwisk: ./bad.xml: its .editorconfig files set fenwisk_normalize = yes: the value is true or false
fenwisk_respect_xml_space = 1@fenwisk: ./bad.xml: its .editorconfig files set fenwisk_respect_xml_space = 1
fenwisk_elements = string[@fenwisk: ./bad.xml: its .editorconfig files set fenwisk_elements = string[: not an XPath expression
fenwisk_elements = a || b@fenwisk_elements = a || b: an empty element argument
fenwisk_elements = p:x@the prefix p is not bound by fenwisk_namespaces
fenwisk_elements = string\nfenwisk_namespaces = 1p=u@fenwisk: ./bad.xml: its .editorconfig files set fenwisk_namespaces = 1p=u: '1p' is not a prefix
fenwisk_element = string@fenwisk: ./bad.xml: fenwisk_element in its .editorconfig files is not a property of fenwisk's
[broken@/repo/.editorconfig:13: cannot be read as an .editorconfig file
END

# The option errors: the rules come from one place.
while IFS='|' read -r arguments message; do
    # shellcheck disable=SC2086 # the row's words
    "$fenwisk" $arguments --editorconfig pom.xml >out 2>err.out
    status=$?
    { [ $status = 2 ] && grep -qF -- "$message" err.out; } ||
        fail "$arguments --editorconfig: status $status, $(cat err.out)"
done <<'END'
--check -e string|give no -e or -N with it
--check -N m=u|give no -e or -N with it
--in-place -n|give neither with it
-l|give one of them
|give one of them
END

# Standard input has rules only by --stdin-filename's name.
make_repository
"$fenwisk" --check --editorconfig --stdin-filename app/res/x.xml - <app/res/strings.xml >out 2>&1
[ $? = 1 ] && grep -q '^app/res/x.xml:1:12: whitespace trimmed in <string>' out || fail "--stdin-filename: $(cat out)"
"$fenwisk" --check --editorconfig - <app/res/strings.xml >out 2>&1
[ $? = 2 ] && grep -q 'name it with --stdin-filename' out || fail "standard input: $(cat out)"

# --- The hooks that take no args, under pre-commit in a scratch repository.
if command -v pre-commit >/dev/null && command -v git >/dev/null; then
    mkdir "$dir/bin" && ln -s "$fenwisk" "$dir/bin/fenwisk"
    mkdir "$dir/hooks" && cp "$source_dir/.pre-commit-hooks.yaml" "$dir/hooks/" &&
        (cd "$dir/hooks" && git init -q . && git add . && git -c user.email=t -c user.name=t commit -qm hooks)
    rev=$(cd "$dir/hooks" && git rev-parse HEAD)
    export PRE_COMMIT_HOME=$dir/pre-commit-home
    # The argument-less hooks, and an existing one given the flag.
    for hook in fenwisk-check-editorconfig fenwisk-editorconfig 'fenwisk-check:[--editorconfig]'; do
        id=${hook%%:*}
        make_repository
        git init -q . && git add . && git -c user.email=t -c user.name=t commit -qm fixture
        printf 'repos:\n- repo: %s\n  rev: %s\n  hooks:\n  - id: %s\n' "$dir/hooks" "$rev" "$id" >.pre-commit-config.yaml
        [ "$hook" = "$id" ] || printf '    args: %s\n    require_serial: true\n' "${hook#*:}" >>.pre-commit-config.yaml
        PATH="$dir/bin:$PATH" pre-commit run --all-files >run.out 2>&1
        status=$?
        # One process: one summary, over every XML file pre-commit gave it.
        summary=$(grep -c '^fenwisk: 3 files .*, 2 unchanged, 0 failed$' run.out)
        { [ $status = 1 ] && [ "$summary" = 1 ]; } || fail "pre-commit $id: status $status, $(cat run.out)"
        if [ $id = fenwisk-editorconfig ]; then
            grep -q '<name>n m</name>' module/pom.xml || fail "pre-commit $id did not trim: $(cat run.out)"
            PATH="$dir/bin:$PATH" pre-commit run --all-files >run.out 2>&1 || fail "pre-commit $id twice: $(cat run.out)"
        fi
    done
    grep -A7 'id: fenwisk-check-editorconfig' "$source_dir/.pre-commit-hooks.yaml" | grep -q 'require_serial: true' ||
        fail "fenwisk-check-editorconfig: not require_serial"
else
    echo "editorconfig_test: pre-commit (or git) is not installed; the hooks are not run under it" >&2
fi

[ $failures = 0 ] && echo "editorconfig_test: all passed"
exit $((failures > 0))
