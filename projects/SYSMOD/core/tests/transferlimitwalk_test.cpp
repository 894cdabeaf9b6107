// The CSMI and aacraid routes' transfer limits on every machine of
// sim/machines, against what the machine's own description says: the
// tightest queue of the disks below the adapter's own SCSI hosts, or the
// host's own limit when no disk sits there.
#include "simmachine.h"
#include "sysmodcommand.h"
#include "sysmodtestsupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace Core::SysMod;
using namespace Interface::SysMod::Command;
using SysModTest::Handle;

namespace {

using Json = nlohmann::ordered_json;

const std::uint64_t kNone = UINT64_MAX;
const std::uint64_t kPage = 4096;
const std::uint64_t kMostSegments = 2048;         // SG_MAX_SEGMENTS
const std::uint64_t kLargestKernelBuffer = 4u << 20;
const std::uint64_t kSrbEntryWithoutDisks = 65536;

// One adapter's route as the description has it: the handle discovery
// would give it and the SCSI hosts of its PCI function.
struct Route
{
    bool csmi = false;
    std::string name;
    std::string handle;
    std::vector<Json*> hosts;
};

std::string BaseId(const std::string& pci)
{
    return pci.empty() ? std::string() : "/sys/bus/pci/devices/" + pci;
}

Json* PciFunction(Json& description, const std::string& address)
{
    if (!description.contains("pci"))
        return nullptr;
    for (Json& function : description["pci"])
        if (function.value("address", "") == address)
            return &function;
    return nullptr;
}

std::vector<Json*> HostsOf(Json* function)
{
    std::vector<Json*> hosts;
    if (function && function->contains("hosts"))
        for (Json& host : (*function)["hosts"])
            hosts.push_back(&host);
    return hosts;
}

std::vector<Route> Routes(Json& description)
{
    std::vector<Route> routes;
    if (description.contains("csmi")) {
        const Json& csmi = description["csmi"];
        const std::string node = csmi.value("node", "/dev/mpt2ctl");
        for (const Json& adapter : csmi.value("adapters", Json::array())) {
            Route route;
            route.csmi = true;
            const std::string pci = adapter.value("pci", "");
            route.name = "CSMI adapter at " + pci;
            route.handle = Handle({{SPID_DEVICE_NODE, node}, {SPID_PROTOCOL, "3"}, {SPID_BASE_ID, BaseId(pci)}});
            route.hosts = HostsOf(PciFunction(description, pci));
            routes.push_back(route);
        }
    }
    // /dev/aacN is the N-th host of the aacraid driver, PCI functions first
    // and in their order, then the hosts without one.
    std::vector<Json*> aacraidFunctions;
    for (Json& function : description.value("pci", Json::array()))
        for (const Json& host : function.value("hosts", Json::array()))
            if (host.value("proc_name", "") == "aacraid")
                aacraidFunctions.push_back(PciFunction(description, function.value("address", "")));
    for (const Json& host : description.value("hosts", Json::array()))
        if (host.value("proc_name", "") == "aacraid")
            aacraidFunctions.push_back(nullptr);
    for (const Json& adapter : description.value("aacraid", Json::array())) {
        const std::string node = adapter.value("node", "/dev/aac0");
        unsigned int minor = 0;
        std::sscanf(node.c_str(), "/dev/aac%u", &minor);
        minor = adapter.value("minor", minor);
        Json* function = minor < aacraidFunctions.size() ? aacraidFunctions[minor] : nullptr;
        const std::string pci = function ? function->value("address", "") : std::string();
        Route route;
        route.name = "aacraid adapter " + node + " at " + pci;
        // The adapter's own address: a native device, no carrier around it.
        const std::string address = "SCSI:" + std::to_string(adapter.value("bus", 0u)) + ":"
                                    + std::to_string(adapter.value("target", 0u)) + ":"
                                    + std::to_string(adapter.value("lun", 0u));
        route.handle = Handle({{SPID_DEVICE_NODE, node}, {SPID_PROTOCOL, "2"}, {SPID_PROTOCOL_ADDRESS, address},
                               {SPID_BASE_ID, BaseId(pci)}});
        route.hosts = HostsOf(function);
        routes.push_back(route);
    }
    return routes;
}

std::vector<Json*> DisksOf(Json& host)
{
    std::vector<Json*> disks;
    if (host.contains("devices"))
        for (Json& device : host["devices"])
            if (device.contains("block"))
                disks.push_back(&device["block"]);
    return disks;
}

// A decimal attribute of the machine's sysfs, read from the folder it was
// written to.
std::uint64_t Read(const Sim::Machine& machine, const std::string& path)
{
    std::ifstream in(machine.HostPath(path));
    std::uint64_t value = 0;
    if (!(in >> value)) {
        ADD_FAILURE() << "the machine has no " << path;
        return 0;
    }
    return value;
}

// The route's limit by the description: the disks below the adapter's
// hosts, each by its own queue (found by its name in /sys/block), and for
// CSMI each host's scatter-gather table, a page an element.
std::uint32_t Expected(const Route& route, const Sim::Machine& machine, unsigned int& disks)
{
    std::uint64_t limit = kNone;
    unsigned int below = 0;
    for (Json* host : route.hosts) {
        const std::string hostName = "host" + std::to_string(host->value("host", 0u));
        if (route.csmi) {
            const std::uint64_t elements = Read(machine, "/sys/class/scsi_host/" + hostName + "/sg_tablesize");
            limit = std::min(limit, std::min(elements, kMostSegments) * kPage);
        }
        for (Json* block : DisksOf(*host)) {
            const std::string queue = "/sys/block/" + block->value("name", "") + "/queue/";
            limit = std::min(limit, Read(machine, queue + "max_hw_sectors_kb") * 1024);
            if (!route.csmi)
                limit = std::min(limit, Read(machine, queue + "max_segment_size"));
            ++below;
        }
    }
    disks += below;
    if (route.csmi)
        return limit == kNone ? 0 : static_cast<std::uint32_t>(limit);
    return below ? static_cast<std::uint32_t>(std::min(limit, kLargestKernelBuffer))
                 : static_cast<std::uint32_t>(kSrbEntryWithoutDisks);
}

void CollectHostNumbers(const Json& value, std::set<unsigned long long>& numbers)
{
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (it.key() == "hosts" && it->is_array())
                for (const Json& host : *it)
                    if (host.is_object())
                        numbers.insert(host.value("host", 0ull));
            CollectHostNumbers(*it, numbers);
        }
    } else if (value.is_array()) {
        for (const Json& element : value)
            CollectHostNumbers(element, numbers);
    }
}

// The shipped machine made to show a wrong limit: each disk below a CSMI or
// aacraid adapter gets a queue of its own, tighter than its host's table
// and than the adapter's raw SRB entry; and beside each such host N sits
// another adapter whose host number begins with N's digits (host 4 and
// host 40), with a disk tighter still, which must not count.
Json Tightened(Json description)
{
    std::set<unsigned long long> used;
    CollectHostNumbers(description, used);
    std::set<unsigned long long> adapterHosts;
    unsigned int disk = 0;
    for (Route& route : Routes(description)) {
        for (Json* host : route.hosts) {
            adapterHosts.insert(host->value("host", 0ull));
            for (Json* block : DisksOf(*host))
                (*block)["files"]["queue/max_hw_sectors_kb"] = 60 - 4 * (disk++ % 14);
        }
    }
    Json neighbours = Json::array();
    unsigned int bus = 1;
    for (unsigned long long mine : adapterHosts) {
        if (mine == 0)
            continue;   // no other host number begins with 0
        unsigned long long other = 0;
        for (unsigned long long first = mine * 10; other == 0; first *= 10)
            for (unsigned long long candidate = first; candidate < first + 10 && other == 0; ++candidate)
                if (!used.count(candidate))
                    other = candidate;
        used.insert(other);
        const std::string number = std::to_string(other);
        char address[16];
        std::snprintf(address, sizeof address, "0fff:%02x:00.0", bus++);
        Json device = {{"address", number + ":0:0:0"}, {"type", 0}, {"vendor", "SIM"}, {"model", "NEIGHBOUR"},
                       {"rev", "1.0"}, {"serial", "N" + number},
                       {"block", {{"name", "sdnb" + number}, {"minor", 100000 + other}, {"size", 1000000}}}};
        Json host = {{"host", other}, {"proc_name", "mptsas"}, {"max_hw_sectors_kb", 4},
                     {"devices", Json::array({device})}};
        neighbours.push_back({{"address", address}, {"vendor", "0x7e5a"}, {"device", "0x0072"},
                              {"subsystem_vendor", "0x7e5a"}, {"subsystem_device", "0x0a11"},
                              {"class", "0x010700"}, {"driver", "mptsas"}, {"hosts", Json::array({host})}});
    }
    for (Json& function : neighbours)
        description["pci"].push_back(function);
    return description;
}

// Whether a disk sits below a CSMI or aacraid adapter's hosts: the
// machine then has a limit that a tightened copy shows wrong.
bool AnyDiskBelowARoute(Json description)
{
    for (Route& route : Routes(description))
        for (Json* host : route.hosts)
            if (!DisksOf(*host).empty())
                return true;
    return false;
}

// Each route of every shipped machine is held to the tightest queue of the
// disks of its own hosts: as shipped and, where disks sit below a route,
// made to show a wrong limit (see Tightened): other adapters' disks never
// count, nor does the widest disk, nor the host's table over a tighter disk.
TEST(ScsiHostLimit, EveryMachinesCsmiAndAacraidRoutesCountTheDisksOfTheirOwnHostsOnly)
{
    const std::vector<std::string> machines = Sim::Machine::ShippedNames();
    ASSERT_FALSE(machines.empty()) << Sim::Machine::MachinesFolder();
    unsigned int csmiRoutes = 0;
    unsigned int aacraidRoutes = 0;
    unsigned int disks = 0;
    for (const std::string& name : machines) {
        std::ifstream file(Sim::Machine::MachinesFolder() + "/" + name + ".json");
        std::stringstream text;
        text << file.rdbuf();
        const Json shipped = Json::parse(text.str());
        for (bool tightened : {false, true}) {
            if (tightened && !AnyDiskBelowARoute(shipped))
                continue;
            SCOPED_TRACE(name + (tightened ? " (tightened)" : " (as shipped)"));
            Json description = tightened ? Tightened(shipped) : shipped;
            std::string error;
            std::unique_ptr<Sim::Machine> machine =
                tightened ? Sim::Machine::FromJson(description.dump(), &error) : Sim::Machine::Named(name, &error);
            ASSERT_TRUE(machine) << error;
            machine->Install();
            for (const Route& route : Routes(description)) {
                const std::uint32_t expected = Expected(route, *machine, disks);
                EXPECT_EQ(MaxTransferLength(route.handle), expected) << route.name;
                ++(route.csmi ? csmiRoutes : aacraidRoutes);
            }
            machine->Uninstall();
        }
    }
    // Not a walk over nothing: both routes, and disks below them.
    EXPECT_GT(csmiRoutes, 0u);
    EXPECT_GT(aacraidRoutes, 0u);
    EXPECT_GT(disks, 0u);
}

} // namespace
