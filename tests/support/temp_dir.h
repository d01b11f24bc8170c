// A fresh directory under /tmp for one test, removed with everything in it
// at the end.
#pragma once

#include <stdlib.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace norvik::test {

class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/norvik-test-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Removes the directory only when it is empty, so that a file left
    // behind shows.
    bool removeIfEmpty() {
        std::error_code error;
        return std::filesystem::remove(path_, error);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace norvik::test
