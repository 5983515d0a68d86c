// Runs a fuzz target over saved inputs, for builds without libFuzzer.
#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
// Weak, so a target that does not define it still links; its address is then null, which main
// tests before the call.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace {

bool replay(const std::string &path, int &count) {
    // A path that does not open as a directory is read as a file.
    if (DIR *dir = opendir(path.c_str())) {
        while (dirent *entry = readdir(dir)) {
            // Skipping names that start with a dot keeps . and .. from recursing without end, and
            // passes over hidden files too.
            if (entry->d_name[0] != '.' && !replay(path + "/" + entry->d_name, count)) {
                closedir(dir);
                return false;
            }
        }
        closedir(dir);
        return true;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    std::ostringstream content;
    content << file.rdbuf();
    std::string bytes = content.str();
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    ++count;
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (LLVMFuzzerInitialize) {
        LLVMFuzzerInitialize(&argc, &argv);
    }
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        if (!replay(argv[i], count)) {
            return 1;
        }
    }
    std::printf("replayed %d inputs\n", count);
    // Having replayed nothing counts as failure, so an empty directory or a missing argument does
    // not pass.
    return count > 0 ? 0 : 1;
}
