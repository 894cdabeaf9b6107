// Two SAS adapters at the same bus, device and function in two PCI domains
// (multi-segment servers number their buses from 0 in every segment). The
// driver's configuration reply names no PCI domain, so each adapter is
// paired with its controller number on what else tells them apart (its own
// SAS address, the driver's number for it in sysfs), never by what is left
// over: each adapter shows its own serial number, node and devices, busy
// or not, in a fresh look and in a kept tree. Adapters nothing tells apart
// are listed without a node, and nothing of either is shown under them.
#include "machinejson.h"
#include "vornrun.h"

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace E2e;

namespace {

using json = nlohmann::json;

const char kBehindHba2[] = "BEHINDHBA2";

// rack-server with hba2 moved from 0001:40:00.0 to 0001:07:00.0, beside
// hba0 at 0000:07:00.0, and one disk of its own.
json TwoDomains()
{
    json d = json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / "rack-server.json"));
    for (json& function : d["pci"])
        if (function["address"] == "0001:40:00.0")
            function["address"] = "0001:07:00.0";
    json& hba2 = d["csmi"]["adapters"][2];
    EXPECT_EQ(hba2["id"], "hba2");
    hba2["pci"] = "0001:07:00.0";
    hba2["phys"] = json::array({{{"phy", 0}, {"port", 0}, {"attached", "end"}, {"protocols", {"ssp"}},
                                 {"sas", "5000C50000002A01"}}});
    hba2["devices"] = json::array({{{"sas", "5000C50000002A01"}, {"type", 0}, {"vendor", "SIMDISK"},
                                    {"product", "SAS 600GB"}, {"serial", kBehindHba2}, {"wwn", "5000C50000002A01"},
                                    {"blocks", 1172123568}, {"id", "hba2:disk0"}}});
    return d;
}

json& Adapter(json& d, const std::string& id)
{
    for (json& adapter : d["csmi"]["adapters"])
        if (adapter["id"] == id)
            return adapter;
    ADD_FAILURE() << "no adapter " << id;
    static json none;
    return none;
}

void Serials(const json& node, std::set<std::string>& serials)
{
    for (const json& child : node["children"]) {
        if (child.contains("attributes") && child["attributes"].contains("ATTR_NAME_SERIAL_NUMBER"))
            serials.insert(child["attributes"]["ATTR_NAME_SERIAL_NUMBER"].get<std::string>());
        Serials(child, serials);
    }
}

struct Shown {
    bool found = false;
    std::string id, serial, node, status, kind;
    std::set<std::string> below;  // serial numbers of every device under it
};

// The adapter listed at PCI domain `domain`, bus 7.
Shown AdapterAt(const json& root, const std::string& domain)
{
    Shown shown;
    for (const json& child : root["children"]) {
        const json& a = child.value("attributes", json::object());
        if (a.value("ATTR_NAME_PCI_DOMAIN", "") != domain || a.value("ATTR_NAME_PCI_BUS", "") != "7")
            continue;
        EXPECT_FALSE(shown.found) << "two adapters at " << domain << ":07:00.0";
        shown.found = true;
        shown.id = child["id"].get<std::string>();
        shown.serial = a.value("ATTR_NAME_SERIAL_NUMBER", "");
        shown.node = a.value("ATTR_NAME_DEVICE_NODE_NAME", "");
        shown.status = a.value("ATTR_NAME_STATUS", "");
        shown.kind = a.value("ATTR_NAME_ADAPTER_TYPE", "");
        Serials(child, shown.below);
    }
    return shown;
}

class SasAdapterDomains : public VornTest {
protected:
    fs::path save(const std::string& name, const json& d)
    {
        const fs::path path = dir / name;
        std::ofstream(path) << d.dump();
        return path;
    }

    json discover(const fs::path& machine)
    {
        const Outcome r = vornSim("'" + machine.string() + "' discover --json --attributes");
        // 3: a busy adapter's listings are not shown this look.
        EXPECT_TRUE(r.status == 0 || r.status == 3) << r.status << r.err;
        const json document = json::parse(r.out, nullptr, false);
        EXPECT_TRUE(document.is_object()) << r.out;
        return document.is_object() ? document["root"] : json::object();
    }
};

const std::string kCsmiKind = "ATTR_VALUE_ADAPTER_TYPE_CSMI_HBA";
const std::string kBusy = "ATTR_VALUE_STATUS_ADAPTER_BUSY";

// Every pairing of numbers with the two adapters, with neither, one or the
// other busy through every retry of discovery: each adapter is the SAS
// adapter it is, on its own number, with its own serial number and its own
// devices only.
TEST_F(SasAdapterDomains, EachAdapterShowsItsOwnNumberSerialAndDevices)
{
    const std::set<std::string> hba0Disks = {"HBA0DISK0", "HBA0SATA1", "EXPADISK0"};
    for (const bool hba2First : {false, true})
        for (const char* busy : {"", "hba0", "hba2"}) {
            SCOPED_TRACE(std::string(hba2First ? "hba2 is controller 0" : "hba0 is controller 0") + ", busy: " +
                         (*busy ? busy : "none"));
            json d = TwoDomains();
            const int hba0Number = hba2First ? 2 : 0, hba2Number = hba2First ? 0 : 2;
            Adapter(d, "hba0")["controller"] = hba0Number;
            Adapter(d, "hba2")["controller"] = hba2Number;
            if (*busy)
                Adapter(d, busy)["busy"] = 1000;
            const json root = discover(save("two-domains.json", d));
            const Shown hba0 = AdapterAt(root, "0"), hba2 = AdapterAt(root, "1");
            ASSERT_TRUE(hba0.found && hba2.found) << root.dump(1).substr(0, 4000);

            for (const Shown* shown : {&hba0, &hba2}) {
                const bool mine = shown == &hba0;
                const bool isBusy = std::string(busy) == (mine ? "hba0" : "hba2");
                const std::string node = "/dev/mpt2ctl:CSMIDEVID:" + std::to_string(mine ? hba0Number : hba2Number);
                SCOPED_TRACE(mine ? "the adapter in domain 0000" : "the adapter in domain 0001");
                EXPECT_EQ(shown->kind, kCsmiKind);
                EXPECT_EQ(shown->node, node);
                EXPECT_EQ(shown->serial, isBusy ? "" : mine ? "HBA0SERIAL" : "HBA2SERIAL");
                if (isBusy) {
                    EXPECT_EQ(shown->status, kBusy);
                }
                // Nothing of the other adapter under it.
                EXPECT_EQ(shown->below.count(mine ? kBehindHba2 : "HBA0DISK0"), 0u);
                for (const std::string& disk : hba0Disks)
                    EXPECT_EQ(shown->below.count(disk), !isBusy && mine ? 1u : 0u) << disk;
                EXPECT_EQ(shown->below.count(kBehindHba2), !isBusy && !mine ? 1u : 0u);
            }
        }
}

// Without anything in sysfs that tells the two apart (no SCSI host below
// either function), neither is reached: both are listed by their PCI
// address, as SAS adapters without a node, with nothing under them, and
// said so; the adapter elsewhere answers as ever.
TEST_F(SasAdapterDomains, AdaptersNothingTellsApartAreListedWithoutANode)
{
    json d = TwoDomains();
    for (json& function : d["pci"])
        if (function["address"] == "0000:07:00.0" || function["address"] == "0001:07:00.0")
            function.erase("hosts");
    const fs::path machine = save("untold.json", d);
    const json root = discover(machine);
    for (const char* domain : {"0", "1"}) {
        SCOPED_TRACE(domain);
        const Shown shown = AdapterAt(root, domain);
        ASSERT_TRUE(shown.found);
        EXPECT_EQ(shown.kind, kCsmiKind);
        EXPECT_EQ(shown.node, "");
        EXPECT_EQ(shown.serial, "");
        EXPECT_EQ(shown.status, "ATTR_VALUE_STATUS_NOT_TOLD_APART");
        EXPECT_TRUE(shown.below.empty()) << *shown.below.begin();
    }
    const Outcome listed = vornSim("'" + machine.string() + "' discover");
    // Nothing is listed under the adapters nothing tells apart: the look says
    // it is incomplete.
    EXPECT_EQ(listed.status, 3) << listed.err;
    EXPECT_TRUE(contains(listed.out, "not told apart from a SAS adapter at the same bus, device and function in "
                                     "another PCI domain"))
        << listed.out;
    EXPECT_TRUE(contains(listed.out, "HBA1SERIAL")) << listed.out;
    // Standard error says so in words, once for each adapter, however many
    // looks a batch takes.
    std::ofstream(dir / "twice") << "discover\ndiscover -o ID\n";
    const Outcome batch = vornSim("'" + machine.string() + "' batch --keep-going twice");
    for (const Outcome* r : {&listed, &batch})
        for (const char* address : {"0000:07:00.0", "0001:07:00.0"}) {
            const std::string said = std::string("vorn: warning: the SAS adapter at PCI address ") + address;
            const std::size_t first = r->err.find(said);
            EXPECT_NE(first, std::string::npos) << address << "\n" << r->err;
            EXPECT_EQ(r->err.find(said, first + 1), std::string::npos) << address << "\n" << r->err;
            EXPECT_TRUE(contains(r->err.substr(first), "not told apart from a SAS adapter at the same bus, device "
                                                      "and function in another PCI domain"))
                << r->err;
        }
    // A listing below such an adapter fails: it was not read.
    const Outcome drives =
        vornSim("'" + machine.string() + "' run HBA:1_7_0_0 OPERATION_DISCOVER_NON_VELDRA_PHYSICAL_DRIVES");
    EXPECT_TRUE(contains(drives.out, "Status: failure")) << drives.out << drives.err;
}

// The adapters of a listing in words, each with the serial numbers of the
// rows under it: adapter row -> rows below it.
std::map<std::string, std::string> AdapterRows(const std::string& listing)
{
    std::map<std::string, std::string> rows;
    std::string adapter;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t indent = line.find_first_not_of(' ');
        if (indent == 2) {
            adapter = contains(line, " adapter ") ? line : std::string();
            if (!adapter.empty())
                rows[adapter];
        } else if (indent != std::string::npos && indent > 2 && !adapter.empty()) {
            rows[adapter] += line + "\n";
        }
    }
    return rows;
}

// A kept tree: a batch reads the tree, then hba0 (in domain 0000) turns
// busy, for a while or for good. What the batch sends to hba0's drive goes
// to hba0's number or nowhere (never to hba2's, where another drive would
// answer), and the kept tree shows each adapter once, hba2 with its own
// drive only.
TEST_F(SasAdapterDomains, AKeptTreeNeverReachesADriveThroughTheOtherAdapter)
{
    for (const unsigned int requests : {40u, 1000u})
        for (const bool hba2First : {false, true}) {
            SCOPED_TRACE(std::string(hba2First ? "hba2 is controller 0" : "hba0 is controller 0") + ", busy for " +
                         std::to_string(requests) + " requests");
            json d = TwoDomains();
            Adapter(d, "hba0")["controller"] = hba2First ? 2 : 0;
            Adapter(d, "hba2")["controller"] = hba2First ? 0 : 2;
            d["script"] =
                json::array({json::array({json{{"adapter_busy", {{"adapter", "hba0"}, {"requests", requests}}}}})});
            const fs::path machine = save("kept.json", d);
            std::ofstream(dir / "sector", std::ios::binary) << std::string(512, '\0');
            // The first line's consent makes hba0 busy; the later lines
            // look again through the kept tree.
            std::ofstream(dir / "lines")
                << "run HBA0DISK0 OPERATION_WRITE_SCSI_COMMAND --cdb 2a000000000000000100 --data-out sector --yes\n"
                   "run HBA0DISK0 OPERATION_READ_SCSI_COMMAND --cdb 12018000600000 --data-in 96\n"
                   "discover\n";
            const Outcome r = vornSim("--script-during-change 0 '" + machine.string() + "' batch --keep-going lines");
            EXPECT_FALSE(contains(r.out + r.err, "another drive than the one discovered answers")) << r.out << r.err;
            EXPECT_FALSE(contains(r.err, kBehindHba2)) << r.err;
            const std::size_t listing = r.out.rfind("\nID ");
            ASSERT_NE(listing, std::string::npos) << r.out << r.err;
            const std::map<std::string, std::string> adapters = AdapterRows(r.out.substr(listing));
            std::size_t hba2Rows = 0;
            for (const auto& adapter : adapters) {
                // No plain adapter at either PCI address.
                EXPECT_FALSE(contains(adapter.first, "HBA:0_7_0_0") || contains(adapter.first, "HBA:1_7_0_0"))
                    << adapter.first;
                if (!contains(adapter.first, "HBA2SERIAL"))
                    continue;
                ++hba2Rows;
                for (const char* serial : {"HBA0DISK0", "HBA0SATA1", "EXPADISK0", "/dev/sde"})
                    EXPECT_FALSE(contains(adapter.second, serial)) << adapter.first << "\n" << adapter.second;
                EXPECT_TRUE(contains(adapter.second, kBehindHba2)) << adapter.first << "\n" << adapter.second;
            }
            EXPECT_EQ(hba2Rows, 1u) << r.out.substr(listing);
        }
}

}  // namespace
