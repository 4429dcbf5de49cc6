#include "make_chip_model.h"

#include <utility>

#include "empty_socket_model.h"
#include "sst49lf004b_model.h"
#include "sst49lf016c_model.h"
#include "sst49lf080a_model.h"

namespace vortane::sim {

std::unique_ptr<ChipModel> make_chip_model(ChipKind kind, std::vector<std::uint8_t> contents,
                                           ChipEnvironment& environment, const InjectedFailures& failures) {
    switch (kind) {
    case ChipKind::Sst49lf016c: return std::make_unique<Sst49lf016cModel>(std::move(contents), environment, failures);
    case ChipKind::Sst49lf080a: return std::make_unique<Sst49lf080aModel>(std::move(contents), environment, failures);
    case ChipKind::Sst49lf004b: return std::make_unique<Sst49lf004bModel>(std::move(contents), environment, failures);
    case ChipKind::None: return std::make_unique<EmptySocketModel>(std::move(contents), environment, failures);
    }
    return std::make_unique<EmptySocketModel>(std::move(contents), environment, failures);
}

}  // namespace vortane::sim
