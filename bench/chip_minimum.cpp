// The least chip time that turns one flash content into another on a chip, by the chip's
// record (support/differential_work.h, the model the tests hold the update to), for
// bench/run.sh to set beside the simulated panel's chip_busy_us.
//
//   chip-minimum CHIP BEFORE AFTER    prints: erases programmed_bytes chip_busy_us

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "flash/chip.h"
#include "support/differential_work.h"

namespace {

std::string read_all(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: chip-minimum CHIP BEFORE AFTER\n");
        return 2;
    }
    const std::string name = argv[1];
    for (const vortane::Chip* chip : vortane::chip_probe_order()) {
        std::string lower = chip->name;
        for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (lower != name) continue;
        const std::string before = read_all(argv[2]);
        const std::string after = read_all(argv[3]);
        if (before.size() != static_cast<std::size_t>(chip->size) || after.size() != before.size()) {
            std::fprintf(stderr, "chip-minimum: the files are not of the chip's size\n");
            return 2;
        }
        const vortane::testing::DifferentialWork work = vortane::testing::differential_work(*chip, before, after);
        std::printf("%zu %zu %llu\n", work.erased.size(), work.programmed_bytes,
                    static_cast<unsigned long long>(work.chip_busy_us));
        return 0;
    }
    std::fprintf(stderr, "chip-minimum: unknown chip %s\n", name.c_str());
    return 2;
}
