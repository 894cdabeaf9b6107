// What reached a device node or a device model, so tests can check exactly
// what was sent.
#ifndef VORN_SIM_SIMCOMMANDLOG_H
#define VORN_SIM_SIMCOMMANDLOG_H

#include <algorithm>
#include <array>
#include <atomic>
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
    // Its place among every record any log of the process took (from 1),
    // so that the logs of several devices can be read in the order their
    // commands arrived.
    std::uint64_t sequence = 0;

    std::uint64_t Value(const std::string& name) const
    {
        auto it = values.find(name);
        return it == values.end() ? ~0ULL : it->second;
    }
};

// The records of one model or node. All logs of the process share one
// budget of record bytes: once the logs together hold more than kBudgetBytes,
// a log that takes another record drops its oldest half (keeping at least its
// newest kKeepRecords), so a process that looks at the machine again and
// again (vorn watch, a benchmark's passes) holds at most the budget plus a
// few records a log, however many devices the machine has. Tests clear the
// logs long before that.
class CommandLog : public std::vector<CommandRecord>
{
public:
    static constexpr std::size_t kBudgetBytes = 64u << 20;
    static constexpr std::size_t kKeepRecords = 16;

    CommandLog() = default;
    // A copy is a snapshot to read: it holds no share of the budget until it
    // takes a record itself.
    CommandLog(const CommandLog& other) : std::vector<CommandRecord>(other) {}
    CommandLog(CommandLog&& other) noexcept : std::vector<CommandRecord>(std::move(other)), m_bytes(other.m_bytes)
    {
        other.m_bytes = 0;
    }
    CommandLog& operator=(const CommandLog& other)
    {
        if (this != &other) {
            Release(m_bytes);
            std::vector<CommandRecord>::operator=(other);
        }
        return *this;
    }
    CommandLog& operator=(CommandLog&& other) noexcept
    {
        if (this != &other) {
            Release(m_bytes);
            std::vector<CommandRecord>::operator=(std::move(other));
            m_bytes = other.m_bytes;
            other.m_bytes = 0;
        }
        return *this;
    }
    ~CommandLog() { Release(m_bytes); }

    void push_back(const CommandRecord& record)
    {
        std::vector<CommandRecord>::push_back(record);
        Took();
    }
    void push_back(CommandRecord&& record)
    {
        std::vector<CommandRecord>::push_back(std::move(record));
        Took();
    }
    template <typename... Arguments>
    reference emplace_back(Arguments&&... arguments)
    {
        std::vector<CommandRecord>::emplace_back(std::forward<Arguments>(arguments)...);
        Took();
        return back();
    }
    void clear() noexcept
    {
        std::vector<CommandRecord>::clear();
        Release(m_bytes);
    }
    void swap(CommandLog& other) noexcept
    {
        std::vector<CommandRecord>::swap(other);
        std::swap(m_bytes, other.m_bytes);
    }

    // How many records the logs of the process took so far (the sequence of
    // the last one).
    static std::uint64_t Taken() { return Counter().load(std::memory_order_relaxed); }

    // The record bytes all logs of the process hold now.
    static std::size_t HeldBytes() { return Held().load(std::memory_order_relaxed); }

    // What a record holds, roughly as the allocator lays it out.
    static std::size_t Bytes(const CommandRecord& record)
    {
        std::size_t bytes = sizeof record + record.route.capacity() + record.cdb.capacity() +
                            record.dataOut.capacity() + record.raw.capacity();
        for (const auto& value : record.values)
            bytes += 64 + value.first.capacity();
        return bytes;
    }

private:
    static std::atomic<std::uint64_t>& Counter()
    {
        static std::atomic<std::uint64_t> counter{0};
        return counter;
    }

    static std::atomic<std::size_t>& Held()
    {
        static std::atomic<std::size_t> held{0};
        return held;
    }

    void Release(std::size_t bytes) noexcept
    {
        if (bytes > m_bytes)
            bytes = m_bytes;
        m_bytes -= bytes;
        Held().fetch_sub(bytes, std::memory_order_relaxed);
    }

    void Took()
    {
        back().sequence = Counter().fetch_add(1, std::memory_order_relaxed) + 1;
        const std::size_t bytes = Bytes(back());
        m_bytes += bytes;
        Held().fetch_add(bytes, std::memory_order_relaxed);
        if (empty() || size() <= kKeepRecords || HeldBytes() <= kBudgetBytes)
            return;
        const std::size_t drop = std::min(size() / 2, size() - kKeepRecords);
        std::size_t dropped = 0;
        for (std::size_t i = 0; i < drop; ++i)
            dropped += Bytes((*this)[i]);
        erase(begin(), begin() + static_cast<std::ptrdiff_t>(drop));
        Release(dropped);
    }

    std::size_t m_bytes = 0; // this log's share of the budget
};

} // namespace Sim

#endif
