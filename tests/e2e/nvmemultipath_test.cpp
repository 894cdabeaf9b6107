// NVMe native multipath: two controllers of one subsystem share a
// namespace. When the controller that lists it goes away, the drive and
// its volume stay what they were (same ids, now below the other
// controller's adapter): never reported removed and others added, at no
// stage of the removal (a watch looks at each), and the controller's
// hidden path device is never listed as a drive or volume of its own.
#include "vornrun.h"
#include "watchevents.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace E2e;

namespace {

const char kMachine[] = R"({
  "pci": [
    {"address": "0000:11:00.0", "vendor": "0x7e58", "device": "0x0100", "subsystem_vendor": "0x7e58",
     "subsystem_device": "0x0101", "class": "0x010802", "driver": "nvme",
     "nvme": {"name": "nvme1", "serial": "VORNNVMEMP01"}},
    {"address": "0000:10:00.0", "vendor": "0x7e58", "device": "0x0100", "subsystem_vendor": "0x7e58",
     "subsystem_device": "0x0101", "class": "0x010802", "driver": "nvme",
     "nvme": {"name": "nvme0", "serial": "VORNNVMEMP01"}}
  ],
  "nvme_subsystems": [
    {"controllers": ["nvme1", "nvme0"], "number": 0, "serial": "VORNNVMEMP01",
     "namespaces": [{"eui64": "7e580000000000aa", "block": {"size": 65536, "physical_block_size": 4096}}]}
  ],
  "script": [{"nvme_teardown": {"nvme": "nvme0", "stage": "deleting"}},
             {"nvme_teardown": {"nvme": "nvme0", "stage": "namespaces"}},
             {"nvme_teardown": {"nvme": "nvme0", "stage": "paths"}},
             {"nvme_teardown": {"nvme": "nvme0", "stage": "controller"}},
             {"pci_remove": {"address": "0000:10:00.0"}}]
})";

// The script's steps: the kernel's removal of nvme0 (nvme_remove), stage by
// stage, then its function unplugged.
const std::size_t kSteps = 5;

struct Namespace {
    std::string drive;    // the physical drive's id
    std::string volume;   // its volume's
    std::string adapter;  // the adapter listing both
};

class NvmeMultipath : public VornTest {
protected:
    // The ids of the namespace's drive, its volume and their adapter, in a
    // fresh look of the machine after `steps` steps of its script.
    Namespace shared(const fs::path& machine, std::size_t steps)
    {
        const fs::path state = dir / "steps.state";
        std::ofstream(state) << nlohmann::json{{"script_steps", steps}}.dump();
        const Outcome r = vornSim("--state '" + state.string() + "' '" + machine.string() + "' discover --json");
        EXPECT_EQ(r.status, 0) << r.err;
        const nlohmann::json tree = nlohmann::json::parse(r.out);
        Namespace found;
        for (const nlohmann::json& adapter : tree["root"]["children"])
            for (const nlohmann::json& child : adapter["children"]) {
                const std::string id = child["id"].get<std::string>();
                if (child["type"] == "ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE")
                    found.drive = id;
                else if (child["type"] == "ATTR_VALUE_TYPE_STORAGE_VOLUME")
                    found.volume = id;
                else
                    continue;
                EXPECT_TRUE(found.adapter.empty() || found.adapter == adapter["id"]) << r.out;
                found.adapter = adapter["id"].get<std::string>();
            }
        EXPECT_FALSE(found.drive.empty() || found.volume.empty()) << r.out;
        return found;
    }
};

TEST_F(NvmeMultipath, LosingTheListingControllerKeepsTheDrive)
{
    const fs::path machine = dir / "multipath.json";
    std::ofstream(machine) << kMachine;
    const Namespace before = shared(machine, 0);
    const Namespace after = shared(machine, kSteps);
    EXPECT_EQ(before.drive, after.drive);
    EXPECT_EQ(before.volume, after.volume);
    EXPECT_EQ(before.volume.compare(0, before.drive.size() + 4, before.drive + ",SV:"), 0) << before.volume;
    EXPECT_NE(before.adapter, after.adapter);

    const Outcome r = runProgram("timeout", dir, std::string("-s INT 120 '") + VORN_SIM_BIN + "' --end-with-script '" +
                                                     machine.string() + "' watch --interval 1 --json",
                                 dir / ".stderr");
    EXPECT_EQ(r.status, 0) << r.err;
    // No drive or volume is removed or added (the drive's id starts
    // "NONVLPD:", a volume's holds ",SV:").
    for (const WatchEvent& e : parseWatchEvents(r.out)) {
        const std::string& id = std::get<1>(e);
        EXPECT_FALSE((id.compare(0, 8, "NONVLPD:") == 0 || id.find(",SV:") != std::string::npos) &&
                     std::get<0>(e) != "ATTR_VALUE_EVENT_QUALIFIER_CHANGED_DEVICE")
            << r.out;
    }
    // Each answers by the id it had.
    const fs::path state = dir / "steps.state";
    std::ofstream(state) << nlohmann::json{{"script_steps", kSteps}}.dump();
    for (const std::string& id : {before.drive, before.volume}) {
        const Outcome shown = vornSim("--state '" + state.string() + "' '" + machine.string() + "' show '" + id + "'");
        EXPECT_EQ(shown.status, 0) << shown.out << shown.err;
    }
}

// The controller being taken away is never shown OK again: from the stage
// its state says it goes to the stage its node and attributes are gone (its
// function still listed), its adapter shows the kernel gave up on it.
TEST_F(NvmeMultipath, TheControllerBeingTakenAwayNeverReadsOK)
{
    const fs::path machine = dir / "multipath.json";
    std::ofstream(machine) << kMachine;
    const fs::path state = dir / "steps.state";
    const std::string adapter = "HBA:2870009343";  // 0000:10:00.0, nvme0
    std::map<std::size_t, std::string> statuses;
    for (std::size_t steps = 0; steps < kSteps; ++steps) {
        std::ofstream(state) << nlohmann::json{{"script_steps", steps}}.dump();
        const Outcome r =
            vornSim("--state '" + state.string() + "' '" + machine.string() + "' show '" + adapter + "' --json");
        ASSERT_EQ(r.status, 0) << steps << "\n" << r.out << r.err;
        statuses[steps] = nlohmann::json::parse(r.out)["attributes"].value("ATTR_NAME_STATUS", "");
    }
    std::map<std::size_t, std::string> expected;
    for (std::size_t steps = 0; steps < kSteps; ++steps)
        expected[steps] = steps == 0 ? "ATTR_VALUE_STATUS_OK" : "ATTR_VALUE_STATUS_CONTROLLER_DEAD";
    EXPECT_EQ(statuses, expected);
}

}  // namespace
