/*
 * Judges how a SCSI command ended and finds a text for the outcome. JudgeOutcome records either
 * the OS error or the device's status and sense, and statusDescription later looks that record up
 * in one of two shared tables: one keyed by status and sense, the other by OS error. The tables
 * fill themselves with default rows on first use, and rows can be added or removed afterwards.
 * ResetStatus has to come before a run, since it is what marks the object as answered and clears
 * the old sense.
 */
#include "scsistatus.h"

char const* SCSIStatus::DEFAULT_SUCCESS = "ATTR_VALUE_STATUS_SUCCESS";
char const* SCSIStatus::DEFAULT_FAILURE = "ATTR_VALUE_STATUS_FAILURE";
char const* SCSIStatus::DEFAULT_COMMUNICATION_ERROR = "ATTR_VALUE_STATUS_COMMUNICATION_ERROR";

namespace {

// Wildcards count only on the row's side of a comparison. The command status is 16 bits wide and
// so has a wildcard of its own.
const unsigned short kAnyCommandStatus = 0xFFFF;
const unsigned char kAny = 0xFF;

bool FieldMatches(unsigned char row, unsigned char value)
{
    return row == kAny || row == value;
}

} // namespace

// The list is a local static, built on the first call, so code that runs during static
// initialisation can already add rows.
Common::list<_STATUS_DESCRIPTION>& getStatusDescriptionList()
{
    static Common::list<_STATUS_DESCRIPTION> s_statusDescriptionList;
    static bool isInitialized = false;
    if (!isInitialized) {
        // Set first: the adds below come back here.
        isInitialized = true;
        SCSIStatus::AddStatusDescription(0, 0, 0, 0, 0, SCSIStatus::DEFAULT_SUCCESS);
        // Statuses 2 and 3 read as success whatever the sense says, in step with JudgeOutcome,
        // which accepts the same two.
        SCSIStatus::AddStatusDescription(2, kAny, kAny, kAny, kAny, SCSIStatus::DEFAULT_SUCCESS);
        SCSIStatus::AddStatusDescription(3, kAny, kAny, kAny, kAny, SCSIStatus::DEFAULT_SUCCESS);
        SCSIStatus::AddStatusDescription(4, kAny, kAny, kAny, kAny, SCSIStatus::DEFAULT_FAILURE);
    }
    return s_statusDescriptionList;
}

Common::list<_LOW_LEVEL_STATUS_DESCRIPTION>& getLowLevelStatusDescriptionList()
{
    static Common::list<_LOW_LEVEL_STATUS_DESCRIPTION> s_lowLevelStatusDescriptionList;
    static bool isInitialized = false;
    if (!isInitialized) {
        // With the flag set after the adds, AddStatusDescription would call back in here and
        // recurse without end.
        isInitialized = true;
        SCSIStatus::AddStatusDescription(0, SCSIStatus::DEFAULT_SUCCESS);
        SCSIStatus::AddStatusDescription(16, SCSIStatus::DEFAULT_COMMUNICATION_ERROR); // EBUSY, already retried
        SCSIStatus::AddStatusDescription(11, SCSIStatus::DEFAULT_COMMUNICATION_ERROR); // EAGAIN, already retried
    }
    return s_lowLevelStatusDescriptionList;
}

SCSIStatus::SCSIStatus()
    : m_answered(false), m_reply(static_cast<unsigned char>(Core::SysMod::Reply::DATA)), m_replyFlags(0),
      m_lowLevelStatus(0), m_commandStatus(0), m_scsiStatus(0), m_senseKey(0), m_asc(0),
      m_ascq(0), m_senseKeySpecific{0, 0, 0}, m_dataReceived(0)
{
}

SCSIStatus::~SCSIStatus() = default;

void SCSIStatus::ResetStatus()
{
    // An answer is assumed at the start of a run; SetLowLevelFailure withdraws it.
    m_answered = true;
    m_reply = static_cast<unsigned char>(Core::SysMod::Reply::DATA);
    m_replyFlags = 0;
    m_dataReceived = 0;
    m_lowLevelStatus = 0;
    m_commandStatus = 0;
    m_scsiStatus = 0;
    m_senseKey = 0;
    m_asc = 0;
    m_ascq = 0;
    m_senseKeySpecific[0] = m_senseKeySpecific[1] = m_senseKeySpecific[2] = 0;
}

// With m_answered cleared, the text comes from the low-level table and the SCSI fields are not
// looked at.
void SCSIStatus::SetLowLevelFailure(int error)
{
    m_lowLevelStatus = error;
    m_answered = false;
}

void SCSIStatus::SetAnswer(unsigned short commandStatus, unsigned char scsiStatus, unsigned char const* sense,
                           std::uint32_t senseLength)
{
    m_commandStatus = commandStatus;
    m_scsiStatus = scsiStatus;
    // Shorter sense cannot hold a sense key. The sense fields then keep their values, which are
    // zero after ResetStatus.
    if (senseLength > 1) {
        const Core::SysMod::SenseData decoded = Core::SysMod::DecodeSense(sense, senseLength);
        m_senseKey = decoded.senseKey;
        m_asc = decoded.asc;
        m_ascq = decoded.ascq;
        for (int i = 0; i < 3; ++i)
            m_senseKeySpecific[i] = decoded.specific[i];
    }
}

// The first match wins and new rows go to the end, so a wildcard row hides later, narrower ones.
// To give status 4 with sense key 5 its own text, remove the wildcard row for 4, add the narrow
// row, then add the wildcard again.
_STATUS_DESCRIPTION const* SCSIStatus::findRow() const
{
    const Common::list<_STATUS_DESCRIPTION>& rows = getStatusDescriptionList();
    for (Common::list<_STATUS_DESCRIPTION>::const_iterator row = rows.begin(); row != rows.end(); ++row) {
        if ((row->commandStatus == kAnyCommandStatus || row->commandStatus == m_commandStatus)
            && FieldMatches(row->scsiStatus, m_scsiStatus) && FieldMatches(row->senseKey, m_senseKey)
            && FieldMatches(row->asc, m_asc) && FieldMatches(row->ascq, m_ascq))
            return &*row;
    }
    return nullptr;
}

bool SCSIStatus::hasStatusDescription() const
{
    // A low-level failure counts as described because statusDescription has a fallback text for
    // unlisted errors.
    return !m_answered || findRow() != nullptr;
}

char const* SCSIStatus::statusDescription() const
{
    if (m_answered) {
        _STATUS_DESCRIPTION const* row = findRow();
        return row ? row->text : DEFAULT_FAILURE;
    }
    const Common::list<_LOW_LEVEL_STATUS_DESCRIPTION>& rows = getLowLevelStatusDescriptionList();
    for (Common::list<_LOW_LEVEL_STATUS_DESCRIPTION>::const_iterator row = rows.begin(); row != rows.end(); ++row)
        if (row->lowLevelStatus == m_lowLevelStatus)
            return row->text;
    return DEFAULT_COMMUNICATION_ERROR;
}

void SCSIStatus::RemoveStatusDescription(unsigned short const& commandStatus, unsigned char const& scsiStatus,
                                         unsigned char const& senseKey, unsigned char const& asc,
                                         unsigned char const& ascq)
{
    Common::list<_STATUS_DESCRIPTION>& rows = getStatusDescriptionList();
    for (Common::list<_STATUS_DESCRIPTION>::iterator row = rows.begin(); row != rows.end(); ++row) {
        // Compared exactly, without wildcards: 0xFF here finds only a row that was stored with
        // 0xFF.
        if (row->commandStatus == commandStatus && row->scsiStatus == scsiStatus && row->senseKey == senseKey
            && row->asc == asc && row->ascq == ascq) {
            // The erased iterator must not be advanced, hence the return. One erase is enough, as
            // AddStatusDescription keeps a single row per key.
            rows.erase(row);
            return;
        }
    }
}

void SCSIStatus::RemoveStatusDescription(int const& lowLevelStatus)
{
    Common::list<_LOW_LEVEL_STATUS_DESCRIPTION>& rows = getLowLevelStatusDescriptionList();
    for (Common::list<_LOW_LEVEL_STATUS_DESCRIPTION>::iterator row = rows.begin(); row != rows.end(); ++row) {
        if (row->lowLevelStatus == lowLevelStatus) {
            rows.erase(row);
            return;
        }
    }
}

void SCSIStatus::AddStatusDescription(unsigned short const& commandStatus, unsigned char const& scsiStatus,
                                      unsigned char const& senseKey, unsigned char const& asc,
                                      unsigned char const& ascq, char const* text)
{
    // Removing first makes an add replace the row with the same key. It also fills in the defaults
    // on first use, so a caller's row lands after them and can replace one.
    RemoveStatusDescription(commandStatus, scsiStatus, senseKey, asc, ascq);
    _STATUS_DESCRIPTION row = {commandStatus, scsiStatus, senseKey, asc, ascq, text};
    getStatusDescriptionList().push_back(row);
}

void SCSIStatus::AddStatusDescription(int const& lowLevelStatus, char const* text)
{
    RemoveStatusDescription(lowLevelStatus);
    _LOW_LEVEL_STATUS_DESCRIPTION row = {lowLevelStatus, text};
    getLowLevelStatusDescriptionList().push_back(row);
}

bool SCSIStatus::JudgeOutcome(bool sent, std::uint32_t osError, unsigned short commandStatus,
                              unsigned char scsiStatus, unsigned char const* sense, std::uint32_t senseLength,
                              Interface::SysMod::Command::EnTransferType transferType)
{
    const Core::SysMod::ReplyReading reading =
        Core::SysMod::ReadScsiReply(osError, commandStatus, scsiStatus, sense, senseLength, transferType);
    // Stored before the returns below, so the reading is kept for failed sends too.
    m_reply = static_cast<unsigned char>(reading.reply);
    m_replyFlags = static_cast<unsigned char>((reading.unitAttention ? kReplyUnitAttention : 0) |
                                              (reading.failure ? kReplyFailure : 0));
    // An OS error outranks the statuses, which are then not recorded.
    if (osError != 0) {
        SetLowLevelFailure(static_cast<int>(osError));
        return false;
    }
    // With no status to judge by, the send step's own result stands. This is how a command refused
    // before sending comes out as failed.
    if (commandStatus == 0 && scsiStatus == 0)
        return sent;
    SetAnswer(commandStatus, scsiStatus, sense, senseLength);
    // From here on the command status alone decides: 2 with a nonzero SCSI status still succeeds,
    // while 0 with SCSI status 2 fails.
    return commandStatus == 2 || commandStatus == 3;
}
