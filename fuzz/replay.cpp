// Runs a fuzz target on every file of the given files and folders, without
// libFuzzer: the corpora become a regular test of every build.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Collects the inputs into one sorted list, sets the linked target up once and passes it each
// file's bytes in turn. A finding aborts the process inside the target, so reaching the final
// count means that every input ran through.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv)
{
    std::vector<std::filesystem::path> inputs;
    for (int k = 1; k < argc; ++k) {
        const std::filesystem::path p = std::filesystem::absolute(argv[k]);
        if (std::filesystem::is_directory(p)) {
            for (const auto& e : std::filesystem::recursive_directory_iterator(p))
                if (e.is_regular_file()) inputs.push_back(e.path());
        } else {
            inputs.push_back(p);
        }
    }
    // Directory iteration has no specified order; sorting makes replays of the same files run
    // alike.
    std::sort(inputs.begin(), inputs.end());
    // Having nothing to replay counts as a failure, so an empty corpus folder cannot pass as a
    // successful test.
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs\n");
        return 1;
    }
    LLVMFuzzerInitialize(&argc, &argv);
    for (const auto& p : inputs) {
        std::ifstream in(p, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", p.c_str());
            return 1;
        }
        std::ostringstream s;
        s << in.rdbuf();
        const std::string bytes = s.str();
        // Printed before the run, so that after an abort the last name shown is the input
        // responsible.
        std::fprintf(stderr, "%s\n", p.filename().c_str());
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("%zu inputs replayed\n", inputs.size());
    return 0;
}
