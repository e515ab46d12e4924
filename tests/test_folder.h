// A fresh temporary folder per test, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace dpx {

class test_folder {
public:
    /// `suffix` tells apart two folders of one test.
    explicit test_folder(std::string_view suffix = {})
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = "dpx_test";
        if (info) name += std::string("_") + info->test_suite_name() + "_" + info->name();
        if (!suffix.empty()) name += "_" + std::string(suffix);
        for (char& c : name)
            if (c == '/') c = '_';
        path_ = std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~test_folder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    test_folder(const test_folder&) = delete;
    test_folder& operator=(const test_folder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    /// Writes `content` to the relative file `name` (forward slashes or
    /// back-slashes), making folders.
    void write(std::string_view name, std::string_view content) const
    {
        const auto p = path_ / relative(name);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }

    /// The whole content of the relative file `name`; empty if missing.
    std::string read(std::string_view name) const
    {
        std::ifstream in(path_ / relative(name), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    static std::string relative(std::string_view name)
    {
        std::string p(name);
        for (char& c : p)
            if (c == '\\') c = '/';
        return p;
    }

    std::filesystem::path path_;
};

}  // namespace dpx
