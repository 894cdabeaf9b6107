// Status texts of controller and SCSI commands, and sense decoding.
#include "scsistatus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Builds command results by hand and checks which status text the table of description rows gives
// them, and whether a row was found at all. One constructor fills in command status, SCSI status
// and sense, the other a failure below the device. The rows live in one list shared by the tests,
// so a test that adds or replaces rows must put the list back.
class Status : public SCSIStatus
{
public:
    Status(unsigned short commandStatus, unsigned char scsiStatus, unsigned char key, unsigned char asc,
           unsigned char ascq)
    {
        // Runs before the assignments so that it cannot wipe the values given.
        ResetStatus();
        m_commandStatus = commandStatus;
        m_scsiStatus = scsiStatus;
        m_senseKey = key;
        m_asc = asc;
        m_ascq = ascq;
    }
    explicit Status(int lowLevel)
    {
        ResetStatus();
        SetLowLevelFailure(lowLevel);
    }
};

const std::string kSuccess = "ATTR_VALUE_STATUS_SUCCESS";
const std::string kFailure = "ATTR_VALUE_STATUS_FAILURE";
const std::string kCommunication = "ATTR_VALUE_STATUS_COMMUNICATION_ERROR";

// The flag tells a failure text found in a row from the fallback: command status 4 fails with a
// row, 0 with SCSI status 2 fails without one.
TEST(StatusTexts, DefaultRowsDecideByCommandStatusFirst)
{
    struct Case
    {
        unsigned short commandStatus;
        unsigned char scsiStatus, key, asc, ascq;
        std::string text;
        bool described;
    } cases[] = {
        {0, 0, 0, 0, 0, kSuccess, true},
        {0, 2, 5, 0x24, 0, kFailure, false},
        {2, 2, 5, 0x24, 0, kSuccess, true},
        {3, 8, 1, 2, 3, kSuccess, true},
        {4, 0, 0, 0, 0, kFailure, true},
        {1, 2, 6, 0x29, 0, kFailure, false},
        {0x00FF, 2, 5, 0x24, 0, kFailure, false},
    };
    for (const Case& c : cases) {
        Status status(c.commandStatus, c.scsiStatus, c.key, c.asc, c.ascq);
        EXPECT_EQ(status.statusDescription(), c.text) << c.commandStatus << "/" << int(c.scsiStatus);
        EXPECT_EQ(status.hasStatusDescription(), c.described) << c.commandStatus << "/" << int(c.scsiStatus);
    }
}

TEST(StatusTexts, FailuresBelowTheDeviceAreCommunicationErrors)
{
    for (int error : {16, 11, 5}) {
        Status status(error);
        EXPECT_EQ(status.statusDescription(), kCommunication) << error;
        EXPECT_TRUE(status.hasStatusDescription());
    }
}

TEST(StatusTexts, AddedRowsMatchWithWildcardsAndReplaceTheirKey)
{
    static const char kFirst[] = "FIRST_TEXT";
    static const char kSecond[] = "SECOND_TEXT";
    // FFFFh matches any command status and FFh any ASCQ, so a result with ASCQ 7 finds this row.
    SCSIStatus::AddStatusDescription(0xFFFF, 0x02, 0x05, 0x24, 0xFF, kFirst);
    EXPECT_STREQ(Status(0, 2, 5, 0x24, 7).statusDescription(), kFirst);
    // The same five key values replace the text instead of adding a second row.
    SCSIStatus::AddStatusDescription(0xFFFF, 0x02, 0x05, 0x24, 0xFF, kSecond);
    EXPECT_STREQ(Status(0, 2, 5, 0x24, 0).statusDescription(), kSecond);
    EXPECT_STREQ(Status(0, 2, 5, 0x25, 0).statusDescription(), kFailure.c_str());

    // 00FFh is no wildcard.
    SCSIStatus::AddStatusDescription(0x00FF, 0x02, 0x05, 0x26, 0xFF, kFirst);
    EXPECT_STREQ(Status(0x00FF, 2, 5, 0x26, 1).statusDescription(), kFirst);
    EXPECT_STREQ(Status(0x0000, 2, 5, 0x26, 1).statusDescription(), kFailure.c_str());

    // Rows left behind would break the count of four in the next test.
    SCSIStatus::RemoveStatusDescription(0xFFFF, 0x02, 0x05, 0x24, 0xFF);
    SCSIStatus::RemoveStatusDescription(0x00FF, 0x02, 0x05, 0x26, 0xFF);
    EXPECT_STREQ(Status(0, 2, 5, 0x24, 0).statusDescription(), kFailure.c_str());
}

TEST(StatusTexts, ReaddingADefaultKeyMovesItBehindTheOthers)
{
    SCSIStatus::AddStatusDescription(2, 0xFF, 0xFF, 0xFF, 0xFF, SCSIStatus::DEFAULT_FAILURE);
    EXPECT_EQ(Status(2, 0, 0, 0, 0).statusDescription(), kFailure);
    const Common::list<_STATUS_DESCRIPTION>& rows = getStatusDescriptionList();
    // Still four rows: the old one was taken out and the new one appended.
    EXPECT_EQ(rows.size(), 4u);
    Common::list<_STATUS_DESCRIPTION>::const_iterator last = rows.end();
    --last;
    EXPECT_EQ(last->commandStatus, 2);
    // Restores the text, though the row stays last.
    SCSIStatus::AddStatusDescription(2, 0xFF, 0xFF, 0xFF, 0xFF, SCSIStatus::DEFAULT_SUCCESS);
    EXPECT_EQ(Status(2, 0, 0, 0, 0).statusDescription(), kSuccess);
}

} // namespace
