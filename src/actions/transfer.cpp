#include "actions/transfer.h"

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstring>
#include <utility>

#include "actions/chunk_hashes.h"
#include "actions/compare_record.h"
#include "base/console.h"
#include "base/exit_codes.h"
#include "base/file.h"
#include "base/chunk.h"
#include "actions/update_plan.h"

namespace vortane {

namespace {

// load_file_to_buffer reads straight into the file buffer and so is not bound by the size of
// a chunk.
constexpr std::int32_t LOAD_CHUNK_SIZE = 10240;
constexpr std::int32_t TRANSFER_CHUNK_SIZE = static_cast<std::int32_t>(CHUNK_SIZE);

unsigned long offset_text(FlashOffset offset) { return static_cast<std::uint32_t>(offset); }

// The common loop of every step, after its title: the work on each chunk of at most chunk_size
// bytes followed by its progress figure, then what the step does after its last chunk
// (`finish`), then "OK  ". The work gets the chunk's flash offset, its position in the data and
// its size; it and `finish` give ok to go on or the status that fails the step.
template <typename Work, typename Finish>
Status run_step(FlashOffset offset, std::int32_t length, std::int32_t chunk_size, Work&& work, Finish&& finish) {
    for (std::int32_t done = 0; done < length;) {
        const std::int32_t n = std::min(length - done, chunk_size);
        if (const Status status = work(offset, done, n); status.failed()) return status;
        offset += n;
        done += n;
        print_progress(done, length);
    }
    return finish().then([] { out_text("OK  \n"); });
}

template <typename Work>
Status run_step(FlashOffset offset, std::int32_t length, std::int32_t chunk_size, Work&& work) {
    return run_step(offset, length, chunk_size, std::forward<Work>(work), [] { return Status(); });
}

Status seek_data(File& file, std::uint32_t header_length) {
    if (file.seek(header_length)) return EXIT_OK;
    report_error(errno, "can't seek file\n");
    return EXIT_FILE_IO;
}

// One item of n bytes from the file, or "can't read file" (a short read at the end of the file
// leaves errno 0, so no system text follows then).
Status read_file_chunk(File& file, std::uint8_t* destination, std::int32_t n) {
    if (file.read(destination, static_cast<std::size_t>(n)) == static_cast<std::size_t>(n)) return EXIT_OK;
    report_error(errno, "can't read file\n");
    return EXIT_FILE_IO;
}

// A file chunk, and when hashes of the checked data are given, proof that it is still that data.
Status read_checked_chunk(File& file, std::uint8_t* destination, std::int32_t done, std::int32_t n,
                          const ChunkHashes* checked) {
    return read_file_chunk(file, destination, n).then([&] {
        if (checked == nullptr || checked->matches(done, destination, n)) return Status();
        report_error(0, "file '%s' changed during the update\n", checked->file_name().c_str());
        return Status(EXIT_FILE_IO);
    });
}

Status read_flash_chunk(FlashBackend& flash, FlashOffset offset, std::uint8_t* destination, std::int32_t n) {
    if (flash.read(offset, destination, static_cast<std::uint16_t>(n))) return EXIT_OK;
    report_error(errno, "can't read %s offset %lxh\n", flash.device_word().c_str(), offset_text(offset));
    return EXIT_FLASH_IO;
}

// The readback against the expected bytes; reports the flash offset of the first difference.
Status same_as_flash(TransferFacts& found, FlashOffset offset, const std::uint8_t* expected,
                     const std::uint8_t* readback, std::int32_t n) {
    if (std::memcmp(expected, readback, static_cast<std::size_t>(n)) == 0) return EXIT_OK;
    const std::uint8_t* differs = std::mismatch(expected, expected + n, readback).first;
    const FlashOffset at = offset + static_cast<std::int32_t>(differs - expected);
    found.first_difference = raw(at);
    report_error(0, "different data at offset %lxh\n", offset_text(at));
    return EXIT_VERIFY;
}

// A compare step: read(at, done, n) reads a chunk of the flash into the readback buffer and
// gives the status and the chunk's data. The figures run up to the first difference; with a
// record, the chunks after it are still read and noted, without figures, so that the plan
// needs no second pass over the range. "OK  " in either case; up to date only when every
// chunk matched. Whether the flash needs the update.
template <typename Read>
Result<bool> run_compare(const FlashBackend& flash, TransferFacts& found, FlashOffset offset, std::int32_t length,
                         CompareRecord* record, Read&& read) {
    out("Compare %ld bytes: ", static_cast<long>(length));
    bool differs = false;
    std::int32_t done = 0;
    Chunk readback;
    while (done < length) {
        const std::int32_t n = std::min(length - done, TRANSFER_CHUNK_SIZE);
        const std::uint8_t* expected = nullptr;
        if (const Status status = read(offset, done, n, readback.data(), expected); status.failed()) {
            found.compared_bytes += done;
            return status;
        }
        const bool same = std::memcmp(expected, readback.data(), static_cast<std::size_t>(n)) == 0;
        if (record != nullptr) record->note(offset, readback.data(), expected, n, same);
        offset += n;
        done += n;
        if (!same && !differs) {
            differs = true;
            if (record == nullptr) break;
        }
        if (!differs) print_progress(done, length);
    }
    found.compared_bytes += done;
    out_text("OK  \n");
    if (!differs) out("%s is up-to-date!\n", flash.device_word().c_str());
    return differs;
}

}  // namespace

FileDataReader::FileDataReader(File& file, std::uint32_t header_length, FlashRange data, const ChunkHashes* checked)
    : file_(&file), header_length_(header_length), offset_(data.start), length_(data.length), checked_(checked),
      chunk_(static_cast<std::size_t>(TRANSFER_CHUNK_SIZE)) {}

Status FileDataReader::load(std::int32_t position) {
    const std::int32_t n = std::min(length_ - position, TRANSFER_CHUNK_SIZE);
    chunk_position_ = -1;
    return first_failure([&] { return seek_data(*file_, header_length_ + static_cast<std::uint32_t>(position)); },
                         [&] { return read_checked_chunk(*file_, chunk_.data(), position, n, checked_); },
                         [&] { chunk_position_ = position; });
}

Status FileDataReader::operator()(FlashOffset at, std::span<std::uint8_t> bytes) {
    const std::int32_t first = at - offset_;
    if (first < 0 || static_cast<std::int64_t>(first) + static_cast<std::int64_t>(bytes.size()) > length_) {
        report_error(0, "can't read file\n");
        return EXIT_FILE_IO;
    }
    for (std::size_t done = 0; done < bytes.size();) {
        const std::int32_t position = first + static_cast<std::int32_t>(done);
        const std::int32_t chunk_start = position / TRANSFER_CHUNK_SIZE * TRANSFER_CHUNK_SIZE;
        if (chunk_start != chunk_position_) {
            if (const Status status = load(chunk_start); status.failed()) return status;
        }
        const std::int32_t in_chunk = position - chunk_start;
        const std::size_t n = std::min<std::size_t>(bytes.size() - done,
                                                    static_cast<std::size_t>(std::min(length_ - chunk_start, TRANSFER_CHUNK_SIZE) - in_chunk));
        std::memcpy(bytes.data() + done, chunk_.data() + in_chunk, n);
        done += n;
    }
    return EXIT_OK;
}

namespace {

// The planned programs of one chunk of the data: those that overlap it, cut to it; the first
// chunk also takes the programs of the flash's kept bytes below the data, the last those above
// it. Data bytes come from the chunk, kept bytes from the plan. A failure is reported at the
// chunk's offset, as the write of the whole chunk reports it.
class PlannedWrite {
public:
    PlannedWrite(FlashBackend& flash, const UpdatePlan& plan, std::int32_t length) : flash_(flash), plan_(plan), length_(length) {}

    Status chunk(FlashOffset at, std::int32_t done, std::int32_t n, const std::uint8_t* data) {
        const std::int64_t chunk_end = std::int64_t{raw(at)} + n;
        const std::int64_t low = done == 0 ? 0 : raw(at);
        const std::int64_t high = done + n == length_ ? INT32_MAX : chunk_end;
        const std::int64_t data_start = std::int64_t{raw(at)} - done;
        const FlashOffset low_offset{static_cast<std::int32_t>(low)};
        for (const ProgramRange& range :
             programs_overlapping(plan_, cursor_, low_offset, static_cast<std::int32_t>(high - low))) {
            std::int64_t from = raw(range.start);
            std::int64_t to = from + range.size;
            const std::uint8_t* source = nullptr;
            if (!range.held.empty()) {
                // Held bytes go out whole, in one write, with the chunk that holds the range's
                // first byte (the first chunk for those below the data, the last above).
                const std::int64_t owner = std::clamp<std::int64_t>(from, data_start, data_start + length_ - 1);
                if (owner < raw(at) || owner >= chunk_end) continue;
                source = range.held.data();
            } else {
                from = std::max<std::int64_t>(from, raw(at));
                to = std::min(to, chunk_end);
                if (from >= to) continue;
                source = data + (from - raw(at));
            }
            if (!program(FlashOffset{static_cast<std::int32_t>(from)}, source, to - from)) {
                report_error(errno, "can't write %s offset %lxh\n", flash_.device_word().c_str(), offset_text(at));
                return EXIT_FLASH_IO;
            }
        }
        return EXIT_OK;
    }

private:
    // In pieces the backend takes, through a chunk of its own (the caller's chunk holds the data).
    bool program(FlashOffset start, const std::uint8_t* source, std::int64_t size) {
        for (std::int64_t done = 0; done < size;) {
            const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(size - done, TRANSFER_CHUNK_SIZE));
            std::memmove(staging_.data(), source + done, static_cast<std::size_t>(n));
            if (!flash_.write(start + static_cast<std::int32_t>(done), staging_.data(), static_cast<std::uint16_t>(n))) {
                return false;
            }
            done += n;
        }
        return true;
    }

    FlashBackend& flash_;
    const UpdatePlan& plan_;
    std::int32_t length_;
    ProgramCursor cursor_;
    Chunk staging_;
};

}  // namespace

Status write_planned_file(FlashBackend& flash, FlashRange range, File& file,
                          std::uint32_t header_length, const UpdatePlan& plan, const ChunkHashes* checked) {
    FlashOffset offset = range.start;
    std::int32_t length = range.length;
    return seek_data(file, header_length).then([&] {
        out("Write %ld bytes: ", static_cast<long>(length));
        PlannedWrite write(flash, plan, length);
        Chunk data;
        return run_step(offset, length, TRANSFER_CHUNK_SIZE, [&](FlashOffset at, std::int32_t done, std::int32_t n) {
            return first_failure([&] { return read_checked_chunk(file, data.data(), done, n, checked); },
                                 [&] { return write.chunk(at, done, n, data.data()); });
        });
    });
}

Status write_planned_buffer(FlashBackend& flash, FlashRange range, const std::uint8_t* buffer,
                            const UpdatePlan& plan) {
    FlashOffset offset = range.start;
    std::int32_t length = range.length;
    out("Write %ld bytes: ", static_cast<long>(length));
    PlannedWrite write(flash, plan, length);
    return run_step(offset, length, TRANSFER_CHUNK_SIZE, [&](FlashOffset at, std::int32_t done, std::int32_t n) {
        return write.chunk(at, done, n, buffer + done);
    });
}

namespace {

// The bytes the plan changed outside the data's range, read back against what they must hold
// (the flash's kept bytes, or 0xFF), quietly: the verify's figures count the data alone.
Status verify_outside(FlashBackend& flash, TransferFacts& found, FlashOffset offset, std::int32_t length,
                      const UpdatePlan* plan, std::uint8_t* readback) {
    if (plan == nullptr) return EXIT_OK;
    static const std::vector<std::uint8_t> erased(static_cast<std::size_t>(TRANSFER_CHUNK_SIZE), 0xFF);
    for (const ExpectedStretch& stretch : changed_outside(*plan, {offset, length})) {
        for (std::int32_t done = 0; done < stretch.size;) {
            const std::int32_t n = std::min(stretch.size - done, TRANSFER_CHUNK_SIZE);
            const FlashOffset at = stretch.start + done;
            const std::uint8_t* expected = stretch.bytes == nullptr ? erased.data() : stretch.bytes + done;
            if (const Status status = first_failure([&] { return read_flash_chunk(flash, at, readback, n); },
                                                    [&] { return same_as_flash(found, at, expected, readback, n); });
                status.failed()) {
                return status;
            }
            done += n;
        }
    }
    return EXIT_OK;
}

Status verify_file(FlashBackend& flash, TransferFacts& found, FlashOffset offset, std::int32_t length, File& file,
                   std::uint32_t header_length, const ChunkHashes* checked, const UpdatePlan* plan) {
    return seek_data(file, header_length).then([&] {
        out("Verify %ld bytes: ", static_cast<long>(length));
        Chunk data;
        Chunk readback;
        return run_step(
            offset, length, TRANSFER_CHUNK_SIZE,
            [&](FlashOffset at, std::int32_t done, std::int32_t n) {
                return first_failure([&] { return read_checked_chunk(file, data.data(), done, n, checked); },
                                     [&] { return read_flash_chunk(flash, at, readback.data(), n); },
                                     [&] { return same_as_flash(found, at, data.data(), readback.data(), n); });
            },
            [&] { return verify_outside(flash, found, offset, length, plan, readback.data()); });
    });
}

Status verify_buffer(FlashBackend& flash, TransferFacts& found, FlashOffset offset, std::int32_t length,
                     const std::uint8_t* buffer, const UpdatePlan* plan) {
    out("Verify %ld bytes: ", static_cast<long>(length));
    Chunk readback;
    return run_step(
        offset, length, TRANSFER_CHUNK_SIZE,
        [&](FlashOffset at, std::int32_t done, std::int32_t n) {
            return first_failure([&] { return read_flash_chunk(flash, at, readback.data(), n); },
                                 [&] { return same_as_flash(found, at, buffer + done, readback.data(), n); });
        },
        [&] { return verify_outside(flash, found, offset, length, plan, readback.data()); });
}

}  // namespace

Status verify_file_with_flash(FlashBackend& flash, TransferFacts& found, FlashRange range, File& file,
                              std::uint32_t header_length, const ChunkHashes* checked) {
    FlashOffset offset = range.start;
    std::int32_t length = range.length;
    return verify_file(flash, found, offset, length, file, header_length, checked, nullptr);
}

Status verify_buffer_with_flash(FlashBackend& flash, TransferFacts& found, FlashRange range,
                                const std::uint8_t* buffer) {
    FlashOffset offset = range.start;
    std::int32_t length = range.length;
    return verify_buffer(flash, found, offset, length, buffer, nullptr);
}

Status verify_planned_file(FlashBackend& flash, TransferFacts& found, FlashRange range, File& file,
                           std::uint32_t header_length, const UpdatePlan& plan, const ChunkHashes* checked) {
    FlashOffset offset = range.start;
    std::int32_t length = range.length;
    return verify_file(flash, found, offset, length, file, header_length, checked, &plan);
}

Status verify_planned_buffer(FlashBackend& flash, TransferFacts& found, FlashRange range, const std::uint8_t* buffer,
                             const UpdatePlan& plan) {
    FlashOffset offset = range.start;
    std::int32_t length = range.length;
    return verify_buffer(flash, found, offset, length, buffer, &plan);
}

Result<bool> compare_file_with_flash(FlashBackend& flash, TransferFacts& found, FlashRange range, File& file,
                                     std::uint32_t header_length, const ChunkHashes* checked, CompareRecord* record) {
    FlashOffset offset = range.start;
    std::int32_t length = range.length;
    Chunk data;
    return seek_data(file, header_length).then([&] {
        return run_compare(flash, found, offset, length, record,
                           [&](FlashOffset at, std::int32_t done, std::int32_t n, std::uint8_t* readback,
                               const std::uint8_t*& expected) {
                               expected = data.data();
                               return first_failure(
                                   [&] { return read_checked_chunk(file, data.data(), done, n, checked); },
                                   [&] { return read_flash_chunk(flash, at, readback, n); });
                           });
    });
}

Result<bool> compare_buffer_with_flash(FlashBackend& flash, TransferFacts& found, FlashRange range,
                                       const std::uint8_t* buffer, CompareRecord* record) {
    FlashOffset offset = range.start;
    std::int32_t length = range.length;
    return run_compare(flash, found, offset, length, record,
                       [&](FlashOffset at, std::int32_t done, std::int32_t n, std::uint8_t* readback,
                           const std::uint8_t*& expected) {
                           expected = buffer + done;
                           return read_flash_chunk(flash, at, readback, n);
                       });
}

Status load_file_to_buffer(File& file, std::uint32_t header_length, std::int32_t length, std::uint8_t* buffer) {
    return seek_data(file, header_length).then([&] {
        out("Load %ld bytes: ", static_cast<long>(length));
        // No flash is touched; the offset only feeds the loop.
        return run_step(FlashOffset{0}, length, LOAD_CHUNK_SIZE, [&](FlashOffset, std::int32_t done, std::int32_t n) {
            return read_file_chunk(file, buffer + done, n);
        });
    });
}

}  // namespace vortane
