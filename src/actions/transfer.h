#pragma once
// The transfer steps of update, verify and save: between the firmware file (or the file buffer
// holding its data part) and the flash, chunk by chunk with progress.

#include <cstdint>
#include <span>
#include <vector>

#include "base/status.h"
#include "base/flash_range.h"
#include "actions/transfer_facts.h"
#include "flash/flash_backend.h"

namespace vortane {

class ChunkHashes;
class CompareRecord;
class File;
struct UpdatePlan;

// The file steps take the hashes of the chunks that were checked, when there are any: a chunk
// read that does not match them ends the step with "file '%s' changed during the update" (5)
// before the chunk is used. The compare and verify steps note what they found in `found`
// (the bytes compared, a verify's first difference).

// The write step of an update: "Write N bytes: " and figures over the data, but only the plan's
// programs are carried out (the chunks of data they overlap, the kept bytes around the data).
Status write_planned_file(FlashBackend& flash, FlashRange range, File& file,
                          std::uint32_t header_length, const UpdatePlan& plan,
                          const ChunkHashes* checked = nullptr);
Status write_planned_buffer(FlashBackend& flash, FlashRange range,
                            const std::uint8_t* buffer, const UpdatePlan& plan);
Status verify_file_with_flash(FlashBackend& flash, TransferFacts& found, FlashRange range, File& file,
                              std::uint32_t header_length, const ChunkHashes* checked = nullptr);
Status verify_buffer_with_flash(FlashBackend& flash, TransferFacts& found, FlashRange range,
                                const std::uint8_t* buffer);
// The verify step of a differential update: the same title and figures over the data, and then
// every byte the plan changed outside the data's range (the erased rest of a region, the kept
// bytes around a range) read back against what it must hold; a difference there fails the step
// as one in the data does.
Status verify_planned_file(FlashBackend& flash, TransferFacts& found, FlashRange range, File& file,
                           std::uint32_t header_length, const UpdatePlan& plan,
                           const ChunkHashes* checked = nullptr);
Status verify_planned_buffer(FlashBackend& flash, TransferFacts& found, FlashRange range,
                             const std::uint8_t* buffer, const UpdatePlan& plan);
// With a record, a compare that finds a difference reads on to the end of the range (without
// figures) and notes every chunk there, for the update plan.
// Whether the flash needs the update (it differs from the data somewhere in the range).
Result<bool> compare_file_with_flash(FlashBackend& flash, TransferFacts& found, FlashRange range, File& file,
                                     std::uint32_t header_length, const ChunkHashes* checked = nullptr,
                                     CompareRecord* record = nullptr);
Result<bool> compare_buffer_with_flash(FlashBackend& flash, TransferFacts& found, FlashRange range,
                                       const std::uint8_t* buffer, CompareRecord* record = nullptr);
// The data part of the file for the update plan, at flash offsets from the data range's start
// (where the data's first byte goes): read a whole chunk of the steps at a time and checked as their
// reads are, so a plan never takes bytes the check did not pass. The last chunk read is kept
// for the next piece (the plan reads in rising order). Fails with the status of the failure it
// reported: "can't seek file", "can't read file", the change of the file (5).
class FileDataReader {
public:
    FileDataReader(File& file, std::uint32_t header_length, FlashRange data, const ChunkHashes* checked);
    Status operator()(FlashOffset at, std::span<std::uint8_t> bytes);

private:
    Status load(std::int32_t position);

    File* file_;
    std::uint32_t header_length_;
    FlashOffset offset_;
    std::int32_t length_;
    const ChunkHashes* checked_;
    std::vector<std::uint8_t> chunk_;
    std::int32_t chunk_position_ = -1;  // where the kept chunk starts in the data; -1: none
};

Status load_file_to_buffer(File& file, std::uint32_t header_length, std::int32_t length, std::uint8_t* buffer);

}  // namespace vortane
