/*
 * Creates a uniquely named folder under the system temporary directory and removes it with all its
 * contents when the object is destroyed. read and write work on paths relative to that folder.
 */
#include "support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>

namespace kx::test {

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    // A random value, a clock tick count and a process-wide counter together keep names apart
    // across processes and within one.
    path_ = std::filesystem::temp_directory_path() /
            ("kx-test-" + std::to_string(rd()) + "-" + std::to_string(stamp) + "-" +
             std::to_string(counter++));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::read(const std::filesystem::path& relative) const {
    // An unopened stream yields nothing, so reading a missing file returns an empty string.
    std::ifstream in(path_ / relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void TempDir::write(const std::filesystem::path& relative, const std::string& content) const {
    // Missing parent folders are created first, so a test can write into nested paths directly.
    std::filesystem::create_directories((path_ / relative).parent_path());
    std::ofstream out(path_ / relative, std::ios::binary);
    out << content;
}

}  // namespace kx::test
