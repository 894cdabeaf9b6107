// Who answers where a change's commands leave. Every device a command
// reaches is known from what its discovery read of it, and asked again
// before the first command to it, whichever operation sends it and
// whichever device the command line names: the processors of an adapter's
// or a controller's flash, a backplane that gives no chassis serial number,
// a disk that gives no identifier. Another device gets nothing but the
// question who it is, and the run fails saying so; a device that answers as
// its discovery found it is never refused.
#include "firmwareimagelayout.h"
#include "simtrace.h"
#include "vornrun.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace E2e;

namespace {

using json = nlohmann::json;

class WhoAnswers : public VornTest {
protected:
    std::string state() const { return "--state '" + (dir / "S").string() + "' "; }

    static json machine(const std::string& base)
    {
        return json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / (base + ".json")));
    }

    // `d` with the scripted `step`, written for a run.
    std::string with(json d, const std::string& step)
    {
        d["script"] = json::array({json::parse(step)});
        std::ofstream(dir / "machine.json") << d.dump();
        return (dir / "machine.json").string();
    }

    static void erase(json& node, const std::string& id, const std::string& key)
    {
        if (node.is_object() && node.value("id", "") == id)
            node.erase(key);
        if (node.is_structured())
            for (json& child : node)
                erase(child, id, key);
    }
};

// A change reaching devices it does not name, and devices that publish no
// identifier, with another device put at one's place once the consent is
// given (moment 0) or between the change's commands: the replacement gets
// nothing but the question who it is, the run fails (exit status 1) and
// says what answers there now.
TEST_F(WhoAnswers, AReplacementAnywhereAChangeReachesGetsNothing)
{
    write("sep.img", SimFirmwareImage(4, "2.00", 10000, 5));
    write("controller.img", SimFirmwareImage(3, "9.99", 40000, 7));
    write("backplane.img", SimFirmwareImage(9, "2.00", 4096, 5));
    write("disk.img", SimFirmwareImage(1, "C888", 100000, 7));
    write("nvme.img", SimFirmwareImage(2, "9.9.9", 100000, 7));
    write("sector", std::vector<unsigned char>(512, 0x5A));
    std::ofstream(dir / "four") << "four";

    json rack = machine("rack-server");
    json enclosure = machine("enclosure-server");
    json sas = machine("sas-server");
    erase(sas, "sas:disk1", "wwn");
    // Box 2's backplane keeps its data but gives no chassis serial number.
    json noChassis = machine("enclosure-server");
    bool chassisDropped = false;
    for (json& controller : noChassis["controllers"])
        for (json& reply : controller["bmic"]["replies"])
            if (reply.value("opcode", json()) == "0x65" && reply.value("box", -1) == 2) {
                reply["fields"].erase("sChassisSerialNumber");
                chassisDropped = true;
            }
    ASSERT_TRUE(chassisDropped) << "enclosure-server describes no 65h answer for box 2";
    json hba = machine("hba-server");
    // The expander entry of ciss-a's list, named so that a step can put
    // another expander in its place.
    json rackExpander = machine("rack-server");
    bool expanderNamed = false;
    for (json& controller : rackExpander["controllers"])
        if (controller.value("id", "") == "ciss-a" && controller.contains("physical"))
            for (json& entry : controller["physical"])
                if (entry.value("type", 0) == 5) {
                    entry["id"] = "ciss-a:e5";
                    expanderNamed = true;
                }
    ASSERT_TRUE(expanderNamed) << "rack-server's ciss-a lists no expander";

    const std::string adapterFlash = "HBA:4166875301 OPERATION_WRITE_FLASH_SEP_FIRMWARE --image sep.img "
                                     "ATTR_NAME_PRODUCT_ID=ENCPROD-48 --activate OPERATION_DISCOVER_SEPS";
    const std::string controllerFlash = "AC:2967214010 OPERATION_WRITE_FLASH_SEP_FIRMWARE --image sep.img "
                                        "ATTR_NAME_PRODUCT_ID=ENCPROD-01 --activate OPERATION_DISCOVER_SEPS";
    const std::string hsep = R"({"swap_disk": {"disk": "hsep48a", "serial": "RPLSEP01"}})";
    const std::string csep = R"({"swap_disk": {"disk": "CSEP17", "serial": "RPLSEP17"}})";
    const std::string backplane = R"({"swap_backplane": {"controller": "ciss-e", "box": 2, "serial": "BPSWAP02"}})";
    const std::string disk = R"({"swap_disk": {"disk": "sas:disk1", "serial": "SWAPPED01"}})";
    // The NVMe drive's namespace deleted and created again at its number:
    // the controller's serial number stays, the namespace's EUI-64 does not.
    const std::string space = R"({"swap_disk": {"disk": "nvme0", "serial": "NVME0000001", "wwid": "7e58000000a0000f"}})";
    // Another expander at the controller's index 5: its 15h answer gives
    // another world wide id.
    const std::string expander = R"({"bmic_reply": {"controller": "ciss-a", "opcode": "0x15", "drive": 5,
        "fields": {"bWWID": "hex:50014380000A0BFF"}}})";
    const char* const processor = "another enclosure processor than the one discovered answers at";
    struct Case {
        const char* name;
        json description;
        std::string step;
        unsigned int moment;
        std::string run;
        std::string logged;  // the replacement's commands in the sim's log
        const char* words;
        const char* other;  // what the replacement reports
    } cases[] = {
        {"adapter's processor flash, at the consent", enclosure, hsep, 0, adapterFlash, "hsep48a", processor,
         "RPLSEP01"},
        {"adapter's processor flash, between pieces", enclosure, hsep, 8, adapterFlash, "hsep48a", processor,
         "RPLSEP01"},
        {"adapter's processor flash, later between pieces", enclosure, hsep, 10, adapterFlash, "hsep48a", processor,
         "RPLSEP01"},
        {"controller's processor flash, processor without identifier, at the consent", hba, csep, 0, controllerFlash,
         "CSEP17", processor, "RPLSEP17"},
        {"controller's processor flash, processor without identifier, after its first piece", hba, csep, 3,
         controllerFlash, "CSEP17", processor, "RPLSEP17"},
        {"controller's processor flash, processor without identifier, between pieces", hba, csep, 6, controllerFlash,
         "CSEP17", processor, "RPLSEP17"},
        {"backplane without chassis serial number", noChassis, backplane, 0,
         "AC:2967214010,SE:AC:296721401020 OPERATION_WRITE_FLASH_BACKPLANE_PIC --image backplane.img", "ciss-e:box2",
         "another backplane than the one discovered answers at", "BPSWAP02"},
        {"disk without identifier, flash", sas, disk, 0,
         "NONVLPD:2246749544 OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image disk.img", "sas:disk1",
         "another drive than the one discovered answers at", "SWAPPED01 (discovered: MPT3DISK1)"},
        {"disk without identifier, raw write", sas, disk, 0,
         "NONVLPD:2246749544 OPERATION_WRITE_SCSI_COMMAND --cdb 2a000000000000000100 --data-out sector", "sas:disk1",
         "another drive than the one discovered answers at", "SWAPPED01 (discovered: MPT3DISK1)"},
        {"expander, raw WRITE BUFFER", rack, expander, 0,
         "AC:2967214010,E:5 OPERATION_WRITE_SCSI_COMMAND --cdb 3b0a0000000000000400 --data-out four "
         "--activate OPERATION_DISCOVER_EXPANDERS",
         "ciss-a", "another expander than the one discovered answers at", "50014380000A0BFF"},
        {"expander replaced, raw WRITE BUFFER", rackExpander,
         R"({"swap_expander": {"expander": "ciss-a:e5", "sas": "50014380000A0BFF"}})", 0,
         "AC:2967214010,E:5 OPERATION_WRITE_SCSI_COMMAND --cdb 3b0a0000000000000400 --data-out four "
         "--activate OPERATION_DISCOVER_EXPANDERS",
         "ciss-a:e5", "another expander than the one discovered answers at", "50014380000A0BFF"},
        // Controllers and SAS adapters replaced at their PCI function: the
        // node stays (every SAS adapter shares one control node), only the
        // serial number each answers with tells.
        {"controller replaced, its flash", rack, R"({"swap_controller": {"controller": "ciss-a", "serial": "RPLCTL01"}})",
         0, "AC:2967214010 OPERATION_WRITE_FLASH_ARRAY_CONTROLLER_FIRMWARE --image controller.img", "ciss-a",
         "another controller than the one discovered answers at", "RPLCTL01 (discovered: PSIMA0000001)"},
        // After the last piece (collect buffer, D2h), before the flash
        // command (F7h) that makes the controller take them: no operation
        // asks there, the gate does before every activation.
        {"controller replaced between its pieces and its flash command", rack,
         R"({"swap_controller": {"controller": "ciss-a", "serial": "RPLCTL01"}})", 10,
         "AC:2967214010 OPERATION_WRITE_FLASH_ARRAY_CONTROLLER_FIRMWARE --image controller.img", "ciss-a",
         "another controller than the one discovered answers at", "RPLCTL01 (discovered: PSIMA0000001)"},
        {"SAS adapter replaced, its processor flash", enclosure,
         R"({"swap_controller": {"controller": "csmi0", "serial": "RPLHBA01", "sas": "500605B000EEEE00"}})", 0,
         adapterFlash, "csmi0", "another adapter than the one discovered answers at",
         "RPLHBA01 (discovered: HBAESERIAL)"},
        // A grouping's commands reach the controller that keeps it: the
        // controller is asked before the first of them.
        {"controller replaced, the blink of one of its drive cages", enclosure,
         R"({"swap_controller": {"controller": "ciss-e", "serial": "RPLCTL02"}})", 0,
         "AC:2967214010,DC:101I OPERATION_WRITE_DEVICE_BLINK ATTR_NAME_BLINK_INTERVAL=60", "ciss-e",
         "another controller than the one discovered answers at", "RPLCTL02 (discovered: PSIME0000001)"},
        {"controller replaced, a read of one of its arrays", machine("raid-server"),
         R"({"swap_controller": {"controller": "ciss-a", "serial": "RPLCTL03"}})", 0,
         "AC:2967214010,A:0 OPERATION_READ_ARRAY_INFO", "ciss-a",
         "another controller than the one discovered answers at", "RPLCTL03 (discovered: PRAIDA000001)"},
        // An aacraid controller answers page 80h at the address of its own
        // virtual device, where its listing reads it.
        {"aacraid controller replaced, its soft reset", machine("sis-server"),
         R"({"swap_controller": {"controller": "sis-a", "serial": "RPLCTL04"}})", 0,
         "AC:561086918 OPERATION_WRITE_SOFT_RESET_ARRAY_CONTROLLER", "sis-a",
         "another controller than the one discovered answers at", "RPLCTL04 (discovered: PSIMV0000001)"},
        // The legacy driver's controller: its node is its first logical
        // drive's, whose page 80h the controller put in its place keeps.
        {"legacy driver's controller replaced, its soft reset", machine("legacy-server"),
         R"({"swap_controller": {"controller": "cciss-old", "serial": "RPLCTL05"}})", 0,
         "AC:1204978636 OPERATION_WRITE_SOFT_RESET_ARRAY_CONTROLLER", "cciss-old",
         "another controller than the one discovered answers at", "RPLCTL05 (discovered: PSIMK0000001)"},
        {"NVMe namespace created again", rack, space, 0,
         "NONVLPD:3316001179 OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image nvme.img", "nvme0",
         "another drive than the one discovered answers at", "world wide id"},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir / "S");
        fs::remove(dir / "sim.log");
        const std::string file = with(c.description, c.step);
        const Outcome r = vornSim(state() + "--script-during-change " + std::to_string(c.moment) + " '" + file +
                                      "' run " + c.run + " --yes </dev/null",
                                  dir / "sim.log");
        EXPECT_EQ(r.status, 1) << c.name << "\n" << r.out << r.err;
        EXPECT_FALSE(contains(r.out, "Status: success")) << c.name << "\n" << r.out;
        EXPECT_TRUE(contains(r.err, c.words)) << c.name << "\n" << r.err;
        EXPECT_TRUE(contains(r.err, c.other)) << c.name << "\n" << r.err;
        // Between pieces: the activation is what is withheld, or, where the
        // change passed a check point since (the controller's pause, its
        // buffer release), the next command.
        const bool betweenPieces = c.moment != 0;
        EXPECT_TRUE(betweenPieces ? contains(r.err, "the activation was not sent") ||
                                        contains(r.err, "nothing more was sent to it")
                                  : contains(r.err, "nothing was sent"))
            << c.name << "\n" << r.err;
        const std::vector<std::string> reached =
            reachedReplacement(readFile(dir / "sim.log"), c.logged, betweenPieces);
        EXPECT_TRUE(reached.empty()) << c.name << ": " << reached.size() << " command(s), first: "
                                     << (reached.empty() ? std::string() : reached.front());
    }
}

// Nothing replaced: the logical drives of a controller that answers no
// identify logical drive (10h) are known by the volume identification on
// their own node, as their discovery read them, and every read and change
// of them goes through.
TEST_F(WhoAnswers, UnchangedLogicalDrivesOfAControllerWithout10hAreNotRefused)
{
    write("sector", std::vector<unsigned char>(512, 0x5A));
    for (const char* drive : {"AC:2967214010,LD:0", "AC:2967214010,LD:1"}) {
        for (const std::string& run :
             {std::string(" OPERATION_READ_LOGICAL_DRIVE_INFO"),
              std::string(" OPERATION_READ_SCSI_COMMAND --cdb 28000000000000000100 --data-in 16"),
              std::string(" OPERATION_WRITE_DEVICE_BLINK ATTR_NAME_BLINK_INTERVAL=60 --yes"),
              std::string(" OPERATION_WRITE_SCSI_COMMAND --cdb 2a000000000000000100 --data-out sector --yes")}) {
            fs::remove_all(dir / "S");
            const Outcome r = vornSim(state() + "info-server run " + drive + run + " </dev/null");
            EXPECT_EQ(r.status, 0) << drive << run << "\n" << r.out << r.err;
            EXPECT_FALSE(contains(r.err, "could not be asked who it is")) << drive << run << "\n" << r.err;
        }
    }
}

}  // namespace
