# Reads `strace -f` of an --in-place run (openat, linkat, write, pwrite64,
# fsync, syncfs, close, rename*) and fails unless every new file put in
# place was flushed after its last write and before its rename: by an fsync
# of it, or a syncfs that started after that write and ended before the
# rename started. Prints what it found; exits 1 on a file renamed unflushed
# or when the number of files put in place is not `renames`.
# usage: awk -v renames=N -f flushed_before_rename.awk TRACE
function call_of(line) {
    sub(/^[0-9]+ +/, "", line)
    return line
}
function first_fd(args) {
    return args + 0
}
function quoted(args, n,    parts, count) {
    # the n-th quoted string among the arguments
    count = split(args, parts, "\"")
    return 2 * n <= count ? parts[2 * n] : ""
}
function result_of(line) {
    if (match(line, / = -?[0-9]+( [A-Z]+ \(.*\))?$/)) {
        return substr(line, RSTART + 3) + 0
    }
    return -1
}
# An event at its entry (seq) with its result known (line whole).
function event(name, args, result, entry,    fd, temporary) {
    if (name == "openat" && result >= 0) {
        temporary = args ~ /O_TMPFILE/ || (args ~ /O_CREAT/ && quoted(args, 1) ~ /fenwisk-/)
        open_temporary[result] = temporary
        written[result] = -1
        flushed[result] = -1
        if (temporary && args ~ /O_CREAT/) {
            named[quoted(args, 1)] = result
        }
    } else if (name == "linkat" && result == 0) {
        fd = first_fd(args)
        if (quoted(args, 1) ~ /^\/proc\/self\/fd\//) {
            fd = substr(quoted(args, 1), 15) + 0
            named[quoted(args, 2)] = fd
        } else {
            named[quoted(args, 2)] = fd
        }
    } else if (name == "write" || name == "pwrite64") {
        fd = first_fd(args)
        if (open_temporary[fd]) {
            written[fd] = entry
        }
    } else if (name == "fsync" && result == 0) {
        fd = first_fd(args)
        if (open_temporary[fd] && entry > flushed[fd]) {
            flushed[fd] = entry
        }
    } else if (name == "syncfs" && result == 0) {
        for (fd in open_temporary) {
            if (open_temporary[fd] && entry > flushed[fd]) {
                flushed[fd] = entry
            }
        }
    } else if (name == "close") {
        open_temporary[first_fd(args)] = 0
    }
}
# A rename, judged as it starts.
function rename_starts(args,    source, fd) {
    source = quoted(args, 1)
    if (source !~ /fenwisk-/ || (source in exchanged)) {
        return
    }
    exchanged[source] = 1
    put++
    if (!(source in named)) {
        print "renamed, never made: " source
        bad = 1
        return
    }
    fd = named[source]
    if (!(flushed[fd] > written[fd])) {
        print "renamed before it was flushed: " source " (fd " fd ")"
        bad = 1
    }
}
{
    seq++
    pid = $1
    line = call_of($0)
    if (line ~ /^<\.\.\. [a-z0-9_]+ resumed>/) {
        if (!(pid in pending)) {
            next
        }
        rest = line
        sub(/^<\.\.\. [a-z0-9_]+ resumed>/, "", rest)
        whole = pending[pid] rest
        entry = pending_seq[pid]
        delete pending[pid]
        if (whole ~ /^(close|rename)/) {
            next # taken as it started
        }
    } else if (line ~ /<unfinished \.\.\.>$/) {
        sub(/ *<unfinished \.\.\.>$/, "", line)
        pending[pid] = line
        pending_seq[pid] = seq
        if (line ~ /^rename/) {
            match(line, /\(/)
            rename_starts(substr(line, RSTART + 1))
        }
        # A descriptor being closed may be given to another thread's open
        # before the close returns.
        if (line ~ /^close\(/) {
            open_temporary[substr(line, 7) + 0] = 0
        }
        next
    } else {
        whole = line
        entry = seq
        if (whole ~ /^rename/) {
            match(whole, /\(/)
            rename_starts(substr(whole, RSTART + 1))
        }
    }
    if (!match(whole, /^[a-z0-9_]+\(/)) {
        next
    }
    name = substr(whole, 1, RLENGTH - 1)
    event(name, substr(whole, RLENGTH + 1), result_of(whole), entry)
}
END {
    if (put != renames) {
        print "put in place: " put + 0 ", expected " renames
        bad = 1
    }
    exit bad
}
