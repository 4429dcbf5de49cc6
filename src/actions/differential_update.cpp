/*
 * Adapts a flash backend to the update planner: it lists the erase units, wraps the flash and data
 * reads as callbacks, and turns the planner's result into a plan or an exit status. An image file
 * has no chip record, so fixed units stand in for its blocks.
 */
#include "actions/differential_update.h"

#include <cerrno>
#include <utility>

#include "base/console.h"
#include "base/exit_codes.h"

namespace vortane {

namespace {

constexpr std::int32_t IMAGE_UNIT_SIZE = 0x1000;

}  // namespace

std::vector<EraseUnit> erase_units_of(const FlashBackend& flash) {
    std::vector<EraseUnit> units;
    const Chip* chip = flash.chip();
    if (chip == nullptr) {
        for (std::int32_t at = 0; at < flash.size(); at += IMAGE_UNIT_SIZE) {
            units.push_back({FlashOffset{at}, IMAGE_UNIT_SIZE, IMAGE_UNIT_SIZE});
        }
        return units;
    }
    for (const BlockRun& run : chip->blocks) {
        for (FlashOffset at = run.start; at < run.end; at += run.block_size) {
            units.push_back({at, run.block_size, chip->sector_size});
        }
    }
    return units;
}

CompareRecord compare_record_for(const FlashBackend& flash, FlashRange range) {
    const Chip* chip = flash.chip();
    // Uses the same sector size as erase_units_of, so the record's sectors line up with those of
    // the plan's units.
    return CompareRecord(range, chip == nullptr ? IMAGE_UNIT_SIZE : chip->sector_size);
}

Result<UpdatePlan> plan_region_update(FlashBackend& flash, FlashRange region, std::int32_t data_length, DataReader read_data, const CompareRecord* compared) {
    const std::vector<EraseUnit> units = erase_units_of(flash);
    // The planner's callback can only answer true or false, so the reader's full status is kept
    // here for the DataUnreadable case. The lambda holds references to locals and must not outlive
    // this call.
    Status data_status;
    PlanReader read_plan_data = [&data_status, &read_data](FlashOffset at, std::span<std::uint8_t> bytes) {
        data_status = read_data(at, bytes);
        return data_status.ok();
    };
    UpdateInput input{region, units, region, data_length, std::move(read_plan_data), {}, nullptr, {}, false};
    input.read_flash = [&flash](FlashOffset at, std::span<std::uint8_t> bytes) {
        // The length is narrowed to 16 bits, so one read can cover at most 65,535 bytes.
        return flash.read(at, bytes.data(), static_cast<std::uint16_t>(bytes.size()));
    };
    input.compared = compared;
    // A file takes a changed unit in one write; a chip programs byte by byte, at its own times.
    const Chip* chip = flash.chip();
    input.whole_pieces = chip == nullptr;
    if (chip != nullptr) input.costs = {chip->byte_program_us, chip->sector_erase_us, chip->block_erase_us};
    PlanResult result = plan_update(input);
    const auto at = static_cast<unsigned long>(static_cast<std::uint32_t>(raw(result.fault_offset)));
    switch (result.status) {
    case PlanStatus::Ok: return std::move(result.plan);
    case PlanStatus::NoUnit:
        report_error(0, "can't get Flash block size -\noffset %lxh out of range\n", at);
        return EXIT_FATAL;
    // The reader has already reported its failure; a second message here would repeat it.
    case PlanStatus::DataUnreadable: return data_status;
    case PlanStatus::FlashUnreadable:
        report_error(errno, "can't read %s offset %lxh\n", flash.device_word().c_str(), at);
        return EXIT_FLASH_IO;
    }
    return EXIT_FATAL;
}

}  // namespace vortane
