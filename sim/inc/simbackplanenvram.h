// The 256-byte backplane NVRAMs of a simulated array controller, by I2C id
// (src/simbackplanenvram.cpp).
#ifndef VORN_SIM_SIMBACKPLANENVRAM_H
#define VORN_SIM_SIMBACKPLANENVRAM_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Sim {

class ArrayController;

namespace BackplaneNvram {

const std::size_t kSize = 256;

// Adds the 46h answers to the controller model (all NVRAMs zero).
void Install(ArrayController& controller);
std::vector<std::uint8_t> Contents(const ArrayController& controller, std::uint8_t id);
void Set(const ArrayController& controller, std::uint8_t id, const std::vector<std::uint8_t>& bytes);

} // namespace BackplaneNvram
} // namespace Sim

#endif
