// The backplane NVRAMs behind the simulated array controller: 256 bytes
// per I2C id, written and read through the NVRAM pass-through (46h): the
// I2C id in CDB byte 2, 01h in byte 3 for a write; a write keeps the bytes
// it carries (at most 256) from the start, a read answers the 256 bytes
// cut to the CDB transfer length.
#include "simbackplanenvram.h"

#include <map>
#include <mutex>

#include "simarraycontroller.h"

namespace Sim {
namespace BackplaneNvram {

namespace {

std::mutex g_lock;
std::map<const ArrayController*, std::map<std::uint8_t, std::vector<std::uint8_t>>> g_nvrams;

std::vector<std::uint8_t>& Nvram(const ArrayController& controller, std::uint8_t id)
{
    std::vector<std::uint8_t>& bytes = g_nvrams[&controller][id];
    if (bytes.size() != kSize)
        bytes.assign(kSize, 0);
    return bytes;
}

} // namespace

void Install(ArrayController& controller)
{
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_nvrams.erase(&controller);
    }
    controller.SetBmicAnswer(0x46, [](ArrayController& c, const ScsiCommand& command) {
        std::lock_guard<std::mutex> hold(g_lock);
        std::vector<std::uint8_t>& bytes = Nvram(c, command.cdb[2]);
        const std::size_t n = std::min<std::size_t>(kSize, command.dataOut.size());
        std::copy(command.dataOut.begin(), command.dataOut.begin() + static_cast<std::ptrdiff_t>(n), bytes.begin());
        return ScsiReply();
    }, true);
    controller.SetBmicAnswer(0x46, [](ArrayController& c, const ScsiCommand& command) {
        std::vector<std::uint8_t> data;
        {
            std::lock_guard<std::mutex> hold(g_lock);
            data = Nvram(c, command.cdb[2]);
        }
        const std::uint32_t length = static_cast<std::uint32_t>(command.cdb[7] << 8 | command.cdb[8]);
        ScsiReply reply;
        reply.Answer(data, std::min(command.dataInLength, length));
        return reply;
    }, false);
}

std::vector<std::uint8_t> Contents(const ArrayController& controller, std::uint8_t id)
{
    std::lock_guard<std::mutex> hold(g_lock);
    return Nvram(controller, id);
}

void Set(const ArrayController& controller, std::uint8_t id, const std::vector<std::uint8_t>& bytes)
{
    std::lock_guard<std::mutex> hold(g_lock);
    std::vector<std::uint8_t>& nvram = Nvram(controller, id);
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(kSize, bytes.size())),
              nvram.begin());
}

} // namespace BackplaneNvram
} // namespace Sim
