// A fresh directory for one test, removed again at its end, and helpers to
// put files in it and read them back byte for byte.
#ifndef FENMAR_TESTS_SUPPORT_SCRATCH_DIR_H
#define FENMAR_TESTS_SUPPORT_SCRATCH_DIR_H

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace fenmar::testing {

class ScratchDir {
public:
    ScratchDir() {
        std::random_device seed;
        std::filesystem::path base = std::filesystem::temp_directory_path();
        for (;;) {
            path_ = base / ("fenmar-test-" + std::to_string(seed()));
            if (std::filesystem::create_directory(path_)) break;
        }
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    void write(const std::string& name, const std::string& bytes) const {
        std::filesystem::path file = path_ / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary);
        out << bytes;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }
    // Makes `name` a file of `size` bytes that takes (next to) no room on
    // disk, or sets the size of one made so before; false when the system
    // refuses.
    bool writeSparse(const std::string& name, std::uint64_t size) const;

private:
    std::filesystem::path path_;
};

}  // namespace fenmar::testing

#endif
