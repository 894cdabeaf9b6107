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

    std::string vendor = "SIMVEND";
    std::string product = "SIM ARRAY";

protected:
    ScsiReply Execute(const ScsiCommand& command) override;

private:
    ScsiReply Carrier(const ScsiCommand& command);
    ScsiReply CarriedSsp(const ScsiCommand& command);
    ScsiReply CarriedSmp(const ScsiCommand& command);
    ScsiReply BlockIO(const ScsiCommand& command, bool read);

    std::map<LunAddress, std::shared_ptr<ScsiTarget>> m_targets;
    std::map<LunAddress, std::shared_ptr<SmpExpander>> m_expanders;
    std::map<std::uint8_t, std::vector<std::uint8_t>> m_bmicReplies;
    std::map<std::pair<unsigned int, std::uint64_t>, std::vector<std::uint8_t>> m_blocks;
};

} // namespace Sim

#endif
