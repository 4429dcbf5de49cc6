// Writes the seed corpus of every fuzz target into the directory given (fuzz/corpus in the
// repository): small inputs built from valid firmware, each a few variations of it. Run it
// again after changing an input format; the seeds are kept in the repository.
//     build-fuzz/fuzz/fuzz-make-corpus fuzz/corpus

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "sample_firmware.h"

namespace {

using vortane::sample::Bytes;
namespace sample = vortane::sample;

// Set by main before the first seed is written; seed puts the directory of each target below it.
std::filesystem::path g_root;

// Writes one input to g_root/target/name. A file of that name is replaced, but a seed that is
// renamed or dropped here leaves its old file on disk. Empty bytes give an empty file, and a
// failed open, write or close ends the program with code 1.
void seed(const std::string& target, const std::string& name, const Bytes& bytes) {
    const std::filesystem::path directory = g_root / target;
    std::filesystem::create_directories(directory);
    std::FILE* file = std::fopen((directory / name).c_str(), "wb");
    if (file == nullptr || (!bytes.empty() && std::fwrite(bytes.data(), bytes.size(), 1, file) != 1) ||
        std::fclose(file) != 0) {
        std::perror(name.c_str());
        std::exit(1);
    }
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The left side comes in by value and is grown, so a chain of + lists the fields in the order in
// which they stand in the input.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Highest of the count bytes first: be(0x12345, 3) gives 01 23 45. Bits above those bytes are
// dropped.
Bytes be(std::uint32_t value, int count) {
    Bytes bytes;
    for (int i = count - 1; i >= 0; --i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return bytes;
}

// A patch record of the fuzzers: 3-byte offset, count, bytes.
Bytes patch(std::uint32_t offset, const Bytes& bytes) { return be(offset, 3) + Bytes{static_cast<std::uint8_t>(bytes.size())} + bytes; }

// Arguments separated by zero bytes.
Bytes arguments(const std::vector<std::string>& words) {
    Bytes bytes;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The zero goes between words only: {"u", "bios"} becomes six bytes, and an empty list
        // becomes an empty input.
        if (i > 0) bytes.push_back(0);
        bytes = bytes + text(words[i]);
    }
    return bytes;
}

void command_line_seeds() {
    const std::vector<std::vector<std::string>> lines = {
        {"u", "bios", "xpress.rom"},
        {"s", "qx", "tk310.bin"},
        {"d", "part", "-o=10000", "-l=256"},
        {"QUETZAL", "d", "part", "-o=10000", "-l=256"},
        {"QUETZAL", "e", "part", "-o=20000", "-l1"},
        {"QUETZAL", "i", "all", "-i=tk310fla.img"},
        {"QUETZAL", "-i", "-s=1m", "u", "all", "flash.rom", "-c"},
        {"QUETZAL", "s", "bios", "-o=0", "-y", "-l=64kb"},
        {"-bdry", "v", "logo", "logo.bin"},
        {"/b", "I", "QX"},
        {"Update", "BIOS"},
        {"d", "bios", "file.bin"},
        {"e", "bios"},
        {"-?"},
        {"QUETZAL", "-h"},
        {"-"},
        {},
    };
    // Files are named by position, line0 to line16, so a line added in the middle shifts the names
    // of those after it. The empty list makes line16 an empty file.
    int n = 0;
    for (const auto& line : lines) seed("command_line", "line" + std::to_string(n++), arguments(line));
}

void firmware_header_seeds() {
    const Bytes bios = sample::make_bios();
    // Thirteen bytes that stand before the header text in each seed of this target. The values 20
    // and 0x1a2b come back in the text of hex_upper_x as 0X14 and 0X1A2B.
    const Bytes choices_and_values = Bytes{1} + be(20, 2) + be(1, 2) + be(107, 2) + be(0x40000, 3) + be(0x1a2b, 2) + Bytes{0};
    // The first four bytes declare a size made of the line, its zero byte and data_size, yet the
    // seed itself ends two bytes after that zero. So a header can speak of 0x40000 bytes of data
    // while the seed stays small.
    auto header_seed = [&](const std::string& name, const std::string& line, std::uint32_t data_size) {
        seed("firmware_header", name, be(static_cast<std::uint32_t>(line.size() + 1 + data_size), 4) +
                                          choices_and_values + text(line) + Bytes{0, 0x24, 0x50});
    };
    sample::HeaderSpec fields;
    header_seed("valid", sample::make_header_line(fields, bios), 0x40000);
    // One less than the 0x40000 bytes that header_seed counts after the line.
    fields.length = 0x3FFFF;
    header_seed("short_len", sample::make_header_line(fields, bios), 0x40000);
    // Back to the defaults, so that each seed differs from the valid one in a single field.
    fields = {};
    fields.date = "1.2.2007";
    header_seed("bad_date", sample::make_header_line(fields, bios), 0x40000);
    fields = {};
    // Puts the word chk inside a value, where a search for the bare name could take it for the
    // attribute.
    fields.material = "TKC310 chk BIOS";
    header_seed("hidden_chk", sample::make_header_line(fields, bios), 0x40000);
    // 4294967316 is 2^32 + 20, so a reader that keeps only 32 bits would see 20, the first value
    // in choices_and_values. 65535 is the largest number that fits 16 bits.
    header_seed("lower_case", "<firmware dev=\"4294967316\" fct=\"#\" var=\"0\" use=\"bio\" ver=\"65535\" len=\"0x40000\" "
                              "chk=\"0xffff\" mat=\"x\"/>", 0x40000);
    header_seed("hex_upper_x", "<Firmware Dev=\"0X14\" Fct=\"##\" Var=\"\" Use=\"\" Ver=\"\" Len=\"\" Chk=\"0X1A2B\"/>", 16);
    // The text stops inside the tag, without a closing "/>", and no data is counted after its zero
    // byte.
    header_seed("no_end", "<Firmware Dev=\"0020\"", 0);
    // Written without header_seed, which would append a zero byte: here 1100 characters follow
    // with no zero among them, against a declared 2000.
    seed("firmware_header", "no_zero", be(2000, 4) + choices_and_values + text(std::string(1100, 'x')));
}

void bios_check_seeds() {
    const std::uint8_t D_CHECKED = 0x01 | 0x04 | (1 << 4);  // 'D', check_device, 640x480
    const std::uint8_t ROM = 0x80;
    // The choices, the form, a 3-byte cut (0 in the seeds left whole) and patches. The raw seeds
    // further down use form 0 and have no cut field: their data follow the form byte directly.
    auto sampled = [](std::uint8_t choices, std::uint8_t form, std::uint32_t cut, const Bytes& patches = {}) {
        return Bytes{choices, form} + be(cut, 3) + patches;
    };
    seed("bios_check", "file_with_header", sampled(D_CHECKED, 1, 0));
    seed("bios_check", "bare_rom", sampled(D_CHECKED | ROM, 2, 0));
    seed("bios_check", "header_cut_in_data", sampled(D_CHECKED, 1, 0x1000));
    seed("bios_check", "rom_cut_in_xpr", sampled(D_CHECKED | ROM, 2, 0x30002));
    // 0x3E02A is 0x3E000 + 42: the cut falls right behind a signature text of 42 characters that
    // starts at 0x3E000, the place the lower-case seed patches.
    seed("bios_check", "rom_cut_after_signature", sampled(D_CHECKED | ROM, 2, 0x3E02A));
    seed("bios_check", "rom_other_family", sampled(0x02 | 0x04 | ROM, 2, 0));
    seed("bios_check", "rom_signature_lower_case", sampled(D_CHECKED | ROM, 2, 0, patch(0x3E000, text("holmgrenn"))));
    // The text is 42 (0x2A) bytes long, so from 0x3FFD6 it ends exactly at 0x40000. A longer or
    // shorter text needs another offset to touch the end.
    seed("bios_check", "rom_signature_at_end", sampled(D_CHECKED | ROM, 2, 0, patch(0x3FFD6, text("Holmgrenn + Vestal  Anlagen-Regeltechnik D"))));
    seed("bios_check", "header_qvga", sampled(0x01 | 0x04, 1, 0));
    seed("bios_check", "header_no_pc_type", sampled(0x04, 1, 0));
    seed("bios_check", "raw_short", Bytes{D_CHECKED | ROM, 0} + text("$PAD") + Bytes(60, 0x5A));
    seed("bios_check", "raw_header_only", Bytes{D_CHECKED, 0} + text(sample::make_header_line({}, sample::make_bios())));
    seed("bios_check", "raw_header_and_pad", Bytes{D_CHECKED, 0} + text(sample::make_header_line({}, sample::make_bios())) +
                                                 Bytes{0} + text("$PAD"));
}

Bytes small_logo(const std::function<void(sample::LogoSpec&)>& change = nullptr) {
    sample::LogoSpec fields;
    fields.total_size = 256;
    // The change runs before make_logo, so the logo is built from the altered fields. Without a
    // change the function object is empty, and calling it would throw.
    if (change) change(fields);
    return sample::make_logo(fields);
}

void logo_check_seeds() {
    const std::uint8_t D_CHECKED = 0x01 | 0x04 | (1 << 4);
    seed("logo_check", "valid", Bytes{D_CHECKED} + small_logo());
    seed("logo_check", "valid_image_mode", Bytes{0x08} + small_logo());
    seed("logo_check", "other_family", Bytes{D_CHECKED} + small_logo([](auto& s) { s.platform = 4; }));
    // D_CHECKED already has 1 in the field at bit 4. The OR still yields 3 here and 7 in the next
    // seed, because both contain that bit; a 2 would turn into 3.
    seed("logo_check", "resolution_mismatch", Bytes{D_CHECKED | (3 << 4)} + small_logo());
    seed("logo_check", "unknown_panel", Bytes{D_CHECKED | (7 << 4)} + small_logo([](auto& s) { s.resolution = 0x100; }));
    seed("logo_check", "old_header", Bytes{D_CHECKED} + small_logo([](auto& s) { s.header_version = 0; }));
    // The length field says 4096 in a logo of only 256 bytes.
    seed("logo_check", "length_beyond_file", Bytes{D_CHECKED} + small_logo([](auto& s) {
                                                  s.length = 0x1000;
                                                  s.fix_checksum = false;
                                              }));
    seed("logo_check", "length_shorter", Bytes{D_CHECKED} + small_logo([](auto& s) { s.length = 100; }));
    seed("logo_check", "long_name", Bytes{0x02 | 0x04} + small_logo([](auto& s) { s.name = std::string(32, '\x81'); }));
    Bytes cut = small_logo();
    // Shortened after building, so the fields still describe the whole logo.
    cut.resize(40);
    seed("logo_check", "header_cut", Bytes{D_CHECKED} + cut);
}

Bytes small_qx(std::uint32_t first, std::uint32_t second, std::size_t trailing) {
    sample::QxSpec fields;
    fields.code16 = {first, 3};
    fields.code32 = {second, 5};
    fields.trailing = trailing;
    return sample::make_qx(fields);
}

void qx_check_seeds() {
    seed("qx_check", "valid", Bytes{0x05} + small_qx(64, 64, 16));
    seed("qx_check", "no_trailing", Bytes{0x05} + small_qx(16, 32, 0));
    Bytes broken = small_qx(64, 64, 16);
    // The exclusive or changes the byte whatever its value was; storing a constant could leave it
    // as it is.
    broken[20] ^= 1;
    seed("qx_check", "bad_checksum", Bytes{0x05} + broken);
    Bytes cut = small_qx(64, 64, 0);
    // Cut after building, as with the 70 bytes below, so the sizes inside still promise the full
    // data.
    cut.resize(100);
    seed("qx_check", "cut_in_second", Bytes{0x05} + cut);
    Bytes second_missing = small_qx(64, 64, 0);
    second_missing.resize(70);
    seed("qx_check", "cut_in_second_header", Bytes{0x05} + second_missing);
    Bytes big = small_qx(64, 64, 16);
    // Adding 16 to 0xFFFFFFF0 in 32 bits gives 0, so an end computed in that width would wrap
    // round to the start of the data.
    sample::put_le32(big, 4, 0xFFFFFFF0);
    seed("qx_check", "huge_section", Bytes{0x05} + big);
}

// The content checks on data cut where a buffer check must stop: one byte of circumstances,
// then the data.
void buffer_edge_seeds() {
    // These land in the same directories as the seeds above; the buffer_ prefix keeps them from
    // replacing one of those.
    seed("logo_check", "buffer_logo", Bytes{1} + small_logo());
    seed("logo_check", "buffer_logo_long", Bytes{1} + small_logo([](auto& s) {
                                               s.length = 0x1000;
                                               s.fix_checksum = false;
                                           }));
    seed("qx_check", "buffer_qx", Bytes{2} + small_qx(64, 64, 16));
    seed("bios_check", "buffer_bios_start", Bytes{0} + text("$PAD") + Bytes(60, 0x5A));
}

void whole_run_seeds() {
    // what, how, -o, -l, keys, patches
    auto run = [](std::uint8_t what, std::uint8_t how, std::uint32_t offset, std::uint32_t length, const std::string& keys,
                  const Bytes& patches = {}) {
        // The key count is one byte, so a script can hold at most 255 keys. Patches begin right
        // after the last key.
        return Bytes{what, how} + be(offset, 3) + be(length, 3) + Bytes{static_cast<std::uint8_t>(keys.size())} +
               text(keys) + patches;
    };
    const std::uint8_t C = 0x40, KB512 = 0x00, MB1 = 0x20, MB2 = 0x30, PART = 0x08, DUMP = 0x04;
    seed("whole_run", "info_all_erased_512k", run(KB512, 1, 0, 0, ""));
    seed("whole_run", "info_all_2m", run(MB2, 0, 0, 0, ""));
    seed("whole_run", "info_part", run(PART | MB1, 0, 0x12345, 1, ""));
    seed("whole_run", "info_bios", run(1 | C | KB512, 0, 0, 0, ""));
    seed("whole_run", "info_bios_no_c", run(1 | MB1, 0, 0, 0, ""));
    seed("whole_run", "info_logo", run(2 | MB1, 0, 0, 0, ""));
    seed("whole_run", "info_qx", run(3 | MB2, 0, 0, 0, ""));
    seed("whole_run", "info_logo_long", run(2 | KB512, 0, 0, 0, "", patch(6, be(0x00010000, 4))));
    // In little-endian order these bytes read 0x7FFFFFF0, just below the largest signed 32-bit
    // number, in the same place that huge_section overwrites.
    seed("whole_run", "info_qx_huge_section", run(3 | MB2, 0, 0, 0, "", patch(4, Bytes{0xF0, 0xFF, 0xFF, 0x7F})));
    // 0x7E000 + 4224 is 0x7F080, which still lies inside 512 KB.
    seed("whole_run", "dump_part_keys", run(DUMP | PART | KB512, 0, 0x7E000, 4224, "\rBHE\nA"));
    seed("whole_run", "dump_bios_keys", run(DUMP | 1 | C | KB512, 0, 0, 0, "BEHq"));
    seed("whole_run", "dump_logo_esc", run(DUMP | 2 | KB512, 2, 0, 0, "xA\x1b"));
    seed("whole_run", "dump_qx_quit", run(DUMP | 3 | MB2, 0, 0, 0, "\r\rQ"));
    // From 0xFFF00 only 256 bytes remain of 1 MB, so a length of 300 goes 44 past the end.
    seed("whole_run", "dump_all_offset", run(DUMP | MB1, 4 | 8, 0xFFF00, 300, "\r\r"));
    seed("whole_run", "info_bios_beep", run(1 | 0x80 | KB512, 4, 0x10, 0, ""));
}

// update_paths: choices (data type, erased image, raw file), 3 bytes, then patches or the file.
void update_paths_seeds() {
    auto run = [](std::uint8_t choices, std::uint32_t value, const Bytes& rest = {}) {
        return Bytes{choices} + be(value, 3) + rest;
    };
    seed("update_paths", "all_from_logo", run(0, 0));
    seed("update_paths", "part_at_70000", run(1, 0x70000));
    seed("update_paths", "bios_rom", run(2, 0));
    seed("update_paths", "bios_rom_cut", run(2, 0x30002));
    seed("update_paths", "logo", run(3, 0));
    seed("update_paths", "logo_cut", run(3, 0x2000));
    seed("update_paths", "logo_long", run(3, 0, patch(6, be(0x00100000, 4))));
    seed("update_paths", "qx", run(4, 0));
    seed("update_paths", "qx_cut", run(4, 0x9000));
    seed("update_paths", "bios_with_header", run(5, 0));
    seed("update_paths", "logo_on_erased", run(6 | 8, 0));
    // With 0x10 set, the bytes after the 3-byte value are the data file itself and not patches.
    seed("update_paths", "raw_logo", run(3 | 0x10, 0, small_logo()));
    seed("update_paths", "raw_qx", run(4 | 0x10, 0, small_qx(64, 64, 16)));
}

}  // namespace

// nothing_lost: action and flags, the fault, the call it hits, -o, -l, then patches.
void nothing_lost_seeds() {
    // Ten fixed bytes, then the rest. The fuzzer takes the offset modulo the flash size and adds 1
    // to the length, so 0x3000 here makes a part of 0x3001 bytes.
    auto run = [](std::uint8_t what, std::uint8_t how, std::uint32_t at, std::uint32_t offset = 0,
                  std::uint32_t length = 0, const Bytes& patches = {}) {
        return Bytes{what, how} + be(at, 2) + be(offset, 3) + be(length, 3) + patches;
    };
    // One patch record: four bytes at offset 0x100 of the new data.
    const Bytes patches = be(0x100, 3) + Bytes{4, 0x00, 0x11, 0x22, 0x33};
    seed("nothing_lost", "update_all_write_fault", run(0, 1, 3, 0, 0, patches));
    seed("nothing_lost", "update_all_fsync_fault", run(0, 2, 0, 0, 0, patches));
    seed("nothing_lost", "update_all_termination", run(0, 3, 100, 0, 0, patches));
    // 1 | 4 is a write fault after which the disk stays full, so later writes are meant to fail
    // too.
    seed("nothing_lost", "update_part_disk_full", run(1, 1 | 4, 2, 0x10000, 0x3000));
    seed("nothing_lost", "erase_all_termination", run(2, 3, 40));
    seed("nothing_lost", "erase_part_write_fault", run(3, 1, 0, 0x20000, 0x1000));
    seed("nothing_lost", "save_all_disk_full", run(4, 1 | 4, 5));
    // Action 4 with -y and an existing out.bin: wherever the termination ends the run, the file
    // must hold all of its old data or all of the saved data.
    seed("nothing_lost", "save_all_over_old_y", run(4 | 8 | 16, 3, 30));
    seed("nothing_lost", "save_part_fsync_fault", run(5 | 16, 2, 0, 0x1000, 0x2000));
    // Action 6 starts without an image, so a run ended by the request may leave either none or the
    // complete new one.
    seed("nothing_lost", "new_image_termination", run(6, 3, 20, 0, 0x800));
    seed("nothing_lost", "new_image_disk_full", run(6 | 32, 1 | 4, 10, 0x8000, 0x800));
    // Action 7 updates everything like action 0, but the fuzzer makes block allocation fail for
    // it.
    seed("nothing_lost", "streamed_update_termination", run(7, 3, 200, 0, 0, patches));
    seed("nothing_lost", "no_fault_save_exists", run(4 | 16, 0, 0));
    // With another program's act: the extra byte after -l is the call on the image it comes before.
    seed("nothing_lost", "streamed_data_overwritten", run(7, 1 << 4, 0, 0, 0, Bytes{3} + patches));
    // The shift binds tighter than the OR: 1 | 2 << 4 is 0x21, a write fault in the low bits and a
    // cut in bits 4-5. The extra byte 5 cuts the data file to 5 * 97 = 485 bytes, before the sixth
    // call on the image, as the count starts at 0 and leaves out locks.
    seed("nothing_lost", "streamed_data_cut_write_fault", run(7, 1 | 2 << 4, 40, 0, 0, Bytes{5}));
    seed("nothing_lost", "streamed_data_renamed_over_termination", run(7, 3 | 3 << 4, 150, 0, 0, Bytes{9}));
    seed("nothing_lost", "update_all_data_renamed_over", run(0, 3 << 4, 0, 0, 0, Bytes{2}));
    // The fuzzer reads the extra byte for a rename of the image too, although no data change uses
    // it. Left out, it would swallow the first byte of any patches that followed.
    seed("nothing_lost", "update_part_image_renamed_over", run(1, 0x40, 0, 0x10000, 0x3000, Bytes{0}));
    seed("nothing_lost", "erase_all_image_renamed_over_termination", run(2, 3 | 0x40, 30, 0, 0, Bytes{0}));
    seed("nothing_lost", "new_image_fsync_fault", run(6, 2, 1, 0x1000, 0x800));
    // The fault number is taken modulo 1024, so 600 is used as it stands.
    seed("nothing_lost", "new_image_write_fault_in_update", run(6, 1, 600, 0, 0x4000));
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS-DIRECTORY\n", argv[0]);
        return 2;
    }
    // Must come before the seed functions, which all write below g_root. Their order among
    // themselves is free, since no two seeds of one target share a name.
    g_root = argv[1];
    command_line_seeds();
    firmware_header_seeds();
    bios_check_seeds();
    logo_check_seeds();
    qx_check_seeds();
    buffer_edge_seeds();
    whole_run_seeds();
    update_paths_seeds();
    nothing_lost_seeds();
    return 0;
}
