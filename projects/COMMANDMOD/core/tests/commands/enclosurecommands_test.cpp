// Enclosure and expander commands on the enclosure processor behind the
// rack server's CISS controller: CDBs, version texts from the sim's pages
// and buffers, and the readiness waits after a write.
#include "commandtestsupport.h"
#include "enclosurecommands.h"
#include "transportmixins.h"

#include <cstring>
#include <functional>

namespace {

typedef std::vector<std::uint8_t> Bytes;

class EnclosureTest : public CommandTest::RackServerTest
{
protected:
    void SetUp() override
    {
        RackServerTest::SetUp();
        // The test holds both ends: sep is the simulated processor, whose state, log and faults
        // are set and inspected directly, while device sends the commands to it through the
        // controller.
        sep = machine->Disk("ciss-a:sep");
        device.reset(new ConcreteSCSIDevice(Drive("0000000000000401")));
        // Forgets sleeps recorded during set-up, so that a test can compare the complete list with
        // what its own commands caused.
        machine->Platform().ClearSleeps();
    }
    const Sim::CommandRecord& Last() const { return sep->Log().back(); }
    std::shared_ptr<Sim::ScsiDisk> sep;
    std::unique_ptr<ConcreteSCSIDevice> device;
};

TEST_F(EnclosureTest, EachCommandSendsItsCdb)
{
    ENCLOSURE_CONFIGURATION_DIAGNOSTIC_PAGE_DATA configuration;
    ELEMENT_DESCRIPTOR_DIAGNOSTIC_PAGE descriptors;
    MANUFACTURING_DIAGNOSTIC_INQUIRY_ID_PARAMETER_DATA records;
    MANUFACTURING_DIAGNOSTIC_INQUIRY_ID asic;
    _SEP_CONFIGURATION_MODE_BUFFER mode;
    _SEP_ZONING_BUFFER zoning;
    SWITCH_CONFIGURATION_PAGE switchPage;
    std::memset(&switchPage, 0, sizeof switchPage);
    _CHASSIS_SERIAL_NUMBER_PAGE chassis;
    std::memset(&chassis, 'C', sizeof chassis);
    unsigned char nvram[64];
    // Each case has a name, a function that makes the command, the expected CDB, and the bytes
    // read and written. The lengths in the CDB have the high byte first: 0x01 0x60 for the switch
    // page is 352. The functions capture the buffers above by reference, so these must outlive the
    // loop.
    const CommandTest::CdbCase cases[] = {
        {"configuration page", [&] { return new ReadEnclosureConfigurationDiagnosticPage(configuration); },
         {0x1C, 0x01, 0x01, 0x04, 0x0C, 0x00}, 1032, 0},
        {"element descriptors", [&] { return new ReadEnclosureSubcomponentVersions2(descriptors); },
         {0x1C, 0x01, 0x07, 0x04, 0x08, 0x00}, 1032, 0},
        {"vendor buffer", [&] { return new ReadEnclosureSubcomponentVersions(records); },
         {0x3C, 0x01, 0xD0, 0, 0, 0, 0, 0, 0xA4, 0}, 164, 0},
        {"asic revision", [&] { return new ReadExpanderAsicRevision(asic); },
         {0x3C, 0x01, 0xD0, 0, 0, 0, 0, 0, 0x18, 0}, 24, 0},
        {"nvram", [&] { return new ReadSEPSubComponentNVRAM(0x05, nvram, sizeof nvram); },
         {0x3C, 0x01, 0x05, 0, 0, 0, 0, 0, 0x40, 0}, 64, 0},
        {"read mode", [&] { return new ReadSEPConfigurationMode(mode); },
         {0x26, 0, 0, 0, 0, 0, 0x11, 0, 0x04, 0}, 4, 0},
        {"write mode", [&] { return new WriteSEPConfigurationMode(3); }, {0x27, 0, 0x03, 0, 0, 0, 0x10, 0, 0, 0}, 0, 0},
        {"read zoning", [&] { return new ReadSEPZoning(zoning); }, {0x26, 0, 0, 0, 0, 0, 0x11, 0, 0x02, 0}, 2, 0},
        {"zoning on", [&] { return new WriteSEPZoning(true); }, {0x27, 0, 0x02, 0, 0, 0, 0x10, 0, 0, 0}, 0, 0},
        {"zoning off", [&] { return new WriteSEPZoning(false); }, {0x27, 0, 0x00, 0, 0, 0, 0x10, 0, 0, 0}, 0, 0},
        {"read switch", [&] { return new ReadSwitchConfiguration(switchPage); },
         {0x3C, 0x01, 0x01, 0, 0, 0, 0, 0x01, 0x60, 0}, 352, 0},
        {"read chassis", [&] { return new ReadChassisSerialNumber(chassis); }, {0x08, 0, 0, 0x93, 0x20, 0}, 32, 0},
        {"write chassis", [&] { return new WriteChassisSerialNumber(chassis); }, {0x0A, 0xE0, 0, 0x93, 0x20, 0}, 0, 32},
    };
    // A fatal failure inside the helper would merely return from the helper. The wrapper makes it
    // end the test, so later cases do not run after a failed one.
    for (const CommandTest::CdbCase& c : cases)
        ASSERT_NO_FATAL_FAILURE(CommandTest::ExpectSendsCdb(c, *device, sep->Log()));
}

TEST_F(EnclosureTest, VersionsFromTheElementDescriptorPage)
{
    Sim::ScsiDisk::Enclosure& e = sep->EnclosureState();
    e.revision = "1.07";
    // Makes one element type from its code, the text of its overall descriptor and one text per
    // element. A type's position in the list below is also its index in versions.
    auto type = [](std::uint8_t code, const std::string& overall, std::vector<std::string> elements) {
        Sim::ScsiDisk::ElementType t;
        t.type = code;
        t.overallText = overall;
        t.elementTexts = std::move(elements);
        return t;
    };
    e.types = {
        type(0x17, "", {"BAY 1", "BAY 2"}),                 // 0: no version offset
        type(0x18, "CONN", {"x"}),                          // 1
        type(0x0E, "ENCL", {"enclosure"}),                  // 2
        type(0x02, "", {"1.20 PS", "1.22 PS"}),             // 3: from each element (length 7)
        type(0x03, "2.01 FAN", {"x", "y", "z"}),            // 4: one from the overall descriptor
        type(0x03, "", {}),                                  // 5: no elements
        type(0x07, "", {"", ""}),                             // 6: nothing to read
        type(0x18, "", {"a"}), type(0x18, "", {"b"}), type(0x18, "", {"c"}),
        type(0x18, "9.9.", {"d"}),                           // 10: "9.9."
        type(0x04, "", {"e"}),
        type(0x07, "3.00 B", {"l"}),                         // 12: link module B
    };
    ENCLOSURE_CONFIGURATION_DIAGNOSTIC_PAGE_DATA configuration;
    // The configuration page has to be read first. It is handed to
    // getEnclosureSubcomponentVersions below, which needs it to make sense of the descriptor page.
    ReadEnclosureConfigurationDiagnosticPage readConfiguration(configuration);
    ASSERT_TRUE(readConfiguration(*device));
    EXPECT_EQ(readConfiguration.getSEPRevisionLevel(), "1.07");
    EXPECT_EQ(configuration.body[3], 36); // type headers start at byte 48
    ELEMENT_DESCRIPTOR_DIAGNOSTIC_PAGE page;
    ReadEnclosureSubcomponentVersions2 versions(page);
    ASSERT_TRUE(versions(*device));
    ASSERT_TRUE(versions.getEnclosureSubcomponentVersions(configuration));
    EXPECT_EQ(versions.versions[0], "");
    // Without an overall text each element gives its own version, numbered from 1, and what
    // follows the version is dropped: "1.20 PS" becomes "1.20".
    EXPECT_EQ(versions.versions[3], "(1) 1.20, (2) 1.22");
    // The overall text takes precedence: there are three elements, but a single version comes out.
    EXPECT_EQ(versions.versions[4], "(1) 2.01");
    EXPECT_EQ(versions.versions[5], "");
    // The text is not held to a strict digit pattern, and a trailing dot is kept.
    EXPECT_EQ(versions.versions[10], "(1) 9.9.");
    EXPECT_EQ(versions.versions[12], "(1) 3.00");
    EXPECT_EQ(versions.versions[6], "(1) 3.00"); // link module A takes B's text
    // The list above has 13 types, 0 to 12. Places beyond them can be read and stay empty.
    EXPECT_EQ(versions.versions[21], "");
}

TEST_F(EnclosureTest, VersionsFromTheVendorBuffer)
{
    Sim::ScsiDisk::Enclosure& e = sep->EnclosureState();
    // The number is the kind of component and picks the text it is added to. Kind 7 has no place
    // among the seven texts, 0 to 6, and "abcd" is not a version. Both are skipped, and the
    // skipped one uses up no number, so "1.12" becomes (2).
    e.components = {{0, "1.10"}, {7, "7.77"}, {0, "abcd"}, {0, "1.12"}, {6, "0.5"}};
    MANUFACTURING_DIAGNOSTIC_INQUIRY_ID_PARAMETER_DATA data;
    ReadEnclosureSubcomponentVersions read(data);
    ASSERT_TRUE(read(*device));
    EXPECT_EQ(static_cast<unsigned int>(data.length), 160u);
    ASSERT_TRUE(read.getEnclosureSubcomponentVersions());
    EXPECT_EQ(read.versions[0], "(1) 1.10, (2) 1.12");
    EXPECT_EQ(read.versions[6], "(1) 0.5");
    for (int k = 1; k < 6; ++k)
        EXPECT_EQ(read.versions[k], "") << k;

    // A first record that is not present gives seven empty texts.
    std::memset(&data, 0, sizeof data);
    // This command is never sent. The texts are worked out from the data the caller supplied, so a
    // prepared structure is enough.
    ReadEnclosureSubcomponentVersions none(data);
    ASSERT_TRUE(none.getEnclosureSubcomponentVersions());
    for (const std::string& text : none.versions)
        EXPECT_EQ(text, "");
}

TEST_F(EnclosureTest, ExpanderChipRevisionInHostOrder)
{
    sep->EnclosureState().expander = true;
    // Four different bytes, so a value left in the wrong byte order would read 0x04030201 and be
    // noticed.
    sep->EnclosureState().chipRevision = 0x01020304;
    MANUFACTURING_DIAGNOSTIC_INQUIRY_ID id;
    ASSERT_TRUE(ReadExpanderAsicRevision(id)(*device));
    EXPECT_EQ(static_cast<unsigned int>(id.chipRevision), 0x01020304u);
}

TEST_F(EnclosureTest, WritesWaitUntilTheDeviceIsReady)
{
    SWITCH_CONFIGURATION_PAGE page;
    std::memset(&page, 0, sizeof page);
    page.field2 = 0x1234;
    page.field16 = 0xABCD;
    // The next two readiness checks after the write fail. Each costs one wait of 2000, which gives
    // the two sleeps expected below.
    sep->EnclosureState().notReadyAfterWrite = 2;
    ASSERT_TRUE(WriteSwitchConfiguration(page)(*device));
    const Bytes& wire = sep->EnclosureState().switchConfiguration;
    // On the wire the high byte comes first, so 0x1234 is sent as 0x12, 0x34. Reading the page
    // back below undoes this.
    EXPECT_EQ(Bytes(wire.begin() + 2, wire.begin() + 4), (Bytes{0x12, 0x34}));
    EXPECT_EQ(Bytes(wire.begin() + 16, wire.begin() + 18), (Bytes{0xAB, 0xCD}));
    EXPECT_EQ(machine->Platform().Sleeps(), (std::vector<unsigned int>{2000, 2000}));
    SWITCH_CONFIGURATION_PAGE back;
    ASSERT_TRUE(ReadSwitchConfiguration(back)(*device));
    EXPECT_EQ(static_cast<unsigned int>(back.field2), 0x1234u);

    // A device that never becomes ready again: the write fails with the
    // last TEST UNIT READY's answer, for each write.
    machine->Platform().ClearSleeps();
    // Far more refusals than the command is willing to wait for. It gives up after 120 sleeps.
    sep->EnclosureState().notReadyAfterWrite = 1000;
    WriteSwitchConfiguration lost(page);
    EXPECT_FALSE(lost(*device));
    EXPECT_EQ(lost.bScsiStatus(), 0x02);
    EXPECT_EQ(lost.bSenseKey(), 0x02);
    EXPECT_EQ(machine->Platform().Sleeps(), std::vector<unsigned int>(120, 2000));
    machine->Platform().ClearSleeps();
    // Set again for the second write, which has a limit of its own: 61 sleeps instead of 120.
    sep->EnclosureState().notReadyAfterWrite = 1000;
    _CHASSIS_SERIAL_NUMBER_PAGE never;
    std::memset(&never, 'N', sizeof never);
    WriteChassisSerialNumber lostSerial(never);
    EXPECT_FALSE(lostSerial(*device));
    EXPECT_EQ(lostSerial.bSenseKey(), 0x02);
    EXPECT_EQ(machine->Platform().Sleeps().size(), 61u);

    machine->Platform().ClearSleeps();
    // Takes back what is left of the 1000 refusals. Otherwise the device would still be refusing
    // when the next write is tried.
    sep->EnclosureState().notReady = 0;
    sep->EnclosureState().notReadyAfterWrite = 1;
    _CHASSIS_SERIAL_NUMBER_PAGE chassis;
    std::memset(&chassis, 'S', sizeof chassis);
    ASSERT_TRUE(WriteChassisSerialNumber(chassis)(*device));
    // One refusal leads to three sleeps of 500 here, while the switch configuration slept exactly
    // once per refusal. The two writes wait by different rules, so their expected lists cannot be
    // derived from each other.
    EXPECT_EQ(machine->Platform().Sleeps(), (std::vector<unsigned int>{500, 500, 500}));
    EXPECT_EQ(sep->EnclosureState().chassisSerial, Bytes(32, 'S'));

    // A failed write waits for nothing.
    machine->Platform().ClearSleeps();
    // The fault hits the write itself. Waiting for readiness belongs to a write the device
    // accepted, so the command has to fail at once.
    sep->Faults().Push(Sim::Fault::CheckCondition(0x05, 0x24, 0x00));
    EXPECT_FALSE(WriteChassisSerialNumber(chassis)(*device));
    EXPECT_TRUE(machine->Platform().Sleeps().empty());
}

} // namespace
