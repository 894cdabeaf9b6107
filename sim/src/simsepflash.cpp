/*
 * Simulates what a firmware activation does to an enclosure processor in a controller's physical
 * report, and measures how many firmware chunks run at once. BeforePhysicalReport compares each
 * device's activation count with the one it last saw, and on a change moves the address and hides
 * the entry for some reports. ChunkGauge counts through its lifetime. The two halves share no
 * state and have a mutex each.
 */
#include "simsepflash.h"

#include <map>
#include <mutex>
#include <cstdlib>
#include <string>

#include "simarraycontroller.h"
#include "simscsidisk.h"

namespace Sim {
namespace SepFlash {

namespace {

struct EntryState {
    bool seen = false;
    unsigned int activations = 0;
    std::string revision;   // the running firmware's revision at the last report
    unsigned int absent = 0; // reports still to be missed
};

struct ControllerState {
    unsigned int absentReports = 1;
    std::map<std::size_t, EntryState> entries;
};

std::mutex g_lock;
std::map<const ArrayController*, ControllerState> g_controllers;

std::mutex g_chunkLock;
unsigned int g_inFlight = 0;
ChunkStats g_stats;

std::string Trimmed(const std::string& text)
{
    std::string out = text;
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// The address a product comes back at after a restart.
void MoveAddress(ArrayController::PhysicalEntry& entry, const std::string& product, const std::string& revisionBefore)
{
    // Only this byte changes and it wraps without a carry: F8h + 10h gives 08h.
    std::uint8_t& last = entry.wwid[7];
    if (product == "ENCPROD-61" || product == "ENCPROD-27") {
        last = static_cast<std::uint8_t>(last + 0x10);
    } else if (product == "ENCPROD-11") {
        // Text without a number parses as 0 and leaves the address alone; 1.42 moves it up by 8,
        // 1.43 down by 8.
        const double before = std::strtod(revisionBefore.c_str(), nullptr);
        if (before > 0 && before <= 1.42)
            last = static_cast<std::uint8_t>(last + 8);
        else if (before > 1.42)
            last = static_cast<std::uint8_t>(last - 8);
    }
}

} // namespace

void SetAbsentReports(const ArrayController& controller, unsigned int reports)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_controllers[&controller].absentReports = reports;
}

// State is keyed by the controller's address, so a later controller at the same address would
// inherit it unless it is dropped here.
void Forget(const ArrayController& controller)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_controllers.erase(&controller);
}

std::set<std::size_t> BeforePhysicalReport(ArrayController& controller, bool wholeList)
{
    std::lock_guard<std::mutex> hold(g_lock);
    ControllerState& state = g_controllers[&controller];
    std::set<std::size_t> hidden;
    std::vector<ArrayController::PhysicalEntry>& entries = controller.PhysicalEntries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].deviceType != 6)
            continue;
        ScsiDisk* sep = dynamic_cast<ScsiDisk*>(controller.FindTarget(entries[i].lun));
        if (sep == nullptr)
            continue;
        EntryState& entry = state.entries[i];
        const unsigned int activations = sep->FirmwareState().activations;
        // The first sighting only sets the baseline. This must run before the fields are refreshed
        // below, as MoveAddress needs the revision from before the restart.
        if (entry.seen && activations != entry.activations) {
            MoveAddress(entries[i], Trimmed(sep->GetIdentity().product), entry.revision);
            entry.absent = state.absentReports;
        }
        entry.seen = true;
        entry.activations = activations;
        entry.revision = sep->GetIdentity().revision;
        // With two absent reports, the one that notices the activation and the next whole list
        // hide the entry; the third shows it.
        if (entry.absent > 0) {
            // A header-only read (the length first) does not use a report up.
            if (wholeList)
                --entry.absent;
            hidden.insert(i);
        }
    }
    return hidden;
}

ChunkGauge::ChunkGauge(const std::vector<std::uint8_t>& cdb)
    : m_counted(cdb.size() >= 10 && cdb[0] == 0x3B && (cdb[1] == 0x01 || cdb[1] == 0x07 || cdb[1] == 0x0E))
{
    if (!m_counted)
        return;
    std::lock_guard<std::mutex> hold(g_chunkLock);
    ++g_inFlight;
    ++g_stats.chunks;
    if (g_inFlight > g_stats.mostInFlight)
        g_stats.mostInFlight = g_inFlight;
}

ChunkGauge::~ChunkGauge()
{
    // Undoes only what the constructor counted, so the in-flight number stays balanced.
    if (!m_counted)
        return;
    std::lock_guard<std::mutex> hold(g_chunkLock);
    --g_inFlight;
}

ChunkStats Chunks()
{
    std::lock_guard<std::mutex> hold(g_chunkLock);
    return g_stats;
}

void ResetChunks()
{
    std::lock_guard<std::mutex> hold(g_chunkLock);
    // The in-flight count is kept, because gauges still alive will lower it later.
    g_stats = ChunkStats();
}

} // namespace SepFlash
} // namespace Sim
