// The controller's maintenance page as a machine description starts it:
// "identifying": [drive numbers] flags those units' identify LEDs and
// "identify_duration": N sets the duration. Offsets are the page's own:
// duration 0, elapsed 4, one byte per unit from 8 (at most 128 units),
// extended map offset 264, unit count 266, total length 268, fixed length
// 272; more than 128 units get an extended map right after the 512 bytes.
#include "simbmicmachine.h"

#include <stdexcept>

namespace Sim {

namespace {

void Put(std::vector<std::uint8_t>& page, std::size_t at, std::uint32_t value, unsigned int width)
{
    for (unsigned int i = 0; i < width; ++i)
        page[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

void ReadMaintenanceState(const nlohmann::json& bmic, ArrayController& controller)
{
    if (!bmic.contains("identifying") && !bmic.contains("identify_duration"))
        return;
    ArrayController::BmicState& state = controller.Bmic();
    const unsigned int units = state.maxPhysical;
    std::vector<std::uint8_t> page(512, 0);
    std::size_t mapAt = 8;
    if (units > 128) {
        mapAt = page.size();
        page.resize(page.size() + units, 0);
        Put(page, 264, static_cast<std::uint32_t>(mapAt), 2);
    }
    Put(page, 266, units, 2);
    Put(page, 268, static_cast<std::uint32_t>(page.size()), 4);
    Put(page, 272, 276, 4);
    if (bmic.contains("identify_duration")) {
        if (!bmic["identify_duration"].is_number_unsigned())
            throw std::runtime_error("identify_duration is not a whole number");
        Put(page, 0, bmic["identify_duration"].get<std::uint32_t>(), 4);
    }
    if (bmic.contains("identifying")) {
        if (!bmic["identifying"].is_array())
            throw std::runtime_error("identifying is not a list of drive numbers");
        for (const nlohmann::json& drive : bmic["identifying"]) {
            if (!drive.is_number_unsigned() || drive.get<unsigned int>() >= units)
                throw std::runtime_error("identifying names a drive number beyond the controller's units");
            page[mapAt + drive.get<unsigned int>()] = 1;
        }
    }
    state.maintenance = page;
}

}  // namespace Sim
