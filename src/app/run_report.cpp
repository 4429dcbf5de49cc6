/*
 * Builds the run's JSON report from the plan and the facts gathered along the way, and puts it
 * into the file the user named. Small helpers each turn one part into a JSON value, with null for
 * what the run never learned, and report_json joins them in a fixed key order. ReportFile is
 * opened early, so that a bad name fails before any flash work, and is written once at the end.
 */
#include "app/run_report.h"

#include <cerrno>
#include <memory>

#include "app/actions.h"
#include "app/json_lines.h"
#include "app/version.h"
#include "base/atomic_file.h"
#include "base/console.h"
#include "base/exit_codes.h"
#include "app/run_plan.h"

namespace vortane {

namespace {

// The digits are a minimum, padded with zeros: 0x1f with 4 gives "0x001f". A 32-bit value needs at
// most eight digits, which with "0x" and the terminator is 11 of the 16 bytes.
std::string hex(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*x", digits, value);
    return text;
}

// The cast makes a negative offset print as its 32-bit pattern, so -1 becomes "0xffffffff";
// callers that want null must test the sign first.
std::string offset_text(std::int32_t offset) { return hex(static_cast<std::uint32_t>(offset), 6); }

const char* data_type_name(DataType data_type) {
    switch (data_type) {
    case DATA_ALL: return "ALL";
    case DATA_PART: return "PART";
    case DATA_BIOS: return "BIOS";
    case DATA_LOGO: return "LOGO";
    case DATA_QX: return "QX";
    case DATA_NONE: break;
    }
    return "none";
}

template <typename T>
OrderedJson optional_value(const std::optional<T>& value) {
    // A default-constructed JSON value is null, so a missing fact keeps its key and readers find
    // the same keys in every report.
    return value ? OrderedJson(*value) : OrderedJson();
}

OrderedJson findings_json(const CheckFindings& found) {
    return {
        {"xml_version", optional_value(found.xml_version)},   {"bios_version", optional_value(found.bios_version)},
        {"logo_name", optional_value(found.logo_name)},       {"logo_resolution", optional_value(found.logo_resolution)},
        {"logo_size", optional_value(found.logo_size)},       {"qx16_version", optional_value(found.qx16_version)},
        {"qx16_size", optional_value(found.qx16_size)},       {"qx32_version", optional_value(found.qx32_version)},
        {"qx32_size", optional_value(found.qx32_size)},
    };
}

// Null means that no look at the flash was recorded; an object full of nulls means that a look was
// made but found nothing.
OrderedJson optional_findings(const std::optional<CheckFindings>& found) {
    return found ? findings_json(*found) : OrderedJson();
}

OrderedJson image_json(const RunPlan& s, const RunReport& report) {
    if (!s.image_mode()) return nullptr;
    return {{"file", s.image_file_name}, {"size", s.flash_size}, {"created", report.image_created}};
}

OrderedJson chip_json(const RunReport& report) {
    if (!report.chip) return nullptr;
    const ReportedChip& chip = *report.chip;
    // A braced list whose entries are all pairs beginning with a string becomes a JSON object, not
    // an array; the other helpers rely on this too.
    return {{"name", chip.name.empty() ? OrderedJson() : OrderedJson(chip.name)},
            {"manufacturer_id", hex(chip.manufacturer_id, 2)},
            {"device_id", hex(chip.device_id, 2)},
            {"size", chip.size}};
}

OrderedJson panel_json(const RunPlan& s) {
    if (s.pc_type == 'D') return {{"pc_type", "D"}, {"name", "TK310/410"}};
    if (s.pc_type == 'F') return {{"pc_type", "F"}, {"name", "TKC310"}};
    return nullptr;
}

OrderedJson range_json(FlashRange range, const RunReport& report) {
    // A start that is still negative was never resolved, and is written as null instead of a
    // misleading hex pattern.
    return {{"offset", raw(range.start) < 0 ? OrderedJson() : OrderedJson(offset_text(raw(range.start)))},
            {"length", range.length},
            {"region", optional_value(report.region)}};
}

OrderedJson plan_json(const RunReport& report) {
    if (!report.plan) return nullptr;
    // Made an array explicitly, so that a plan with nothing to erase gives [] and stays distinct
    // from the null of a run without a plan.
    OrderedJson erases = OrderedJson::array();
    for (const ReportedErase& erase : report.plan->erases) {
        erases.push_back({{"offset", offset_text(erase.offset)}, {"size", erase.size},
                          {"unit", erase.block ? "block" : "sector"}});
    }
    return {{"erases", erases}, {"programmed_bytes", report.plan->programmed_bytes}};
}

OrderedJson backup_json(const RunReport& report) {
    if (!report.backup) return nullptr;
    return {{"file", report.backup->file},
            {"offset", offset_text(report.backup->offset)},
            {"length", report.backup->length}};
}

OrderedJson verify_json(const RunReport& report) {
    if (!report.verify_status) return nullptr;
    // Only EXIT_VERIFY means that the data differed; any other failing code means that the
    // comparison itself did not finish properly.
    if (*report.verify_status == EXIT_OK) return "ok";
    return *report.verify_status == EXIT_VERIFY ? "different" : "failed";
}

OrderedJson steps_json(const RunReport& report) {
    OrderedJson steps = OrderedJson::array();
    for (const StepTime& step : report.steps) {
        // Cuts the time to whole microseconds, without rounding: 12.34567 ms becomes 12345 and is
        // written as 12.345.
        steps.push_back({{"step", step.step}, {"ms", static_cast<double>(static_cast<long long>(step.ms * 1000.0)) / 1000.0}});
    }
    return steps;
}

}  // namespace

// Records the time since the previous lap under the name of the step just finished, so call it
// after a step. The clock is read once and reused as the next start, which leaves no gap between
// steps.
void RunReport::lap(const char* step) {
    const auto now = std::chrono::steady_clock::now();
    steps.push_back({step, std::chrono::duration<double, std::milli>(now - last_).count()});
    last_ = now;
}

std::string report_json(const RunPlan& s, FlashRange range, const RunReport& report, int exit_code) {
    const TransferFacts& facts = report.transfer;
    // The ordered JSON type keeps keys in the order of insertion, so the assignments below fix the
    // layout of the report.
    OrderedJson json = OrderedJson::object();
    json["version"] = VORTANE_VERSION;
    json["mode"] = s.image_mode() ? "image" : "device";
    json["image"] = image_json(s, report);
    json["chip"] = chip_json(report);
    json["panel"] = panel_json(s);
    json["action"] = action_name(s.action);
    json["data_type"] = data_type_name(s.data_type);
    json["file"] = optional_value(s.file_name);
    json["range"] = range_json(range, report);
    json["checks"] = findings_json(report.checks);
    json["flash_before"] = optional_findings(report.flash_before);
    json["flash_after"] = optional_findings(report.flash_after);
    json["dry_run"] = s.options.dry_run;
    json["backup"] = backup_json(report);
    json["compared_bytes"] = facts.compared_bytes;
    json["plan"] = plan_json(report);
    json["verify"] = verify_json(report);
    json["first_difference"] = facts.first_difference ? OrderedJson(offset_text(*facts.first_difference)) : OrderedJson();
    json["exit_code"] = exit_code;
    json["errors"] = reported_errors();
    // Codes above 128 follow the shell's convention for a run ended by a signal: 130 gives signal
    // 2. Ordinary exit codes give null.
    json["signal"] = exit_code > 128 ? OrderedJson(exit_code - 128) : OrderedJson();
    json["steps"] = steps_json(report);
    return json_lines(json);
}

ReportFile::ReportFile() = default;

// Closes a stream that was opened but never written to; write() clears the pointer after its own
// close, so the stream is not closed twice.
ReportFile::~ReportFile() {
    if (in_place_ != nullptr) std::fclose(in_place_);
}

bool ReportFile::is_open() const { return open_; }

// A file put in place is tried at the start (a temporary file made and removed again, which
// proves the directory takes it) and made at the end, so that a run ended from outside leaves
// no temporary file behind. Anything else is opened at the start and kept open.
Status ReportFile::open(const std::string& name) {
    name_ = name;
    if (is_directory(name)) {
        report_error(EISDIR, "can't create '%s'\n", name.c_str());
        return EXIT_FILE_IO;
    }
    bool ready = false;
    // Something like a pipe or /dev/stdout must be written through, since replacing it by name
    // would put a regular file in its place.
    if (exists_but_not_regular(name)) {
        in_place_ = std::fopen(name.c_str(), "wb");
        ready = in_place_ != nullptr;
    } else if (std::unique_ptr<AtomicFile> trial = AtomicFile::create(name)) {
        ready = trial->discard();
    }
    if (!ready) {
        report_error(errno, "can't create '%s'\n", name.c_str());
        return EXIT_FILE_IO;
    }
    // Set only on success: after a failed open, is_open() stays false and the run does not try to
    // write a report.
    open_ = true;
    return EXIT_OK;
}

Status ReportFile::write(const std::string& text) {
    bool written = false;
    if (in_place_ != nullptr) {
        written = std::fwrite(text.data(), 1, text.size(), in_place_) == text.size();
        // fclose comes first in the condition so that it runs even after a short write. Its result
        // counts because buffered data may fail only when it is flushed here.
        written = std::fclose(in_place_) == 0 && written;
        in_place_ = nullptr;
    } else if (std::unique_ptr<AtomicFile> file = AtomicFile::create(name_)) {
        // The commit is reached only when every byte was written, so a cut-off report never takes
        // the final name.
        written = file->file().write(text.data(), text.size()) == text.size() && file->commit(true);
        if (!written) {
            // Discarding the temporary file can change errno, and the message below must give the
            // reason for the failed write.
            const int error = errno;
            (void)file->discard();
            errno = error;
        }
    }
    // Cleared on failure as well, so a report gets one attempt: once report_ending has written, a
    // later finish_report finds nothing open and returns the outcome unchanged.
    open_ = false;
    if (written) return EXIT_OK;
    report_error(errno, "can't write report '%s'\n", name_.c_str());
    return EXIT_FILE_IO;
}

}  // namespace vortane
