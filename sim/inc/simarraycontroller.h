// An array controller: answers controller (BMIC) commands and SCSI CDBs at
// its own address, keeps the devices behind it by 8-byte LUN address and
// the expanders by SAS address, and unwraps CSMI pass-through payloads
// carried by a BMIC 68h write.
#ifndef VORN_SIM_SIMARRAYCONTROLLER_H
#define VORN_SIM_SIMARRAYCONTROLLER_H

#include "simscsitarget.h"
#include "simsmpexpander.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Sim {

typedef std::array<std::uint8_t, 8> LunAddress;

// "0000004000000000" style text to bytes (two digits a byte).
LunAddress ParseAddress(const std::string& hex);

class ArrayController : public ScsiTarget
{
public:
    ArrayController();

    void AddTarget(const LunAddress& lun, std::shared_ptr<ScsiTarget> target);
    void AddExpander(const LunAddress& sasAddress, std::shared_ptr<SmpExpander> expander);
    // The controller itself for the zero address; null when nothing answers.
    ScsiTarget* FindTarget(const LunAddress& lun);
    SmpExpander* FindExpander(const LunAddress& sasAddress);

    // Data answered to a BMIC read of `opcode`.
    void SetBmicReply(std::uint8_t opcode, const std::vector<std::uint8_t>& data);

    // One 24-byte entry of the extended REPORT PHYSICAL LUNS (C3h) list.
    struct PhysicalEntry
    {
        LunAddress lun{};
        std::array<std::uint8_t, 8> wwid{};
        std::uint8_t deviceType = 0;   // byte 16: the controller's device-type code
        std::uint8_t flags = 0;        // byte 17
    };
    // One 24-byte entry of the extended REPORT LOGICAL LUNS (C2h/C4h) list.
    struct LogicalEntry
    {
        LunAddress lun{};
        std::array<std::uint8_t, 16> uniqueId{};
    };
    void AddPhysicalEntry(const PhysicalEntry& entry) { m_physical.push_back(entry); }
    void AddLogicalEntry(const LogicalEntry& entry) { m_logical.push_back(entry); }
    std::vector<PhysicalEntry>& PhysicalEntries() { return m_physical; }
    std::vector<LogicalEntry>& LogicalEntries() { return m_logical; }

    std::string vendor = "SIMVEND";
    std::string product = "SIM ARRAY";
    std::string revision = "1.00";
    std::string serial = "SIMARRAY0001";   // INQUIRY page 80h

protected:
    ScsiReply Execute(const ScsiCommand& command) override;

private:
    ScsiReply Carrier(const ScsiCommand& command);
    ScsiReply CarriedSsp(const ScsiCommand& command);
    ScsiReply CarriedSmp(const ScsiCommand& command);
    ScsiReply BlockIO(const ScsiCommand& command, bool read);
    ScsiReply Inquiry(const ScsiCommand& command);
    ScsiReply ReportLuns(const ScsiCommand& command);

    std::vector<PhysicalEntry> m_physical;
    std::vector<LogicalEntry> m_logical;

    std::map<LunAddress, std::shared_ptr<ScsiTarget>> m_targets;
    std::map<LunAddress, std::shared_ptr<SmpExpander>> m_expanders;
    std::map<std::uint8_t, std::vector<std::uint8_t>> m_bmicReplies;
    std::map<std::pair<unsigned int, std::uint64_t>, std::vector<std::uint8_t>> m_blocks;
};

} // namespace Sim

#endif
