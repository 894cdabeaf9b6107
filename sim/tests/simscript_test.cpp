// The scripted changes of a machine description.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "simcsmiadapter.h"
#include "simscsidisk.h"
#include "simmachine.h"
#include "simstate.h"
#include "../src/simmachinekeys.h"

#include <unistd.h>

#include <cstdio>

namespace {

// Reads a description from the machines folder as JSON, so that a test can change it before a
// machine is built from it. With no such file the stream is empty and the parser throws, which
// fails the calling test.
nlohmann::json named(const std::string& name)
{
    std::ifstream in(Sim::Machine::MachinesFolder() + "/" + name + ".json");
    return nlohmann::json::parse(in);
}

nlohmann::json rackServer() { return named("rack-server"); }

// Puts the script into a described machine, replacing one it may have, and builds the machine from
// the resulting text. A script that is refused gives a null pointer and the reason in error, so
// callers check the pointer before they use it.
std::unique_ptr<Sim::Machine> withScript(const nlohmann::json& script, std::string& error,
                                         const std::string& machine = "rack-server")
{
    nlohmann::json description = named(machine);
    description["script"] = script;
    return Sim::Machine::FromJson(description.dump(), &error);
}

TEST(SimScript, StepsApplyInOrderOneACall)
{
    std::string error;
    // Each element of the outer array is one step. An element is either a single action or an
    // array of actions applied together, so this script has four actions but only two steps.
    std::unique_ptr<Sim::Machine> machine = withScript(nlohmann::json::parse(R"([
        {"remove_physical": {"controller": "ciss-a", "drive": 1}},
        [{"add_physical": {"controller": "ciss-a", "drive": 1}},
         {"csmi_status": {"adapter": "hba0", "status": 2}},
         {"disk_revision": {"disk": "hba0:disk0", "revision": "B777"}}]])"),
                                                       error);
    ASSERT_TRUE(machine) << error;
    // The reference follows the controller's live list through both steps, while the copy below
    // keeps the list as it was described.
    std::vector<Sim::ArrayController::PhysicalEntry>& entries = machine->Controller("ciss-a")->PhysicalEntries();
    const std::vector<Sim::ArrayController::PhysicalEntry> before = entries;

    // The address must be noted now: once the drive is removed, no entry is left from which to
    // read it.
    Sim::LunAddress pulled{};
    std::uint16_t number = 0;
    for (const auto& entry : before)
        if (Sim::ArrayController::DriveNumber(entry, number) && number == 1)
            pulled = entry.lun;
    // The drive answers before the step, which gives the null result after the removal its
    // meaning.
    ASSERT_NE(machine->Controller("ciss-a")->FindTarget(pulled), nullptr);

    ASSERT_TRUE(machine->AdvanceScript());
    ASSERT_EQ(entries.size(), before.size() - 1);
    for (const auto& entry : entries)
        EXPECT_FALSE(Sim::ArrayController::DriveNumber(entry, number) && number == 1);
    // The drive is pulled, not only unlisted: nothing answers at its address.
    EXPECT_EQ(machine->Controller("ciss-a")->FindTarget(pulled), nullptr);

    // One call applies all three actions of the second step: the drive returns, the adapter's
    // status changes and the disk gets its revision.
    ASSERT_TRUE(machine->AdvanceScript());
    ASSERT_EQ(entries.size(), before.size());
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i].lun, before[i].lun) << i;  // back at its place
    EXPECT_NE(machine->Controller("ciss-a")->FindTarget(pulled), nullptr);
    EXPECT_EQ(machine->Csmi("hba0")->status, 2u);
    EXPECT_EQ(machine->Disk("hba0:disk0")->GetIdentity().revision, "B777");

    // Both steps are used up, so a further call reports that nothing was applied.
    EXPECT_FALSE(machine->AdvanceScript());
}

// The state file keeps how many steps were applied: the next process's
// machine takes the same steps (the topology as well as the revisions),
// before the models' own state, so a revision flashed after a step stays.
TEST(SimScript, TheStateKeepsTheStepsApplied)
{
    const nlohmann::json script = nlohmann::json::parse(R"([
        [{"remove_physical": {"controller": "ciss-a", "drive": 1}},
         {"disk_revision": {"disk": "hba0:disk0", "revision": "B777"}}],
        {"add_physical": {"controller": "ciss-a", "drive": 1}}])");
    std::string error;
    std::unique_ptr<Sim::Machine> first = withScript(script, error);
    ASSERT_TRUE(first) << error;
    ASSERT_TRUE(first->AdvanceScript());
    // Stands for a flash after the step: the step set B777 and the disk now reports C888, so the
    // two sources of the revision differ.
    first->Disk("hba0:disk0")->GetIdentity().revision = "C888";
    // The process id in the name keeps test processes that run at the same time from sharing a
    // state file.
    const std::string path = (std::filesystem::temp_directory_path() / ("simscript-state-" + std::to_string(getpid()))).string();
    ASSERT_TRUE(Sim::SaveState(*first, path, &error)) << error;

    // The second machine is built from the same description and script and has taken no step yet;
    // loading the state has to bring it forward.
    std::unique_ptr<Sim::Machine> next = withScript(script, error);
    ASSERT_TRUE(next) << error;
    ASSERT_TRUE(Sim::LoadState(*next, path, &error)) << error;
    std::remove(path.c_str());
    EXPECT_EQ(next->ScriptStepsApplied(), 1u);
    EXPECT_EQ(next->Controller("ciss-a")->PhysicalEntries().size(), first->Controller("ciss-a")->PhysicalEntries().size());
    // Had the step been taken after the disk's own state was loaded, its B777 would have replaced
    // C888.
    EXPECT_EQ(next->Disk("hba0:disk0")->GetIdentity().revision, "C888");
    // Comparing the whole state text also covers what the checks above do not name.
    EXPECT_EQ(Sim::StateText(*next), Sim::StateText(*first));
}

// KeepRevisions undoes revision changes on the disks listed under firmware_kept and leaves other
// disks alone. The listed disk goes from NEW1 back to its described value, while the unlisted one
// stays at NEW2.
TEST(SimScript, KeptDisksGoBackToTheirDescribedRevision)
{
    nlohmann::json description = rackServer();
    description["firmware_kept"] = nlohmann::json::array({"hba0:disk0"});
    std::string error;
    std::unique_ptr<Sim::Machine> machine = Sim::Machine::FromJson(description.dump(), &error);
    ASSERT_TRUE(machine) << error;
    // A reference, so the write below changes the disk itself and the later check sees what
    // KeepRevisions put back. The described value is copied first because that write overwrites
    // it.
    std::string& revision = machine->Disk("hba0:disk0")->GetIdentity().revision;
    const std::string described = revision;
    revision = "NEW1";
    machine->Disk("hba1:disk0")->GetIdentity().revision = "NEW2";
    machine->KeepRevisions();
    EXPECT_EQ(revision, described);
    EXPECT_EQ(machine->Disk("hba1:disk0")->GetIdentity().revision, "NEW2");

    // A listed name that matches no disk makes the whole description unreadable instead of being
    // passed over.
    description["firmware_kept"] = nlohmann::json::array({"no-such-disk"});
    EXPECT_FALSE(Sim::Machine::FromJson(description.dump(), &error));
}

// Two generic nodes trade their numbers: each path reaches the other
// device's node, and sysfs names each device's node by its new number.
TEST(SimScript, RenumberedNodesFollowTheirDevices)
{
    std::string error;
    std::unique_ptr<Sim::Machine> machine =
        withScript(nlohmann::json::parse(R"([{"renumber_nodes": {"sg": {"0": 3, "3": 0}}}])"), error, "raid-server");
    ASSERT_TRUE(machine) << error;
    // The pointers identify the node objects, so the checks after the step can tell that the same
    // objects moved to the other paths and were not made anew.
    Sim::DeviceNode* first = machine->Node("/dev/sg0");
    Sim::DeviceNode* second = machine->Node("/dev/sg3");
    ASSERT_TRUE(first && second);
    namespace fs = std::filesystem;
    // Resolved before the step, this is the device's real directory. It does not depend on the
    // node number, so it can be compared with what sg3 leads to afterwards.
    const fs::path firstDevice = fs::canonical(machine->HostPath("/sys/class/scsi_generic/sg0/device"));

    ASSERT_TRUE(machine->AdvanceScript());
    EXPECT_EQ(machine->Node("/dev/sg0"), second);
    EXPECT_EQ(machine->Node("/dev/sg3"), first);
    EXPECT_EQ(fs::canonical(machine->HostPath("/sys/class/scsi_generic/sg3/device")), firstDevice);
    // The same node has to be found by each route: the class link, the link by device number, the
    // device's generic link and the dev file. A number left unchanged in one of them would send a
    // lookup to the other device.
    EXPECT_EQ(fs::canonical(machine->HostPath("/sys/dev/char/21:3")),
              fs::canonical(firstDevice / "scsi_generic" / "sg3"));
    EXPECT_EQ(fs::canonical(firstDevice / "generic"), fs::canonical(firstDevice / "scsi_generic" / "sg3"));
    std::ifstream dev(firstDevice / "scsi_generic" / "sg3" / "dev");
    std::string number;
    std::getline(dev, number);
    EXPECT_EQ(number, "21:3");
    EXPECT_FALSE(fs::exists(firstDevice / "scsi_generic" / "sg0"));
}

// A logical drive deleted and created again with its number: the list
// entry and the volume at its LUN carry the new identifier, and the
// controller's identify reply of that drive only changes.
TEST(SimScript, ARecreatedLogicalDriveIsANewVolumeAtItsLun)
{
    std::string error;
    std::unique_ptr<Sim::Machine> machine = withScript(
        nlohmann::json::parse(
            R"([{"recreate_logical": {"controller": "ciss-a", "drive": 0, "unique_id": "600508B1001C5E3A9F2D4C7B8A6E1B00"}}])"),
        error, "raid-server");
    ASSERT_TRUE(machine) << error;
    const std::shared_ptr<Sim::ArrayController> controller = machine->Controller("ciss-a");
    // A copy of the list, because the step changes the entry in place; the reference taken after
    // the step shows the new content.
    const std::vector<Sim::ArrayController::LogicalEntry> before = controller->LogicalEntries();
    // Holding the volume from before the step lets the test check below that the same object still
    // answers at the LUN, with only its identity changed.
    const std::shared_ptr<Sim::ScsiDisk> volume = machine->Disk("ciss-a:ld0");
    const Sim::ScsiDisk::Identity other = machine->Disk("ciss-a:ld1")->GetIdentity();

    ASSERT_TRUE(machine->AdvanceScript());
    const std::vector<Sim::ArrayController::LogicalEntry>& after = controller->LogicalEntries();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after[0].lun, before[0].lun);
    // The 32 hex digits fill 16 bytes in the order written, so the ending 1B00 gives 0x1B in byte
    // 14 and 0x00 in byte 15.
    EXPECT_EQ(after[0].uniqueId[15], 0x00);
    EXPECT_EQ(after[0].uniqueId[14], 0x1B);
    EXPECT_EQ(after[1].uniqueId, before[1].uniqueId);
    EXPECT_EQ(controller->FindTarget(after[0].lun), volume.get());
    EXPECT_EQ(volume->GetIdentity().serial, "600508B1001C5E3A9F2D4C7B8A6E1B00");
    // Without this flag the loop would pass on a volume that has no designator of type 3, since
    // nothing would then be compared.
    bool naa = false;
    for (const std::vector<std::uint8_t>& designator : volume->GetIdentity().designators)
        if ((designator[1] & 0x0F) == 0x03) {
            naa = true;
            EXPECT_EQ(designator, Sim::ScsiDisk::NaaDesignator("600508B1001C5E3A9F2D4C7B8A6E1B00"));
        }
    EXPECT_TRUE(naa);
    EXPECT_EQ(machine->Disk("ciss-a:ld1")->GetIdentity().serial, other.serial);
    EXPECT_EQ(machine->Disk("ciss-a:ld1")->GetIdentity().designators, other.designators);

    // The refused bodies are, in order, drive 3, an identifier of 8 digits instead of 32, another
    // controller and a missing identifier. Each is refused when the machine is built, before a
    // step could run.
    for (const char* bad : {
             R"([{"recreate_logical": {"controller": "ciss-a", "drive": 3, "unique_id": "600508B1001C5E3A9F2D4C7B8A6E1B00"}}])",
             R"([{"recreate_logical": {"controller": "ciss-a", "drive": 0, "unique_id": "600508B1"}}])",
             R"([{"recreate_logical": {"controller": "pqi-b", "drive": 0, "unique_id": "600508B1001C5E3A9F2D4C7B8A6E1B00"}}])",
             R"([{"recreate_logical": {"controller": "ciss-a", "drive": 0}}])",
         }) {
        EXPECT_FALSE(withScript(nlohmann::json::parse(bad), error, "raid-server")) << bad;
        // rfind with position 0 looks only at the start of the text, so a result of 0 means that
        // the message begins with this prefix.
        EXPECT_EQ(error.rfind("script: ", 0), 0u) << bad << ": " << error;
    }
}

TEST(SimScript, AMachineWithoutAScriptHasNoStep)
{
    std::string error;
    std::unique_ptr<Sim::Machine> machine = Sim::Machine::Named("rack-server", &error);
    ASSERT_TRUE(machine) << error;
    EXPECT_FALSE(machine->AdvanceScript());
}

// A disk fault of one opcode fails only the next commands with it, from
// its step on, as the sense or host status says; the next step ends what
// it did not use.
TEST(SimScript, ADiskFaultOfOneOpcodeFailsOnlyTheNextCommandsWithIt)
{
    std::string error;
    // The numbers are decimal as JSON requires: opcode 18 is the 0x12 in the first byte of the
    // inquiry below. The sense list gives the key 6, then 41 and 0 for the additional code and its
    // qualifier, found in bytes 2, 12 and 13 of fixed sense data.
    std::unique_ptr<Sim::Machine> machine = withScript(nlohmann::json::parse(R"([
        {"disk_fault": {"disk": "expa:disk0", "opcode": 18, "sense": [6, 41, 0], "times": 2}},
        {"disk_fault": {"disk": "expa:disk0", "opcode": 18, "host": 3}},
        []])"),
                                                       error);
    ASSERT_TRUE(machine) << error;
    const std::shared_ptr<Sim::ScsiDisk> disk = machine->Disk("expa:disk0");
    ASSERT_NE(disk, nullptr);
    Sim::ScsiCommand inquiry;
    // The allocation length in byte 4, 0x60, matches the 96 bytes of room asked for below.
    inquiry.cdb = {0x12, 0x00, 0x00, 0x00, 0x60, 0x00};
    inquiry.direction = Sim::ScsiCommand::IN;
    inquiry.dataInLength = 0x60;
    Sim::ScsiCommand capacity;
    capacity.cdb = {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    capacity.direction = Sim::ScsiCommand::IN;
    capacity.dataInLength = 8;
    EXPECT_EQ(disk->Submit(inquiry, Sim::CommandRecord()).status, 0);
    ASSERT_TRUE(machine->AdvanceScript());
    // A command with another opcode is answered as usual and does not use up one of the two
    // failures, as the loop after it shows.
    EXPECT_EQ(disk->Submit(capacity, Sim::CommandRecord()).status, 0);
    for (int i = 0; i < 2; ++i) {
        const Sim::ScsiReply unitAttention = disk->Submit(inquiry, Sim::CommandRecord());
        EXPECT_EQ(unitAttention.status, 0x02);
        ASSERT_GE(unitAttention.sense.size(), 14u);
        EXPECT_EQ(unitAttention.sense[2] & 0x0F, 6);
        EXPECT_EQ(unitAttention.sense[12], 41);
    }
    // The third inquiry after the step succeeds: both failures are spent.
    EXPECT_EQ(disk->Submit(inquiry, Sim::CommandRecord()).status, 0);
    ASSERT_TRUE(machine->AdvanceScript());
    // This step gives no count, and the fault then hits a single command: the first inquiry ends
    // with host status 3 and the next one with 0.
    const Sim::ScsiReply ended = disk->Submit(inquiry, Sim::CommandRecord());
    EXPECT_EQ(ended.hostStatus, 3u);
    EXPECT_TRUE(ended.faulted);
    EXPECT_EQ(disk->Submit(inquiry, Sim::CommandRecord()).hostStatus, 0u);
    // A fault the step did not use ends with it.
    machine = withScript(nlohmann::json::parse(R"([
        {"disk_fault": {"disk": "expa:disk0", "opcode": 18, "host": 3}}, []])"),
                         error);
    ASSERT_TRUE(machine) << error;
    ASSERT_TRUE(machine->AdvanceScript());
    // The empty step has no action of its own, yet taking it drops the fault that no inquiry had
    // met, so the inquiry below succeeds.
    ASSERT_TRUE(machine->AdvanceScript());
    EXPECT_EQ(machine->Disk("expa:disk0")->Submit(inquiry, Sim::CommandRecord()).hostStatus, 0u);
}

TEST(SimScript, BadScriptsMakeTheDescriptionUnreadable)
{
    // All of these are valid JSON, so each refusal comes from reading the script and not from the
    // parser. They cover a script that is no array, an unknown action, names that do not exist,
    // missing or conflicting keys, two actions in one object and numbers out of range, such as
    // opcode 256, which does not fit in a byte.
    const char* scripts[] = {
        R"({"remove_physical": {}})",
        R"([{"explode": {}}])",
        R"([{"remove_physical": {"controller": "no-such", "drive": 1}}])",
        R"([{"remove_physical": {"controller": "ciss-h", "drive": 70000}}])",
        R"([{"csmi_status": {"adapter": "no-such", "status": 2}}])",
        R"([{"csmi_status": {"adapter": "csmi0", "status": 2, "fails": true}}])",  // one or the other
        R"([{"csmi_status": {"adapter": "csmi0", "fails": false}}])",
        R"([{"csmi_status": {"adapter": "csmi0"}}])",
        R"([{"disk_revision": {"disk": "e1:disk0"}}])",
        R"([{"remove_physical": {"controller": "ciss-h", "drive": 1}, "add_physical": {}}])",
        R"([{"renumber_nodes": {"sg": {"0": 1}}}])",       // 1 is taken, 0 left
        R"([{"renumber_nodes": {"sg": {"0": 0, "99": 99}}}])",  // no sg99
        R"([{"renumber_nodes": {"sg": {"x": 0}}}])",
        R"([{"renumber_nodes": {}}])",
        R"([{"disk_fault": {"disk": "hba0:disk0", "times": 2}}])",  // times and host go with an opcode
        R"([{"disk_fault": {"disk": "hba0:disk0", "opcode": 256}}])",
        R"([{"disk_fault": {"disk": "hba0:disk0", "opcode": 18, "times": 0}}])",
        R"([{"disk_fault": {"disk": "hba0:disk0", "opcode": 18, "host": 0}}])",
    };
    for (const char* script : scripts) {
        // Declared inside the loop, so that the message of an earlier script cannot satisfy the
        // check for a later one.
        std::string error;
        EXPECT_FALSE(withScript(nlohmann::json::parse(script), error, "hba-server")) << script;
        // "script: ..." or, for a key no action takes, "script[N]: ...".
        EXPECT_EQ(error.rfind("script", 0), 0u) << script << ": " << error;
    }
}

// Every action of the script, each a step of its own after a step that
// unplugged every PCI function of the machine (its nodes and devices with
// it), changes nothing that is gone and ends nothing: a step that names a node or device looks
// it up when it runs, and finds nothing there. A new action needs a row
// here, or this test says it lacks one. kill_process ends the process by
// design (DriveFlash.RunKilledHalfWayLeavesWhatTheDriveTook shows it): it is
// named here without a row.
TEST(SimScript, EveryActionOnAMachineWhoseFunctionsAreGoneIsHarmless)
{
    // One body for each action, keyed by the action's name. The bodies must be acceptable for the
    // rack server as described, since a script is checked when the machine is built and one
    // refused body would fail the whole test before a step runs.
    const std::map<std::string, nlohmann::json> bodies = {
        {"remove_physical", {{"controller", "ciss-a"}, {"drive", 1}}},
        {"add_physical", {{"controller", "ciss-a"}, {"drive", 1}}},
        {"csmi_status", {{"adapter", "hba0"}, {"status", 2}}},
        {"adapter_busy", {{"adapter", "hba0"}, {"requests", 3}}},
        {"disk_revision", {{"disk", "hba0:disk0"}, {"revision", "B777"}}},
        {"expander_phy", {{"expander", "expa"}, {"phy", 0}, {"sas", ""}}},
        {"disk_fault", {{"disk", "hba0:disk0"}}},
        {"bmic_fault", {{"controller", "ciss-a"}, {"opcode", "0x11"}}},
        {"bmic_reply", {{"controller", "ciss-a"}, {"opcode", "0x12"}, {"index", 0}, {"fields", {{"bUnitStatus", 5}}}}},
        {"pci_remove", {{"address", "0000:07:00.0"}}},
        {"renumber_nodes", {{"sg", {{"0", 3}, {"3", 0}}}}},
        {"recreate_logical", {{"controller", "ciss-a"}, {"drive", 0}, {"unique_id", std::string(32, 'A')}}},
        {"swap_disk", {{"disk", "hba0:disk0"}, {"serial", "SWAPPED"}}},
        {"hold_node", {{"node", "/dev/sg3"}}},
        {"release_node", {{"node", "/dev/sg3"}}},
        {"nvme_reset", {{"nvme", "nvme0"}}},
        {"nvme_teardown", {{"nvme", "nvme0"}, {"stage", "controller"}}},
        {"swap_backplane", {{"controller", "ciss-a"}, {"box", 2}, {"serial", "BPSWAP"}}},
        {"swap_controller", {{"controller", "ciss-a"}, {"serial", "CTLSWAP"}}},
        {"swap_expander", {{"expander", "expa"}, {"sas", "5001438000FF0000"}}},
        {"swap_cache_module", {{"controller", "ciss-a"}, {"serial", "CACHESWAP"}}},
        {"recreate_namespace", {{"nvme", "nvme0"}, {"eui64", "7E58000000FF0000"}}},
    };
    const std::set<std::string> endsTheProcess = {"kill_process"};
    const nlohmann::json rack = rackServer();
    // Collects one pci_remove for each function in the description, so a function added to the
    // rack server is unplugged too.
    nlohmann::json unplug = nlohmann::json::array();
    for (const nlohmann::json& function : rack["pci"])
        unplug.push_back({{"pci_remove", {{"address", function["address"]}}}});
    // The braces make the unplug list the single element of the script, so all removals together
    // form the first step.
    nlohmann::json script = nlohmann::json::array({unplug});
    std::vector<std::string> names;
    // The names come from the simulator's own list and not from the table above; that is how an
    // action without a row gets noticed.
    for (const std::string& name : Sim::ScriptActionNames())
        if (!endsTheProcess.count(name))
            names.push_back(name);
    for (const std::string& name : names) {
        const auto body = bodies.find(name);
        ASSERT_NE(body, bodies.end()) << "no row for the action " << name;
        script.push_back({{name, body->second}});
    }
    // An empty step at the end gives the last action a step after it as well, since a step can
    // also end what the one before it left.
    script.push_back(nlohmann::json::array());
    // swap_backplane patches a described 65h answer: ciss-a gets one for box 2.
    nlohmann::json description = rack;
    // The reply has to be in the description before the machine is built, and its box 2 is the one
    // that the swap_backplane row names.
    for (nlohmann::json& controller : description["controllers"])
        if (controller.value("id", "") == "ciss-a")
            controller["bmic"]["replies"].push_back(
                {{"opcode", "0x65"}, {"box", 2}, {"fields", {{"sChassisSerialNumber", "BOX2SERIAL"}}}});
    description["script"] = script;
    std::string error;
    std::unique_ptr<Sim::Machine> machine = Sim::Machine::FromJson(description.dump(), &error);
    ASSERT_TRUE(machine) << error;
    // The first step unplugs everything; each call in the loop below then applies exactly one
    // action, in the order of names.
    ASSERT_TRUE(machine->AdvanceScript());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // An action that finds nothing still counts as a step taken, so the call returns true and
        // must not throw.
        EXPECT_NO_THROW(EXPECT_TRUE(machine->AdvanceScript()));
        // Checked after each action, since renumbering, holding or releasing nodes must not bring
        // an unplugged one back.
        EXPECT_EQ(machine->Node("/dev/sg3"), nullptr);
    }
    EXPECT_NO_THROW(EXPECT_TRUE(machine->AdvanceScript()));
    // The unplug step, one step for each name and the empty step make up the whole script, so
    // nothing is left to apply.
    EXPECT_FALSE(machine->AdvanceScript());
}

}  // namespace
