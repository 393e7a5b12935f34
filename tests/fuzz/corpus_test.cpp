/*
 * Feeds stored input files to a fuzz target's check and expects an empty string back for each. The
 * target's name picks the folders, and the file's path is printed with a failure.
 */
#include "corpus_test.h"

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> files;
    // A folder that cannot be opened gives an empty list, so a target needs no regressions folder.
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') {
                files.push_back(dir + "/" + e->d_name);
            }
        }
        closedir(d);
    }
    // readdir promises no order; sorting keeps runs and their reports the same everywhere.
    std::sort(files.begin(), files.end());
    return files;
}

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void check_all(const FuzzTarget& target, const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        std::string bytes = contents(file);
        // Not fatal, so one failing file does not hide the others.
        EXPECT_EQ("", target.check(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
            << file;
    }
}

}  // namespace

// Seeds must exist (a target with none would check nothing); findings are kept beside them.
TEST_P(FuzzInputs, SeedsAndFindingsKeepEveryPromise) {
    const std::string name = GetParam().name;
    std::vector<std::string> seeds = files_in(FUZZ_DATA_DIR "/corpus/" + name);
    ASSERT_FALSE(seeds.empty()) << "no seed inputs for " << name;
    check_all(GetParam(), seeds);
    check_all(GetParam(), files_in(FUZZ_DATA_DIR "/regressions/" + name));
}
