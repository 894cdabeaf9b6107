/*
 * Keeps a process-wide table of memory ranges lent by callers, so that an address and size passed
 * as numbers become a pointer only when they lie inside one lent range. Registering and
 * unregistering edit the table and lookups scan it, all under one mutex.
 */
#include "clientbuffers.h"

#include <map>
#include <mutex>

namespace {

struct Loan {
    unsigned char* base;
    std::size_t length;
    bool writable;
};

std::mutex& loansLock()
{
    static std::mutex lock;
    return lock;
}

// Keyed by the buffer's first address.
std::map<std::uintptr_t, Loan>& loans()
{
    static std::map<std::uintptr_t, Loan> table;
    return table;
}

} // namespace

namespace Interface {
namespace FlashMod {

bool RegisterClientBuffer(void* address, std::size_t length, bool writable)
{
    if (!address || length == 0)
        return false;
    std::lock_guard<std::mutex> guard(loansLock());
    Loan loan = {static_cast<unsigned char*>(address), length, writable};
    // Registering an address again replaces its earlier length and write permission.
    loans()[reinterpret_cast<std::uintptr_t>(address)] = loan;
    return true;
}

void UnregisterClientBuffer(void* address)
{
    std::lock_guard<std::mutex> guard(loansLock());
    loans().erase(reinterpret_cast<std::uintptr_t>(address));
}

} // namespace FlashMod
} // namespace Interface

namespace Operations {

// The lock ends with the call, so the pointer stays good only while the lender keeps the memory
// alive.
unsigned char* FindClientBuffer(std::uint64_t address, std::uint64_t size, bool writable)
{
    std::lock_guard<std::mutex> guard(loansLock());
    for (const auto& entry : loans()) {
        const std::uint64_t first = entry.first;
        const Loan& loan = entry.second;
        if (address < first)
            continue;
        // With 100 bytes lent at 1000, address 1040 gives offset 40: size 60 fits, 61 does not.
        const std::uint64_t offset = address - first;
        // Subtractions only: no sum can wrap.
        if (offset >= loan.length || size > loan.length - offset)
            continue;
        if (writable && !loan.writable)
            continue;
        return loan.base + offset;
    }
    return nullptr;
}

} // namespace Operations
