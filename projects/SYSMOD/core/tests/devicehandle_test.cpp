/*
 * Checks how a device handle, a string of 28 fields joined by CR LF, is split, rebuilt and read,
 * and how the address text inside it is parsed. Handles are built from field and value pairs, then
 * passed to the split and join functions or straight to accessors that take the whole string.
 * Table-driven cases hold one input with everything expected of it. The last test skips the handle
 * and gives address strings directly to the parser, checking the decoded form, bytes and numbers.
 */
#include "devicehandle.h"
#include "sysmodtestsupport.h"

#include <gtest/gtest.h>

using namespace Core::SysMod;
using SysModTest::Handle;

TEST(DeviceHandle, JoinAndSplitKeepTwentyEightFields)
{
    DevicePropertyTable empty;
    // Twenty-eight empty fields still need 27 separators of two characters each, hence 54.
    std::string joined = toDeviceInfo(empty);
    EXPECT_EQ(joined.size(), 54u);
    DevicePropertyTable table;
    // The old value shows that splitting overwrites a reused table instead of only filling in
    // non-empty fields.
    table[5] = "stale";
    toPropertyTable(joined, table);
    for (const std::string& field : table)
        EXPECT_TRUE(field.empty());

    toPropertyTable("A\r\nB", table);
    EXPECT_EQ(table[0], "A");
    EXPECT_EQ(table[1], "B");
    EXPECT_TRUE(table[2].empty());
    // Field 1 still holds "B" from the split above, so a trailing separator has to clear it.
    toPropertyTable("A\r\n", table);
    EXPECT_EQ(table[0], "A");
    EXPECT_TRUE(table[1].empty());
    toPropertyTable("only", table);
    EXPECT_EQ(table[0], "only");
    EXPECT_TRUE(table[1].empty());

    // Canonicalising a handle keeps its fields and their order.
    std::string handle = Handle({{SPID_BASE_ID, "/sys/x"}, {SPID_PROTOCOL, "5"}, {SPID_SPARE27, "end"}});
    toPropertyTable(handle, table);
    EXPECT_EQ(toDeviceInfo(table), handle);

    // Text beyond the 28th field is not part of the handle.
    std::string longer = handle + "\r\nextra";
    toPropertyTable(longer, table);
    EXPECT_EQ(table[27], "end");
}

struct AccessorCase
{
    const char* name;
    std::string handle;
    // 8 is the result for a type that is not matched; matching is case-sensitive, as "sep" gives 8
    // and "SEP" gives 6.
    int deviceType;
    std::string sasAddress;
    // Taken from between the two colons of a CSMI address; without the second colon both this and
    // the SAS address stay at their defaults.
    unsigned char phy;
    // For a drive this comes from LUN byte 3 without its 0x40 bit, so 0x41 gives 1; for a logical
    // device it is byte 2, so 05 gives 5.
    unsigned char busIndex;
    // Leading blanks and a sign are accepted and parsing stops at the first non-digit; -1 wraps to
    // 65535 in 16 bits.
    unsigned short deviceIndex;
};

TEST(DeviceHandle, AccessorsReadTheirFields)
{
    const std::vector<AccessorCase> cases = {
        {"physical drive", Handle({{SPID_DEVICE_TYPE, "PHYSICAL_DRIVE"}}), 0, "", 0, 0, 0},
        {"tape", Handle({{SPID_DEVICE_TYPE, "TAPE_DRIVE"}}), 1, "", 0, 0, 0},
        {"expander", Handle({{SPID_DEVICE_TYPE, "EXPANDER"}}), 5, "", 0, 0, 0},
        {"enclosure processor", Handle({{SPID_DEVICE_TYPE, "SEP"}}), 6, "", 0, 0, 0},
        {"empty type", Handle({}), 8, "", 0, 0, 0},
        {"lower-case sep", Handle({{SPID_DEVICE_TYPE, "sep"}}), 8, "", 0, 0, 0},
        {"csmi address", Handle({{SPID_PROTOCOL_ADDRESS, "CSMI:3:5000C50012345678"}}), 8, "5000C50012345678", 3, 0, 0},
        {"csmi without second colon", Handle({{SPID_PROTOCOL_ADDRESS, "CSMI:3"}}), 8, "", 0, 0, 0},
        {"ciss drive bus 0", Handle({{SPID_PROTOCOL_ADDRESS, "CISS:0000004000000000"}}), 8, "0000004000000000", 0, 0, 0},
        {"ciss drive bus 1", Handle({{SPID_PROTOCOL_ADDRESS, "CISS:0000004100000000"}}), 8, "0000004100000000", 0, 1, 0},
        {"ciss logical device",
         Handle({{SPID_PROTOCOL_ADDRESS, "CISS:0000050000000000"}, {SPID_DEVICE_TYPE, "LOCAL_LOGICAL_DEVICE"}}), 8,
         "0000050000000000", 0, 5, 0},
        {"short prefix", Handle({{SPID_PROTOCOL_ADDRESS, "CISS"}}), 8, "", 0, 0, 0},
        {"index with sign", Handle({{SPID_DEVICE_INDEX, " -1"}}), 8, "", 0, 0, 65535},
        {"index with letters", Handle({{SPID_DEVICE_INDEX, "12ab"}}), 8, "", 0, 0, 12},
    };
    for (const AccessorCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(getDeviceType(c.handle), c.deviceType);
        EXPECT_EQ(getSasAddress(c.handle), c.sasAddress);
        EXPECT_EQ(getPhyIdentifier(c.handle), c.phy);
        EXPECT_EQ(getDeviceBusIndex(c.handle), c.busIndex);
        EXPECT_EQ(getDeviceIndex(c.handle), c.deviceIndex);
    }
}

TEST(DeviceHandle, AddressBytesParentAndIdentity)
{
    std::string handle = Handle({{SPID_BASE_ID, "/sys/a"},
                                 {SPID_PROTOCOL_ADDRESS, "CSMI:7:5000C500"},
                                 {SPID_PARENT_PROTOCOL_ADDRESS, "CSMI:9:500605B000000001"},
                                 {SPID_DESCRIPTION, "one"}});
    // The 0xEE filling exposes bytes left unwritten: the address has only four hex pairs, and the
    // other four bytes must become zero.
    unsigned char bytes[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    getSasAddress(handle, bytes);
    const unsigned char expected[8] = {0x50, 0x00, 0xC5, 0x00, 0, 0, 0, 0};
    EXPECT_EQ(0, memcmp(bytes, expected, 8));
    // A null buffer must be tolerated; there is no result to compare.
    getSasAddress(handle, nullptr);
    EXPECT_EQ(getParentSasAddress(handle), "500605B000000001");
    EXPECT_EQ(getParentPhyIdentifier(handle), 9);
    EXPECT_EQ(getDeviceUniqueKey(handle), "/sys/a");

    // Description and parent address differ from the first handle, yet neither counts towards
    // identity. Below, changing only the phy from 7 to 8 makes it another device.
    std::string sameDevice = Handle({{SPID_BASE_ID, "/sys/a"},
                                     {SPID_PROTOCOL_ADDRESS, "CSMI:7:5000C500"},
                                     {SPID_DESCRIPTION, "two"}});
    std::string otherAddress = Handle({{SPID_BASE_ID, "/sys/a"}, {SPID_PROTOCOL_ADDRESS, "CSMI:8:5000C500"}});
    EXPECT_TRUE(isSameDevice(handle, sameDevice));
    EXPECT_FALSE(isSameDevice(handle, otherAddress));
    EXPECT_FALSE(isCellBasedSystem());
}

TEST(DeviceAddress, EachFormReadOnce)
{
    struct Case
    {
        const char* text;
        DeviceAddress::Form form;
        // CISS text fills these bytes pair by pair. BMIC text builds them from the drive number,
        // low byte first, with 0x40 in byte 3: 258 is 0x0102 and gives 2, 1, 0, 0x40.
        std::vector<unsigned char> lun;
        // Stays false for BMIC although its built LUN contains 0x40.
        bool lunNonZero;
        // Bytes 0 and 1 read low byte first, so 12 34 gives 0x3412.
        unsigned int drive;
    };
    const Case cases[] = {
        {"CISS:0500004000000000", DeviceAddress::FORM_CISS, {5, 0, 0, 0x40, 0, 0, 0, 0}, true, 5},
        {"CISS:0000000000000000", DeviceAddress::FORM_CISS, {0, 0, 0, 0, 0, 0, 0, 0}, false, 0},
        {"CISS:12345", DeviceAddress::FORM_CISS, {0x12, 0x34, 0, 0, 0, 0, 0, 0}, true, 0x3412},  // complete pairs
        {"BMIC:258", DeviceAddress::FORM_BMIC, {2, 1, 0, 0x40, 0, 0, 0, 0}, false, 258},
        {"BMIC:65541", DeviceAddress::FORM_BMIC, {5, 0, 0, 0x40, 0, 0, 0, 0}, false, 5},          // modulo 2^16
        {"CISS", DeviceAddress::FORM_NONE, {0, 0, 0, 0, 0, 0, 0, 0}, false, 0},
        {"", DeviceAddress::FORM_NONE, {0, 0, 0, 0, 0, 0, 0, 0}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DeviceAddress a = ParseDeviceAddress(c.text);
        EXPECT_EQ(a.form, c.form);
        EXPECT_EQ(std::vector<unsigned char>(a.lun, a.lun + 8), c.lun);
        EXPECT_EQ(a.lunNonZero, c.lunNonZero);
        EXPECT_EQ(a.DriveNumber(), c.drive);
        // Depends on the form alone: an all-zero CISS address still has a LUN.
        EXPECT_EQ(a.HasLun(), c.form == DeviceAddress::FORM_CISS || c.form == DeviceAddress::FORM_BMIC);
    }

    DeviceAddress scsi = ParseDeviceAddress("SCSI:1:2");
    EXPECT_EQ(scsi.form, DeviceAddress::FORM_SCSI);
    EXPECT_EQ(scsi.bus, 1);
    EXPECT_EQ(scsi.target, 2);
    EXPECT_EQ(scsi.lunNumber, 0xFF);   // its colon is missing

    DeviceAddress csmi = ParseDeviceAddress("CSMI:3:5000C50012345678");
    EXPECT_TRUE(csmi.HasCsmiTarget());
    EXPECT_EQ(csmi.phyIdentifier, 3);
    EXPECT_EQ(csmi.sasText, "5000C50012345678");
    EXPECT_EQ(csmi.sasAddress[0], 0x50);
    EXPECT_EQ(csmi.sasAddress[7], 0x78);
    EXPECT_FALSE(ParseDeviceAddress("CSMI:3").HasCsmiTarget());        // no colon after the phy
    // The second colon is found, but a target needs phy text as well.
    DeviceAddress noPhy = ParseDeviceAddress("CSMI::5000C50012345678");
    EXPECT_FALSE(noPhy.HasCsmiTarget());                              // empty phy text
    EXPECT_TRUE(noPhy.csmiColon);
}
