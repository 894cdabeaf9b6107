// The physical drive read as a user sees it: a SAS hard disk of the raid
// server shown whole, and the two units of its dual-actuator drive.
#include "machinejson.h"
#include "shownattributes.h"
#include "vornrun.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <string>

using namespace E2e;

namespace {

std::string trimmed(const std::string& text)
{
    const std::size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

class DriveReads : public VornTest {
protected:
    std::map<std::string, std::string> shown(const std::string& id)
    {
        return ShownAttributes(vornSim("raid-server show '" + id + "' --json"));
    }
};

TEST_F(DriveReads, ASasHardDiskShowsWhatTheControllerAndTheDriveReport)
{
    std::map<std::string, std::string> a = shown("AC:2967214010,PD:0.0");
    const std::map<std::string, std::string> expected = {
        {"ATTR_NAME_INTERFACE", "ATTR_VALUE_INTERFACE_SAS"},
        {"ATTR_NAME_PROTOCOL", "ATTR_VALUE_PROTOCOL_SAS"},
        {"ATTR_NAME_MEDIA_TYPE", "ATTR_VALUE_MEDIA_TYPE_HDD"},
        {"ATTR_NAME_WWID", "5000C500000A0000"},
        {"ATTR_NAME_DRIVE_UNIQUE_ID", "5000C500000A0000"},
        {"ATTR_NAME_DRIVE_UNIQUE_ID_LONG", "5000C500000A00000000000000000000"},
        {"ATTR_NAME_ROTATIONAL_SPEED", "10000"},
        {"ATTR_NAME_STATUS", "ATTR_VALUE_STATUS_OK"},
        {"ATTR_NAME_BLOCK_SIZE", "512"},
        {"ATTR_NAME_TOTAL_BLOCKS", "1758174768"},
        {"ATTR_NAME_NATIVE_BLOCK_SIZE", "4096"},
        {"ATTR_NAME_MNP_SERVICE_HOURS", "100"},
        {"ATTR_NAME_MNP_SECTORS_READ", "123456789"},
        {"ATTR_NAME_MNP_SECTORS_WRITTEN", "987654321"},
        {"ATTR_NAME_MNP_HOT_PLUG_COUNT", "2"},
        {"ATTR_NAME_ARRAY_DRIVE", "ATTR_VALUE_ARRAY_DRIVE_SAS_HDD"},
    };
    for (const auto& e : expected)
        EXPECT_EQ(a[e.first], e.second) << e.first;
    EXPECT_EQ(trimmed(a["ATTR_NAME_SERIAL_NUMBER"]), "RSA0000");
    EXPECT_TRUE(contains(a["ATTR_NAME_DRIVE_MODEL"], "SAS 900GB"));
    EXPECT_EQ(trimmed(a["ATTR_NAME_FIRMWARE_REVISION"]), "1.00");
    EXPECT_FALSE(a["ATTR_NAME_MARKETING_BLOCKS"].empty());
    // The sim leaves this counter unset.
    EXPECT_EQ(a.count("ATTR_NAME_MNP_FAILED_READ_RECOVERS"), 0u);
}

TEST_F(DriveReads, EachUnitOfTheDualActuatorDriveShowsBothUnitsAndTheLongIdentifier)
{
    for (const char* unit : {"AC:2967214010,PD:9500.0", "AC:2967214010,PD:9501.1"}) {
        SCOPED_TRACE(unit);
        std::map<std::string, std::string> a = shown(unit);
        EXPECT_EQ(a["ATTR_NAME_LUN_COUNT"], "2");
        EXPECT_EQ(a["ATTR_NAME_MULTI_ACTUATOR_LUN_COUNT"], "2");
        EXPECT_EQ(a["ATTR_NAME_DRIVE_UNIQUE_ID"], "5000C500000A00095000C500000A0109");
        EXPECT_EQ(a["ATTR_NAME_DRIVE_UNIQUE_ID_LONG"], "5000C500000A00095000C500000A0109");
    }
}

TEST_F(DriveReads, AFailedDriveAndTheOtherDriveKinds)
{
    EXPECT_EQ(shown("AC:2967214010,PD:6.0")["ATTR_NAME_STATUS"], "ATTR_VALUE_STATUS_FAILED_DUE_TO_PSA");
    EXPECT_EQ(shown("AC:2967214010,PD:1.0")["ATTR_NAME_INTERFACE"], "ATTR_VALUE_INTERFACE_SATA");
    EXPECT_EQ(shown("AC:2967214010,PD:2.0")["ATTR_NAME_INTERFACE"], "ATTR_VALUE_INTERFACE_SAS_SSD");
    EXPECT_EQ(shown("AC:2967214010,PD:3.0")["ATTR_NAME_INTERFACE"], "ATTR_VALUE_INTERFACE_SATA_SSD");
}

// A drive whose sanitize failed is not a healthy drive: the raid server's
// second controller reads the erase state from its SAS and SATA drives
// directly, and both show the failure, never STATUS_OK.
TEST_F(DriveReads, AFailedSanitizeShowsOnTheDriveSasAndSata)
{
    const fs::path machine = dir / "failed-sanitize.json";
    {
        nlohmann::json description =
            nlohmann::json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / "raid-server.json"));
        for (nlohmann::json& controller : description["controllers"]) {
            if (controller["id"] != "pqi-b")
                continue;
            for (nlohmann::json& drive : controller["physical"]) {
                if (drive["id"] == "pqi-b:disk2")
                    drive["sanitize"] = {{"failed", true}};
                if (drive["id"] == "pqi-b:disk3") {
                    drive["sata"] = true;
                    drive["sanitize"] = {{"failed", true}};
                }
            }
        }
        std::ofstream(machine) << description.dump();
    }
    for (const char* unit : {"PD:2.0", "PD:3.0"}) {
        const std::string id = std::string("AC:355004446,") + unit;
        std::map<std::string, std::string> a =
            ShownAttributes(vornSim("'" + machine.string() + "' show '" + id + "' --json"));
        EXPECT_EQ(a["ATTR_NAME_STATUS"], "ATTR_VALUE_STATUS_ERASE_FAILED") << id;
        EXPECT_EQ(a["ATTR_NAME_ERASE_STATUS"], "ATTR_VALUE_ERASE_STATUS_SANITIZE_FAILED") << id;
    }
}

// The named machine with the drive of `serial` reporting a rotation rate
// of `rate` (1: a solid-state drive; 0: none reported), in VPD page B1h or
// only in mode page 04h, and the replies whose CDB begins with `cdb`
// coming back `length` bytes long (none cut when `cdb` is empty);
// `noGeneric` takes the drive's SCSI generic node away, leaving its
// disk's.
fs::path WithRotation(const fs::path& dir, const std::string& machine, const std::string& serial, unsigned int rate,
                      bool inModePage, const std::string& cdb, unsigned int length, bool noGeneric)
{
    nlohmann::json description = nlohmann::json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / (machine + ".json")));
    bool found = false;
    E2e::ForEachObject(description, [&](nlohmann::json& node) {
        if (!node.contains("serial") || node["serial"] != serial)
            return;
        found = true;
        node["rotation"] = rate;
        node["rotation_in_mode_page"] = inModePage;
        if (!cdb.empty())
            node["short_reply"] = {{{"cdb", cdb}, {"length", length}}};
        if (noGeneric)
            node.erase("sg");
    });
    EXPECT_TRUE(found) << machine << " " << serial;
    const fs::path path = dir / (machine + "-rotation-" + serial + ".json");
    std::ofstream(path) << description.dump();
    return path;
}

// The medium a drive shows: its media type (none when `media` is null) and
// its interface value, any "_4K" form aside.
void ExpectMedium(std::map<std::string, std::string>& shown, const char* media, const char* interface,
                  const std::string& what)
{
    if (media == nullptr)
        EXPECT_EQ(shown.count("ATTR_NAME_MEDIA_TYPE"), 0u) << what << ": " << shown["ATTR_NAME_MEDIA_TYPE"];
    else
        EXPECT_EQ(shown["ATTR_NAME_MEDIA_TYPE"], media) << what;
    std::string value = shown["ATTR_NAME_INTERFACE"];
    if (value.size() > 3 && value.compare(value.size() - 3, 3, "_4K") == 0)
        value.erase(value.size() - 3);
    EXPECT_EQ(value, interface) << what;
}

// A rotation rate the drive did not send is not read: a page B1h or mode
// page 04h that came back before the rate's two bytes leaves the medium
// unknown (no media type, the interface's unknown form), where a drive
// that reports no rate (0) is a hard disk and a whole reply of 1 a
// solid-state drive; on every route whose drives are read by the SCSI
// reader.
TEST_F(DriveReads, ARotationRatePastTheEndOfAShortReplyIsNotRead)
{
    const E2e::DriveRoute routes[] = {
        {"SG_IO on a SCSI generic node", "sas-server", "MPT3DISK0", false},
        {"SG_IO on a disk's block node", "sas-server", "MPT3DISK1", true},
        {"CSMI SSP pass-through", "hba-server", "E1DISK0", false},
    };
    const struct
    {
        const char* reply;
        unsigned int rate;
        bool inModePage;
        const char* cdb;
        unsigned int length;
        const char* media;      // null: not published
        const char* interface;  // before any "_4K"
    } replies[] = {
        {"page B1h whole", 1, false, "", 0, "ATTR_VALUE_MEDIA_TYPE_SSD", "ATTR_VALUE_INTERFACE_SAS_SSD"},
        {"page B1h, its header only", 1, false, "1201b1", 4, nullptr, "ATTR_VALUE_INTERFACE_SAS_UNKNOWN"},
        {"page B1h, one byte of the rate", 1, false, "1201b1", 5, nullptr, "ATTR_VALUE_INTERFACE_SAS_UNKNOWN"},
        {"mode page 04h whole", 1, true, "", 0, "ATTR_VALUE_MEDIA_TYPE_SSD", "ATTR_VALUE_INTERFACE_SAS_SSD"},
        {"mode page 04h, cut before the rate", 1, true, "5a0804", 28, nullptr, "ATTR_VALUE_INTERFACE_SAS_UNKNOWN"},
        {"no rate reported", 0, false, "", 0, "ATTR_VALUE_MEDIA_TYPE_HDD", "ATTR_VALUE_INTERFACE_SAS"},
    };
    for (const auto& r : routes) {
        for (const auto& reply : replies) {
            const std::string what = std::string(r.route) + ", " + reply.reply;
            const fs::path machine = WithRotation(dir, r.machine, r.serial, reply.rate, reply.inModePage, reply.cdb,
                                                  reply.length, r.noGeneric);
            std::map<std::string, std::string> a =
                ShownAttributes(vornSim("'" + machine.string() + "' show '" + r.serial + "' --json"));
            ASSERT_EQ(a["ATTR_NAME_PROTOCOL"], "ATTR_VALUE_PROTOCOL_SAS") << what;
            ExpectMedium(a, reply.media, reply.interface, what);
        }
    }
}

// The same for a SATA disk read by ATA IDENTIFY DEVICE (ATA PASS-THROUGH):
// an identify that came back before word 217's two bytes leaves the medium
// unknown, where a whole one reporting no rate (0) is a hard disk and one
// reporting 1 a solid-state drive; on every route whose SATA disks are read
// by identify.
TEST_F(DriveReads, ARotationWordPastTheEndOfAShortIdentifyIsNotRead)
{
    const E2e::DriveRoute routes[] = {
        {"SG_IO on a SCSI generic node", "sas-server", "MPT3SATA2", false},
        {"SG_IO on a disk's block node", "sas-server", "MPT3SATA2", true},
        {"SG_IO on an AHCI port's disk", "hba-server", "AHCI0SATA0", false},
    };
    const struct
    {
        const char* reply;
        unsigned int rate;
        unsigned int length; // 0: whole
        const char* media;     // null: not published
        const char* interface; // before any "_4K"
    } replies[] = {
        {"identify whole", 1, 0, "ATTR_VALUE_MEDIA_TYPE_SSD", "ATTR_VALUE_INTERFACE_SATA_SSD"},
        {"identify cut before word 217", 1, 434, nullptr, "ATTR_VALUE_INTERFACE_SATA_UNKNOWN"},
        {"identify with one byte of word 217", 1, 435, nullptr, "ATTR_VALUE_INTERFACE_SATA_UNKNOWN"},
        {"identify ending with word 217", 1, 436, "ATTR_VALUE_MEDIA_TYPE_SSD", "ATTR_VALUE_INTERFACE_SATA_SSD"},
        {"no rate reported", 0, 0, "ATTR_VALUE_MEDIA_TYPE_HDD", "ATTR_VALUE_INTERFACE_SATA"},
    };
    for (const auto& r : routes) {
        for (const auto& reply : replies) {
            const std::string what = std::string(r.route) + ", " + reply.reply;
            const fs::path machine = WithRotation(dir, r.machine, r.serial, reply.rate, false,
                                                  reply.length != 0 ? "85" : "", reply.length, r.noGeneric);
            std::map<std::string, std::string> a =
                ShownAttributes(vornSim("'" + machine.string() + "' show '" + r.serial + "' --json"));
            ASSERT_EQ(a["ATTR_NAME_PROTOCOL"], "ATTR_VALUE_PROTOCOL_SATA") << what;
            ExpectMedium(a, reply.media, reply.interface, what);
            // The fields the cut identify still holds are read.
            EXPECT_EQ(trimmed(a["ATTR_NAME_SERIAL_NUMBER"]), r.serial) << what;
        }
    }
}

}  // namespace
