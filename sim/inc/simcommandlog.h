// What reached a device node or a device model, so tests can check exactly
// what was sent.
#ifndef VORN_SIM_SIMCOMMANDLOG_H
#define VORN_SIM_SIMCOMMANDLOG_H

#include <array>
#include <cstdint>
#include <map>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace Sim {

struct CommandRecord
{
    // How the command arrived: "CCISS_PASSTHRU", "CCISS_BIG_PASSTHRU",
    // "SG_IO v3", "SG_IO v4", "CSMI SSP", "CSMI SMP", "CSMI", "RAW SRB",
    // "FIB", "NVME ADMIN", "CCISS_REGNEWD" (no CDB), and for a command unwrapped from a BMIC 68h
    // carrier "WRAPPED SSP" / "WRAPPED SMP".
    std::string route;
    unsigned long request = 0;           // the ioctl request code
    std::vector<std::uint8_t> cdb;       // SCSI CDB (or SMP frame header)
    std::array<std::uint8_t, 8> address{}; // LUN address or SAS address
    std::uint32_t dataOutLength = 0;
    std::uint32_t dataInLength = 0;
    std::vector<std::uint8_t> dataOut;   // bytes sent to the device
    std::vector<std::uint8_t> raw;       // the driver structure as it arrived
    // Further fields of the route by name ("type", "timeout", "buf_size",
    // "malloc_size", "flags", "controller", "length", "direction", ...).
    std::map<std::string, std::uint64_t> values;

    std::uint64_t Value(const std::string& name) const
    {
        auto it = values.find(name);
        return it == values.end() ? ~0ULL : it->second;
    }
};

// The records of one model or node, the newest ones kept: once a log holds
// twice kMaxRecords, its oldest kMaxRecords go, so a process that looks at
// the machine again and again (vorn watch, a benchmark's passes) does not
// grow without end. Tests clear the logs long before that.
class CommandLog : public std::vector<CommandRecord>
{
public:
    static const std::size_t kMaxRecords = 16384;

    void push_back(const CommandRecord& record)
    {
        Trim();
        std::vector<CommandRecord>::push_back(record);
    }
    void push_back(CommandRecord&& record)
    {
        Trim();
        std::vector<CommandRecord>::push_back(std::move(record));
    }
    template <typename... Arguments>
    reference emplace_back(Arguments&&... arguments)
    {
        Trim();
        return std::vector<CommandRecord>::emplace_back(std::forward<Arguments>(arguments)...);
    }

private:
    void Trim()
    {
        if (size() >= 2 * kMaxRecords)
            erase(begin(), begin() + static_cast<std::ptrdiff_t>(kMaxRecords));
    }
};

} // namespace Sim

#endif
