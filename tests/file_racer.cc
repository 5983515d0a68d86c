// The other side of the races the files tests run against --in-place: an
// attacker that swaps a directory or a file under a run, one that watches
// for the new file and tries to read it, and writers that take no lock.
// Each loop stops by itself after SECONDS, and prints the hits it saw
// ("hits N"); the writers run fenwisk themselves, over and over.
//
// usage: file_racer exchange A B SECONDS NAME      rename A and B into each other
//        file_racer relink DIR NAME TARGET SECONDS NAME a file, then a link to TARGET, ...
//        file_racer peek DIR MARKER SECONDS        read any new file in DIR
//        file_racer append|rewrite|rename FENWISK FILE SECONDS
//        file_racer whole DIR ORIGINAL EXPECTED    each file one or the other; no other file
//        file_racer swap-on-open WATCHED PATH TARGET LATE SECONDS   once WATCHED is
//                                                  opened (and LATE not yet), PATH moved
//                                                  aside and made a link to TARGET
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

clock_type::time_point deadline(const char *seconds) {
    return clock_type::now() +
           std::chrono::milliseconds(static_cast<long>(std::strtod(seconds, nullptr) * 1000));
}

bool read_file(const std::string &path, std::string &content) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream all;
    all << in.rdbuf();
    content = all.str();
    return true;
}

// Written whole under another name, then renamed into place.
void put_file(const std::string &path, const std::string &content) {
    std::string temporary = path + ".racer";
    std::ofstream(temporary, std::ios::binary) << content;
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        std::perror("file_racer: rename");
        std::exit(2);
    }
}

int hits = 0;

int finish() {
    std::printf("hits %d\n", hits);
    return 0;
}

// A and B swapped in a loop; NAME in A (the directory A is at the start)
// made again every few swaps, so that it always needs a trim.
int exchange(const char *a, const char *b, const char *seconds, const char *name) {
    auto end = deadline(seconds);
    int first = open(a, O_RDONLY | O_DIRECTORY);
    std::string temporary = std::string(name) + ".racer";
    for (unsigned turn = 0; first >= 0 && clock_type::now() < end; ++turn) {
        if (turn % 16 == 0) {
            int fd = openat(first, temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            std::string content = "<d><title>  PWNED  </title></d>\n";
            if (fd < 0 || write(fd, content.data(), content.size()) < 0 || close(fd) != 0 ||
                renameat(first, temporary.c_str(), first, name) != 0) {
                std::perror("file_racer: exchange");
                return 2;
            }
        }
        if (renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) != 0) {
            std::perror("file_racer: exchange");
            return 2;
        }
    }
    return finish();
}

// NAME and NAME.link exchanged in a loop, one a regular file needing a
// trim (made again every few turns), the other a link to TARGET.
int relink(const char *dir, const char *name, const char *target, const char *seconds) {
    auto end = deadline(seconds);
    std::string path = std::string(dir) + "/" + name;
    std::string link = path + ".link";
    unlink(link.c_str());
    if (symlink(target, link.c_str()) != 0) {
        std::perror("file_racer: relink");
        return 2;
    }
    for (unsigned turn = 0; clock_type::now() < end; ++turn) {
        if (turn % 32 == 0) {
            put_file(turn % 2 == 0 ? path : link, "<d><title>  mine  </title></d>\n");
        }
        if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) != 0) {
            std::perror("file_racer: relink");
            return 2;
        }
    }
    return finish();
}

// Every file made in DIR is opened as soon as it is seen, and again until
// it goes; content with MARKER read from one is a hit.
int peek(const char *dir, const char *marker, const char *seconds) {
    auto end = deadline(seconds);
    int watch = inotify_init1(IN_NONBLOCK);
    if (watch < 0 || inotify_add_watch(watch, dir, IN_CREATE | IN_MOVED_TO) < 0) {
        std::perror("file_racer: inotify");
        return 2;
    }
    alignas(inotify_event) char events[4096];
    while (clock_type::now() < end) {
        pollfd ready{.fd = watch, .events = POLLIN, .revents = 0};
        if (poll(&ready, 1, 50) <= 0) {
            continue;
        }
        ssize_t got = read(watch, events, sizeof events);
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(events + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->len == 0) {
                continue;
            }
            std::string path = std::string(dir) + "/" + event->name;
            auto give_up = clock_type::now() + std::chrono::milliseconds(20);
            for (;;) {
                int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
                if (fd >= 0) {
                    // Opened: what it holds now or later is readable.
                    for (int tries = 0; tries < 2000; ++tries) {
                        char buffer[4096];
                        ssize_t n = pread(fd, buffer, sizeof buffer - 1, 0);
                        if (n > 0) {
                            buffer[n] = 0;
                            if (std::strstr(buffer, marker)) {
                                ++hits;
                                break;
                            }
                        }
                    }
                    close(fd);
                    break;
                }
                if (errno == ENOENT || clock_type::now() > give_up) {
                    break;
                }
            }
        }
    }
    return finish();
}

pid_t start_fenwisk(const char *fenwisk, const char *file) {
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execl(fenwisk, fenwisk, "--in-place", "-e", "title", file, static_cast<char *>(nullptr));
        _exit(127);
    }
    return child;
}

bool running(pid_t child) {
    int status = 0;
    return waitpid(child, &status, WNOHANG) == 0;
}

// A document of about a megabyte (or lines of 64 bytes): a title to trim,
// and lines of letter.
std::string document(const std::string &title, char letter, int lines = 16000) {
    std::string text = "<d><title>  " + title + "  </title>\n";
    std::string line = "<p>" + std::string(60, letter) + "</p>\n";
    for (int i = 0; i < lines; ++i) {
        text += line;
    }
    return text + "</d>\n";
}

// Comments appended, each by its own open, while fenwisk runs: every one
// must be in the file once it has ended.
int appending(const char *fenwisk, const char *file, const char *seconds) {
    auto end = deadline(seconds);
    long counter = 0;
    while (clock_type::now() < end) {
        put_file(file, document("appended", 'a'));
        std::vector<long> appended;
        pid_t child = start_fenwisk(fenwisk, file);
        while (running(child)) {
            std::string comment = "<!--a" + std::to_string(++counter) + "-->\n";
            int fd = open(file, O_WRONLY | O_APPEND);
            if (fd >= 0 &&
                write(fd, comment.data(), comment.size()) == static_cast<ssize_t>(comment.size())) {
                appended.push_back(counter);
            }
            close(fd);
            usleep(500);
        }
        std::string content;
        read_file(file, content);
        for (long number : appended) {
            hits += content.find("<!--a" + std::to_string(number) + "-->") == std::string::npos;
        }
    }
    return finish();
}

// Whether content is the document of one letter, trimmed or not.
bool one_letter(const std::string &content) {
    std::size_t title = content.find("<title>");
    std::size_t at = content.find_first_not_of(' ', title + 7);
    if (title == std::string::npos || at == std::string::npos) {
        return false;
    }
    char letter = content[at];
    std::set<char> letters;
    for (std::size_t p = content.find("<p>"); p != std::string::npos;
         p = content.find("<p>", p + 3)) {
        letters.insert(content[p + 3]);
    }
    std::string written = document(std::string(1, letter), letter);
    std::string trimmed = written;
    trimmed.replace(trimmed.find("  "), 5, 1, letter);
    return letters.size() == 1 && (content == written || content == trimmed);
}

// The whole file rewritten in place, the same length, in pieces, while
// fenwisk runs: after each pass the file is the one written, all of it.
int rewriting(const char *fenwisk, const char *file, const char *seconds) {
    auto end = deadline(seconds);
    char letter = 'a';
    while (clock_type::now() < end) {
        put_file(file, document(std::string(1, letter), letter));
        pid_t child = start_fenwisk(fenwisk, file);
        while (running(child)) {
            letter = letter == 'z' ? 'a' : static_cast<char>(letter + 1);
            std::string text = document(std::string(1, letter), letter);
            int fd = open(file, O_WRONLY);
            for (std::size_t at = 0; fd >= 0 && at < text.size(); at += 1 << 14) {
                std::size_t size = std::min<std::size_t>(1 << 14, text.size() - at);
                if (pwrite(fd, text.data() + at, size, static_cast<off_t>(at)) < 0) {
                    break;
                }
            }
            close(fd);
            std::string content;
            read_file(file, content);
            hits += !one_letter(content);
        }
    }
    return finish();
}

long version_of(const std::string &content) {
    std::size_t at = content.find("<title>");
    at = content.find('v', at);
    return at == std::string::npos ? -1 : std::strtol(content.c_str() + at + 1, nullptr, 10);
}

// New versions renamed over the file while fenwisk runs: none is undone.
// The run exchanges its content with the file and, finding another version
// taken out, exchanges it back: for that moment a reader can see the old
// version, so what counts is the file once the run is over, with no newer
// version put since the older one was seen.
int renaming(const char *fenwisk, const char *file, const char *seconds) {
    auto end = deadline(seconds);
    long version = 0;
    while (clock_type::now() < end) {
        put_file(file, document('v' + std::to_string(++version), 'r', 2000));
        pid_t child = start_fenwisk(fenwisk, file);
        bool last = false;
        bool seen_older = false;
        while (!last) {
            last = !running(child);
            std::string content;
            read_file(file, content);
            seen_older = seen_older || version_of(content) != version;
            if (!last && !seen_older) {
                put_file(file, document('v' + std::to_string(++version), 'r', 2000));
            }
        }
        std::string content;
        read_file(file, content);
        hits += version_of(content) != version;
    }
    return finish();
}

// After a run was killed: every file in DIR is the one in ORIGINAL or the
// one in EXPECTED of its name. Any other file is a hit, and is told apart
// as "left whole" when it holds in full what one of them holds.
int whole(const char *dir, const char *original, const char *expected) {
    DIR *listing = opendir(dir);
    if (!listing) {
        std::perror("file_racer: opendir");
        return 2;
    }
    std::set<std::string> contents;
    std::vector<std::string> others;
    int files = 0;
    for (const dirent *entry; (entry = readdir(listing));) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        ++files;
        std::string content, before, after;
        read_file(std::string(dir) + "/" + name, content);
        if (!read_file(std::string(original) + "/" + name, before) ||
            !read_file(std::string(expected) + "/" + name, after)) {
            others.push_back(name);
            continue;
        }
        contents.insert(before);
        contents.insert(after);
        if (content != before && content != after) {
            std::printf("neither: %s\n", name.c_str());
            ++hits;
        }
    }
    closedir(listing);
    for (const std::string &name : others) {
        std::string content;
        read_file(std::string(dir) + "/" + name, content);
        std::printf("left %s: %s\n", contents.count(content) ? "whole" : "partial", name.c_str());
        ++hits;
    }
    std::printf("files %d\n", files);
    return finish();
}

// The walk's window: the run has listed every file and opened its first
// (WATCHED) when PATH, a directory or a file further on, becomes a link.
// LATE is the file the swap must come before: one whose open has already
// been seen when the swap would be made means the run was there first.
// Prints "swapped 1" when the swap came in time, "swapped late" when it
// came after LATE was opened (or not at all), "swapped 0" when nothing was
// seen within SECONDS.
int swap_on_open(const char *watched, const char *path, const char *target, const char *late,
                 const char *seconds) {
    auto end = deadline(seconds);
    int watch = inotify_init1(IN_NONBLOCK);
    int first = watch < 0 ? -1 : inotify_add_watch(watch, watched, IN_OPEN);
    int last = first < 0 ? -1 : inotify_add_watch(watch, late, IN_OPEN);
    if (last < 0) {
        std::perror("file_racer: inotify");
        return 2;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    alignas(inotify_event) char events[4096];
    while (clock_type::now() < end) {
        pollfd ready{.fd = watch, .events = POLLIN, .revents = 0};
        ssize_t got = 0;
        if (poll(&ready, 1, 10) <= 0 || (got = read(watch, events, sizeof events)) <= 0) {
            continue;
        }
        bool too_late = false;
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(events + at);
            too_late |= event->wd == last;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
        if (too_late) {
            std::printf("swapped late\n");
            return 0;
        }
        std::string aside = std::string(path) + ".old";
        if (rename(path, aside.c_str()) != 0 || symlink(target, path) != 0) {
            std::perror("file_racer: swap-on-open");
            return 2;
        }
        std::printf("swapped 1\n");
        return 0;
    }
    std::printf("swapped 0\n");
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "exchange" && argc == 6) {
        return exchange(argv[2], argv[3], argv[4], argv[5]);
    }
    if (command == "relink" && argc == 6) {
        return relink(argv[2], argv[3], argv[4], argv[5]);
    }
    if (command == "peek" && argc == 5) {
        return peek(argv[2], argv[3], argv[4]);
    }
    if (command == "append" && argc == 5) {
        return appending(argv[2], argv[3], argv[4]);
    }
    if (command == "rewrite" && argc == 5) {
        return rewriting(argv[2], argv[3], argv[4]);
    }
    if (command == "rename" && argc == 5) {
        return renaming(argv[2], argv[3], argv[4]);
    }
    if (command == "swap-on-open" && argc == 7) {
        return swap_on_open(argv[2], argv[3], argv[4], argv[5], argv[6]);
    }
    if (command == "whole" && argc == 5) {
        return whole(argv[2], argv[3], argv[4]);
    }
    std::fprintf(
        stderr,
        "usage: file_racer exchange|relink|peek|append|rewrite|rename|whole|swap-on-open ...\n");
    return 2;
}
