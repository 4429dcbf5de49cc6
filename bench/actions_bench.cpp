// In-process timings of update ALL (different data), its verify, its save and a dump of a 2 MB
// image, next to a plain copy and a plain compare of the same files with read() and write().

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/main_routine.h"
#include "platform/host_platform.h"

namespace {

// Both scratch files have this size and set_bytes counts it once per iteration, so the throughput
// figures hold only while a benchmark goes through this many bytes each time.
constexpr std::size_t IMAGE_SIZE = 0x200000;

// The host platform with the console discarded (the dump's text is still formatted) and no
// keys: every prompt reads Enter.
class QuietPlatform : public vortane::HostPlatform {
public:
    void write_out(const char*, std::size_t size) override { written += size; }
    void flush_out() override {}
    void write_err(const char*, std::size_t size) override { written += size; }
    bool key_waiting() override { return false; }
    int read_key() override { return 13; }
    std::size_t written = 0;
};

// A fixed seed gives the same bytes in each run, so the timings of different runs compare like
// with like. The cast keeps the low 8 bits of each 32-bit number.
std::string random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(generator());
    return bytes;
}

// The stream is a temporary: it is flushed and closed at the end of the statement, so the next
// reader finds the whole file. Earlier content is dropped.
void put_file(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A scratch directory with the image and a data file of other bytes, made the working directory.
class Scratch {
public:
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vortane-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
        // Taken before the change of directory, because the destructor has to go back there.
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
        image = random_bytes(IMAGE_SIZE, 1);
        put_file("flash.bin", image);
        put_file("data.bin", random_bytes(IMAGE_SIZE, 2));
    }
    ~Scratch() {
        // Leaves the directory before deleting it, so the process does not stay in a removed one.
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(path_);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::string image;

private:
    std::filesystem::path path_, previous_;
};

// Puts the program name, the service word and -i before the action: {"v", "all", "data.bin"}
// becomes six arguments. Each call has a new platform, so no count carries over.
int run(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), {"vortane", VORTANE_SERVICE_WORD, "-i"});
    QuietPlatform platform;
    const int code = vortane::run_program(platform, static_cast<int>(arguments.size()), arguments.data());
    benchmark::DoNotOptimize(platform.written);
    return code;
}

// To be called after the loop, when iterations() is the full count: 10 iterations give 20 MB.
void set_bytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(IMAGE_SIZE));
}

void BM_UpdateAllDifferentData(benchmark::State& state) {
    Scratch scratch;
    for (auto _ : state) {
        // The update changes flash.bin, so without this the second iteration would start from the
        // very data it is to write. The restoring is not timed.
        state.PauseTiming();
        put_file("flash.bin", scratch.image);
        state.ResumeTiming();
        if (run({"u", "all", "data.bin"}) != 0) state.SkipWithError("update failed");
    }
    set_bytes(state);
}

void BM_VerifyAll(benchmark::State& state) {
    Scratch scratch;
    // Replaces the differing data.bin of the constructor, so that the verify has equal bytes to
    // compare.
    put_file("data.bin", scratch.image);
    for (auto _ : state) {
        if (run({"v", "all", "data.bin"}) != 0) state.SkipWithError("verify failed");
    }
    set_bytes(state);
}

void BM_SaveAll(benchmark::State& state) {
    Scratch scratch;
    for (auto _ : state) {
        if (run({"s", "all", "-y", "out.bin"}) != 0) state.SkipWithError("save failed");
    }
    set_bytes(state);
}

void BM_DumpAll(benchmark::State& state) {
    Scratch scratch;
    for (auto _ : state) {
        if (run({"d", "all"}) != 0) state.SkipWithError("dump failed");
    }
    set_bytes(state);
}

// The baselines: what cp and cmp do, in 64 KB pieces.
void BM_CopyFile(benchmark::State& state) {
    Scratch scratch;
    std::vector<char> buffer(0x10000);
    for (auto _ : state) {
        const int in = ::open("flash.bin", O_RDONLY);
        const int out = ::open("copy.bin", O_WRONLY | O_CREAT | O_TRUNC, 0666);
        // A full pass is 32 reads of 0x10000 bytes and one more that returns 0 and ends the loop.
        for (ssize_t got; (got = ::read(in, buffer.data(), buffer.size())) > 0;) {
            if (::write(out, buffer.data(), static_cast<std::size_t>(got)) != got) state.SkipWithError("write failed");
        }
        ::close(in);
        ::close(out);
    }
    set_bytes(state);
}

void BM_CompareFiles(benchmark::State& state) {
    Scratch scratch;
    put_file("data.bin", scratch.image);
    std::vector<char> a(0x10000), b(0x10000);
    for (auto _ : state) {
        const int first = ::open("flash.bin", O_RDONLY);
        const int second = ::open("data.bin", O_RDONLY);
        bool same = true;
        for (ssize_t got; (got = ::read(first, a.data(), a.size())) > 0;) {
            // Asks for as many bytes as the first file gave, so both files stay at the same
            // offset; a shorter second file counts as a difference.
            if (::read(second, b.data(), static_cast<std::size_t>(got)) != got ||
                std::memcmp(a.data(), b.data(), static_cast<std::size_t>(got)) != 0) {
                // No early exit: the whole file is read whatever is found, as set_bytes assumes.
                same = false;
            }
        }
        benchmark::DoNotOptimize(same);
        ::close(first);
        ::close(second);
    }
    set_bytes(state);
}

BENCHMARK(BM_UpdateAllDifferentData)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareFiles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
