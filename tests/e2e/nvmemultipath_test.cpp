// NVMe native multipath: two controllers of one subsystem share a
// namespace. When the controller that lists it goes away, the drive stays
// the drive it was (same id, now below the other controller's adapter):
// never reported removed and another added.
#include "vornrun.h"
#include "watchevents.h"

#include <nlohmann/json.hpp>

#include <fstream>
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
  "script": [{"pci_remove": {"address": "0000:10:00.0"}}]
})";

class NvmeMultipath : public VornTest {
protected:
    // The id of the physical drive and of its adapter, in a fresh look of
    // the machine after `steps` steps of its script.
    std::pair<std::string, std::string> drive(const fs::path& machine, std::size_t steps)
    {
        const fs::path state = dir / "steps.state";
        std::ofstream(state) << nlohmann::json{{"script_steps", steps}}.dump();
        const Outcome r = vornSim("--state '" + state.string() + "' '" + machine.string() + "' discover --json");
        EXPECT_EQ(r.status, 0) << r.err;
        const nlohmann::json tree = nlohmann::json::parse(r.out);
        for (const nlohmann::json& adapter : tree["root"]["children"])
            for (const nlohmann::json& child : adapter["children"])
                if (child["type"] == "ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE")
                    return {child["id"].get<std::string>(), adapter["id"].get<std::string>()};
        ADD_FAILURE() << r.out;
        return {};
    }
};

TEST_F(NvmeMultipath, LosingTheListingControllerKeepsTheDrive)
{
    const fs::path machine = dir / "multipath.json";
    std::ofstream(machine) << kMachine;
    const auto before = drive(machine, 0);
    const auto after = drive(machine, 1);
    EXPECT_EQ(before.first, after.first);
    EXPECT_NE(before.second, after.second);

    const Outcome r = runProgram("timeout", dir, std::string("-s INT 120 '") + VORN_SIM_BIN + "' --end-with-script '" +
                                                     machine.string() + "' watch --interval 1 --json",
                                 dir / ".stderr");
    EXPECT_EQ(r.status, 0) << r.err;
    for (const WatchEvent& e : parseWatchEvents(r.out))
        EXPECT_NE(std::get<1>(e).compare(0, 8, "NONVLPD:") == 0 &&
                      std::get<0>(e) != "ATTR_VALUE_EVENT_QUALIFIER_CHANGED_DEVICE",
                  true)
            << r.out;
    // The drive answers by the id it had.
    const fs::path state = dir / "steps.state";
    std::ofstream(state) << nlohmann::json{{"script_steps", 1}}.dump();
    const Outcome shown = vornSim("--state '" + state.string() + "' '" + machine.string() + "' show '" + before.first + "'");
    EXPECT_EQ(shown.status, 0) << shown.out << shown.err;
}

}  // namespace
