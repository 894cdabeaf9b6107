#include "benchrun.h"

// Under callgrind (valgrind --tool=callgrind --instr-atstart=no), each
// phase is counted alone and written as its own dump, in the order the
// phases run; elsewhere these are a few instructions that do nothing.
#if defined(__has_include)
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#endif
#endif
#ifndef CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS
#endif
#include "heapgauge.h"

#include "attributevalue.h"
#include "clientbuffers.h"
#include "device.h"
#include "deviceoperation.h"
#include "flashmodnames.h"
#include "nonveldraphysicaldrivenames.h"
#include "operationreturn.h"
#include "physicaldrivenames.h"
#include "session.h"
#include "vornmodnames.h"
#include "writecachesettings.h"

#include "simmachine.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <time.h>
#include <typeinfo>
#include <vector>

namespace Bench {

namespace {

namespace Names = Interface::VORNMod;
namespace Root = Interface::StorageMod::ModRoot;

const char kFlashRevision[] = "BN16";

double Seconds(clockid_t clock)
{
    struct timespec now;
    ::clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Page faults of this process so far that did not wait for a disk.
long MinorFaults()
{
    struct rusage usage;
    return ::getrusage(RUSAGE_SELF, &usage) == 0 ? usage.ru_minflt : 0;
}

long StatusKib(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(in, line)) {
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return std::strtol(line.c_str() + length + 1, nullptr, 10);
    }
    return -1;
}

std::string Hex(unsigned int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02Xh", value & 0xFFu);
    return text;
}

// The opcode a logged command stands for, as a reader of the figures
// wants to see it: controller commands by their BMIC opcode, INQUIRY and
// LOG SENSE by page, ATA pass-through by the ATA command.
std::string Label(const std::string& kind, const Sim::CommandRecord& record)
{
    const std::string& route = record.route;
    const std::vector<std::uint8_t>& cdb = record.cdb;
    if (route == "FIB")
        return "FIB " + std::to_string(record.Value("command"));
    if (route == "CSMI") {
        char code[24];
        std::snprintf(code, sizeof code, "CSMI %08llXh", static_cast<unsigned long long>(record.Value("code")));
        return code;
    }
    if (route == "NVME ADMIN") {
        const std::uint64_t opcode = record.Value("opcode");
        const std::uint64_t cdw10 = record.Value("cdw10");
        std::string label = "NVMe " + Hex(static_cast<unsigned int>(opcode));
        if (opcode == 0x06)
            label += " CNS " + std::to_string(cdw10 & 0xFF);
        else if (opcode == 0x02)
            label += " log " + Hex(static_cast<unsigned int>(cdw10));
        return label;
    }
    if (kind == "expander" || route == "CSMI SMP" || route == "WRAPPED SMP")
        return "SMP " + Hex(cdb.size() > 1 ? cdb[1] : 0);
    if (cdb.empty())
        return route;
    const unsigned int opcode = cdb[0];
    if (kind == "array controller" && (opcode == 0x26 || opcode == 0x27) && cdb.size() >= 10)
        return std::string(opcode == 0x26 ? "BMIC read " : "BMIC write ") + Hex(cdb[6]);
    if (opcode == 0x12 && cdb.size() > 2 && (cdb[1] & 0x01))
        return "SCSI 12h page " + Hex(cdb[2]);
    if (opcode == 0x4D && cdb.size() > 2)
        return "SCSI 4Dh page " + Hex(cdb[2] & 0x3F);
    if (opcode == 0x85 && cdb.size() > 14)
        return "ATA " + Hex(cdb[14]);
    if (opcode == 0xA1 && cdb.size() > 9)
        return "ATA " + Hex(cdb[9]);
    return "SCSI " + Hex(opcode);
}

// Measures one phase: from construction to Finish. The machine's logs and
// counters start empty, and the peak resident size starts again.
class PhaseGauge
{
public:
    explicit PhaseGauge(Sim::Machine& machine) : m_machine(machine)
    {
        m_machine.ClearLogs();
        m_machine.Platform().ResetNodeCalls();
        m_machine.Platform().ClearSleeps();
        m_peakReset = ResetPeakResident();
        m_rssStart = ResidentKib();
        ResetHeapPeak();
        m_heap = Heap();
        m_faults = MinorFaults();
        m_wall = Seconds(CLOCK_MONOTONIC);
        m_cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID);
        CALLGRIND_START_INSTRUMENTATION;
        CALLGRIND_ZERO_STATS;
    }

    nlohmann::json Finish()
    {
        CALLGRIND_DUMP_STATS;
        CALLGRIND_STOP_INSTRUMENTATION;
        const double cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - m_cpu;
        const double wall = Seconds(CLOCK_MONOTONIC) - m_wall;
        const long faults = MinorFaults() - m_faults;
        const HeapFigures heap = Heap();
        const Sim::SimPlatform::NodeCallTotals calls = m_machine.Platform().NodeCalls();
        const long peak = PeakResidentKib();

        std::map<std::string, std::uint64_t> byKind;
        std::map<std::string, std::uint64_t> byOpcode;
        std::uint64_t commands = 0;
        std::uint64_t carried = 0;
        for (const Sim::Machine::ModelLog& model : m_machine.ModelLogs()) {
            for (const Sim::CommandRecord& record : *model.log) {
                // A command unwrapped from a controller's carrier is the
                // carrier's: sent once, counted once.
                if (record.route.compare(0, 8, "WRAPPED ") == 0) {
                    ++carried;
                    ++byOpcode["(carried) " + Label(model.kind, record)];
                    continue;
                }
                ++commands;
                ++byKind[model.kind];
                ++byOpcode[Label(model.kind, record)];
            }
        }
        const unsigned long long sleeps = m_machine.Platform().SleepTotal().milliseconds;

        const double simCpu = static_cast<double>(calls.cpuNanoseconds) / 1e9;
        nlohmann::json figures;
        figures["wall_s"] = wall;
        figures["cpu_s"] = cpu;
        figures["sim_cpu_s"] = simCpu;
        figures["sim_wall_s"] = static_cast<double>(calls.wallNanoseconds) / 1e9;
        figures["product_cpu_s"] = cpu - simCpu;
        figures["ioctls"] = calls.ioctls;
        figures["commands"] = commands;
        figures["carried_commands"] = carried;
        figures["commands_by_kind"] = byKind;
        figures["commands_by_opcode"] = byOpcode;
        figures["rss_start_kib"] = m_rssStart;
        figures["rss_peak_kib"] = peak;
        figures["rss_growth_kib"] = peak - m_rssStart;
        figures["rss_peak_is_phase_peak"] = m_peakReset;
        figures["minor_faults"] = faults;
        figures["heap_counted"] = HeapCounted();
        if (HeapCounted()) {
            figures["product_heap_peak_kib"] = (heap.productPeak - m_heap.productLive) / 1024;
            figures["product_heap_growth_kib"] = (heap.productLive - m_heap.productLive) / 1024;
            figures["sim_heap_growth_kib"] = (heap.simLive - m_heap.simLive) / 1024;
            figures["product_allocations"] = heap.productBlocks - m_heap.productBlocks;
            figures["product_large_allocations"] = heap.productLargeBlocks - m_heap.productLargeBlocks;
        }
        figures["sim_sleep_ms"] = sleeps;
        return figures;
    }

private:
    Sim::Machine& m_machine;
    bool m_peakReset = false;
    long m_rssStart = 0;
    HeapFigures m_heap;
    long m_faults = 0;
    double m_wall = 0;
    double m_cpu = 0;
};

struct TreeCounts
{
    unsigned long devices = 0;
    unsigned long physicalDrives = 0;
    std::vector<Common::shared_ptr<Core::Device>> drives;
};

bool IsPhysicalDrive(Core::Device& device)
{
    const std::string type = device.getValueFor(Names::Device::ATTR_NAME_TYPE);
    return type == Interface::StorageMod::PhysicalDrive::ATTR_VALUE_TYPE_PHYSICAL_DRIVE ||
           type == Interface::StorageMod::NonVeldraPhysicalDrive::ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE;
}

void Walk(const Common::shared_ptr<Core::Device>& device, TreeCounts& counts)
{
    ++counts.devices;
    if (IsPhysicalDrive(*device)) {
        ++counts.physicalDrives;
        counts.drives.push_back(device);
    }
    for (Core::Device::ChildIterator it = device->beginChild(); it != device->endChild(); ++it) {
        if (*it)
            Walk(*it, counts);
    }
}

void SetArguments(Core::DeviceOperation& operation, const std::vector<std::pair<std::string, std::string>>& arguments)
{
    operation.ClearArgumentList();
    for (const auto& argument : arguments)
        operation.SetArgument(Core::DeviceOperation::Argument(
            Core::DeviceOperation::ACTION_ABSOLUTE,
            Core::DeviceOperation::ArgumentValue(argument.first, Core::AttributeValue(argument.second))));
}

std::string StatusOf(const Core::OperationReturn& result)
{
    return result.getValueFor(Names::OperationReturn::ATTR_NAME_STATUS);
}

// The command cache switched as an operator switches it: the root's cache
// settings, with caching on by default for every controller found next.
void SwitchCommandCache(Client::Session& session, bool on)
{
    Common::shared_ptr<Core::Device> root = session.root();
    Common::shared_ptr<Core::DeviceOperation> operation =
        session.operation(root, Root::OPERATION_WRITE_CACHE_SETTINGS);
    std::vector<std::pair<std::string, std::string>> arguments;
    arguments.emplace_back(Root::ATTR_NAME_COMMAND_CACHE,
                           on ? Root::ATTR_VALUE_COMMAND_CACHE_ENABLED : Root::ATTR_VALUE_COMMAND_CACHE_DISABLED);
    if (on)
        arguments.emplace_back(Root::ATTR_NAME_DEVICE_CACHE_DEFAULT, Root::ATTR_VALUE_DEVICE_CACHE_DEFAULT_ENABLED);
    SetArguments(*operation, arguments);
    const Core::OperationReturn result = root->perform(operation);
    if (!result)
        throw std::runtime_error("the command cache could not be switched " + std::string(on ? "on" : "off") + ": " +
                                 StatusOf(result));
}

// The simulated disk that answers for a drive of the tree, by serial
// number: a plain disk taking disk images, SAS before SATA.
std::shared_ptr<Sim::ScsiDisk> DiskFor(Sim::Machine& machine, Core::Device& drive)
{
    const std::string serial = drive.getValueFor(Interface::StorageMod::PhysicalDrive::ATTR_NAME_SERIAL_NUMBER);
    if (serial.empty())
        return nullptr;
    for (const auto& entry : machine.Disks()) {
        Sim::ScsiDisk& disk = *entry.second;
        if (typeid(disk) == typeid(Sim::ScsiDisk) && disk.GetIdentity().imageKind == Sim::ImageKind::DISK &&
            disk.GetIdentity().serial == serial)
            return entry.second;
    }
    return nullptr;
}

nlohmann::json Failed(const std::string& why)
{
    nlohmann::json failed;
    failed["error"] = why;
    return failed;
}

nlohmann::json FlashPhase(Sim::Machine& machine, Client::Session& session, const RunOptions& options,
                          nlohmann::json& run)
{
    namespace Flash = Interface::FlashMod::PhysicalDrive;
    TreeCounts counts;
    Walk(session.root(), counts);
    Common::shared_ptr<Core::Device> drive;
    std::shared_ptr<Sim::ScsiDisk> disk;
    if (!options.flashDrive.empty()) {
        drive = session.device(options.flashDrive);
        disk = DiskFor(machine, *drive);
    } else {
        // Drives behind host-bus adapters first (the firmware goes straight
        // to the drive), SAS before SATA.
        for (int pass = 0; pass < 4 && !drive; ++pass) {
            for (const Common::shared_ptr<Core::Device>& candidate : counts.drives) {
                const bool direct = candidate->getValueFor(Names::Device::ATTR_NAME_TYPE) ==
                                    Interface::StorageMod::NonVeldraPhysicalDrive::ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE;
                std::shared_ptr<Sim::ScsiDisk> found = DiskFor(machine, *candidate);
                if (!found || direct != (pass < 2) || found->GetIdentity().sata != (pass % 2 == 1))
                    continue;
                drive = candidate;
                disk = found;
                break;
            }
        }
    }
    if (!drive || !disk)
        return Failed("no drive of the tree is a simulated disk that takes a disk image");
    run["flash_drive"] = std::string(drive->getValueFor(Names::Device::ATTR_NAME_UNIQUE_ID));
    Common::shared_ptr<Core::DeviceOperation> operation =
        session.operation(drive, Flash::OPERATION_WRITE_FLASH_PHYSICAL_DRIVE);
    const std::vector<std::uint8_t> built = Sim::ScsiDisk::FirmwareImage(kFlashRevision, kFlashImageBytes);

    // The client holds the image it read, for the operation to borrow: read
    // before the flash starts, and counted with the flash's memory.
    std::vector<unsigned char> image(built.begin(), built.end());
    PhaseGauge gauge(machine);
    Interface::FlashMod::RegisterClientBuffer(image.data(), image.size(), false);
    std::vector<std::pair<std::string, std::string> > arguments = {
        {Flash::ATTR_NAME_BUFFER_ADDRESS, std::to_string(reinterpret_cast<std::uintptr_t>(image.data()))},
        {Flash::ATTR_NAME_BUFFER_SIZE, std::to_string(image.size())}};
    // A disk on the kernel's own ATA layer (an AHCI port) takes no SCSI
    // WRITE BUFFER: its firmware goes by the ATA route, DOWNLOAD MICROCODE
    // in pieces at offsets (subcommand 3).
    if (disk->libata) {
        arguments.push_back({Flash::ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_SUBCOMMAND, "3"});
        run["flash_route"] = "ATA DOWNLOAD MICROCODE";
    }
    SetArguments(*operation, arguments);
    const Core::OperationReturn result = drive->perform(operation);
    Interface::FlashMod::UnregisterClientBuffer(image.data());
    nlohmann::json figures = gauge.Finish();
    figures["image_bytes"] = kFlashImageBytes;
    figures["client_image_kib"] = image.size() / 1024;
    if (!result)
        figures["error"] = "the flash failed: " + StatusOf(result);
    else if (disk->GetIdentity().revision != kFlashRevision)
        figures["error"] = "the flash reported success but the drive runs " + disk->GetIdentity().revision;
    return figures;
}

} // namespace

long ResidentKib()
{
    return StatusKib("VmRSS");
}

long PeakResidentKib()
{
    return StatusKib("VmHWM");
}

long TouchInheritedPages()
{
    // The ranges first, then the writes: reading the list allocates.
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ranges;
    {
        std::ifstream maps("/proc/self/maps");
        std::string line;
        while (std::getline(maps, line)) {
            std::istringstream fields(line);
            std::string span, permissions, offset, device;
            unsigned long inode = 1;
            fields >> span >> permissions >> offset >> device >> inode;
            // Private, writable and backed by no file: the heap, the
            // allocator's arenas, stacks and the static data's zeroed part.
            if (permissions.size() < 4 || permissions[0] != 'r' || permissions[1] != 'w' || permissions[3] != 'p' ||
                inode != 0)
                continue;
            const std::size_t dash = span.find('-');
            if (dash == std::string::npos)
                continue;
            ranges.emplace_back(std::strtoull(span.c_str(), nullptr, 16),
                                std::strtoull(span.c_str() + dash + 1, nullptr, 16));
        }
    }
    [[maybe_unused]] const long page = ::sysconf(_SC_PAGESIZE) > 0 ? ::sysconf(_SC_PAGESIZE) : 4096;
    long touched = 0;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Only pages present now: one the parent never used is no copy, and
    // writing it would only make it resident. (A sanitizer's shadow
    // memory spans terabytes: such builds are left alone.)
    std::vector<unsigned char> present;
    for (const auto& range : ranges) {
        const std::size_t length = range.second - range.first;
        present.assign((length + static_cast<std::size_t>(page) - 1) / static_cast<std::size_t>(page), 0);
        if (::mincore(reinterpret_cast<void*>(range.first), length, present.data()) != 0)
            continue;
        for (std::size_t i = 0; i < present.size(); ++i) {
            if (!(present[i] & 1))
                continue;
            volatile unsigned char* byte = reinterpret_cast<volatile unsigned char*>(range.first + i * page);
            *byte = *byte;
            ++touched;
        }
    }
#endif
    return touched;
}

bool ResetPeakResident()
{
    std::FILE* file = std::fopen("/proc/self/clear_refs", "w");
    if (!file)
        return false;
    const bool written = std::fputs("5", file) >= 0;
    return std::fclose(file) == 0 && written;
}

nlohmann::json RunPhases(Sim::Machine& machine, const RunOptions& options)
{
    nlohmann::json run;
    nlohmann::json& phases = run["phases"];
    CountHeap(options.countHeap);
    run["heap_counted"] = options.countHeap;
    try {
        // Cold: the modules start and the tree is discovered from nothing,
        // as every vorn command does.
        PhaseGauge cold(machine);
        Client::Session session(false);
        session.discover();
        phases["cold"] = cold.Finish();

        TreeCounts counts;
        Walk(session.root(), counts);
        run["devices"] = counts.devices;
        run["physical_drives"] = counts.physicalDrives;
        phases["cold"]["devices"] = counts.devices;

        // A re-enumeration of the same machine finds the same tree: what it
        // finds is kept beside its figures.
        auto rediscover = [&](const char* name) {
            PhaseGauge gauge(machine);
            session.discover();
            phases[name] = gauge.Finish();
            TreeCounts again;
            Walk(session.root(), again);
            phases[name]["devices"] = again.devices;
            if (again.devices != counts.devices || again.physicalDrives != counts.physicalDrives)
                phases[name]["error"] = "the re-enumeration found " + std::to_string(again.devices) + " devices and " +
                                        std::to_string(again.physicalDrives) + " physical drives, the cold run " +
                                        std::to_string(counts.devices) + " and " +
                                        std::to_string(counts.physicalDrives);
        };
        if (options.warm)
            rediscover("warm");
        if (options.passes != 0) {
            // The tree kept and re-enumerated again and again, as the event
            // poller does: what the product's heap holds afterwards beyond
            // what it held before is what every pass leaves behind.
            PhaseGauge gauge(machine);
            for (unsigned int pass = 0; pass < options.passes; ++pass)
                session.discover();
            phases["passes"] = gauge.Finish();
            phases["passes"]["passes"] = options.passes;
            TreeCounts again;
            Walk(session.root(), again);
            phases["passes"]["devices"] = again.devices;
        }
        if (options.cache) {
            SwitchCommandCache(session, true);
            // The first re-enumeration with the cache on fills it.
            rediscover("cache-fill");
            rediscover("cache");
            SwitchCommandCache(session, false);
        }
        if (options.flash) {
            try {
                phases["flash"] = FlashPhase(machine, session, options, run);
            } catch (const std::exception& e) {
                phases["flash"] = Failed(e.what());
            }
        }
    } catch (const std::exception& e) {
        run["error"] = e.what();
    }
    for (const auto& phase : phases.items()) {
        if (phase.value().contains("error") && !run.contains("error"))
            run["error"] = phase.key() + ": " + phase.value()["error"].get<std::string>();
    }
    return run;
}

} // namespace Bench
