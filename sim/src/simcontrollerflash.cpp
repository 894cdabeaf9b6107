// The controller model's firmware flash commands: background activity
// pause and resume (98h/99h), the collect buffer (D2h pieces carrying
// their place in the CDB's 32-bit parameter, D3h to free it), the flash
// command (F7h) taking the collected image as pending firmware, and the
// online activation sub-functions of D4h.
#include "simarraycontroller.h"

#include "simbytes.h"
#include "simfirmwareimage.h"

#include <algorithm>

namespace Sim {

namespace {

std::uint32_t Parameter(const ScsiCommand& command)
{
    return static_cast<std::uint32_t>(BigEndian(command.cdb, 2, 4));
}

} // namespace

void ArrayController::InstallFlashAnswers()
{
    SetBmicAnswer(0x98, [](ArrayController& c, const ScsiCommand&) {
        c.m_bmic.backgroundPaused = true;
        return ScsiReply();
    }, true);
    SetBmicAnswer(0x99, [](ArrayController& c, const ScsiCommand&) {
        c.m_bmic.backgroundPaused = false;
        return ScsiReply();
    }, true);
    SetBmicAnswer(0xD3, [](ArrayController& c, const ScsiCommand&) {
        c.m_bmic.collected.clear();
        c.m_bmic.collectedPieces = 0;
        c.m_bmic.collectedCount = 0;
        return ScsiReply();
    }, true);
    // Piece i of n of the controller's own image: i in bits 0-7 and 16-23,
    // n in bits 8-15 and 24-31. The pieces must come in order, all of one count; anything else is a
    // command sequence error and drops what was collected.
    SetBmicAnswer(0xD2, [](ArrayController& c, const ScsiCommand& command) {
        BmicState& s = c.m_bmic;
        s.written[0xD2].push_back(command.dataOut);
        // Pieces for a component behind the controller (a device index in
        // the CDB) are only kept.
        if (command.cdb[1] != 0 || command.cdb[9] != 0)
            return ScsiReply();
        const std::uint32_t p = Parameter(command);
        const std::uint16_t index = static_cast<std::uint16_t>((p & 0xFF) | (((p >> 16) & 0xFF) << 8));
        const std::uint16_t count = static_cast<std::uint16_t>(((p >> 8) & 0xFF) | (((p >> 24) & 0xFF) << 8));
        const bool inOrder = count != 0 && index == s.collectedPieces + 1 && index <= count &&
                             (s.collectedPieces == 0 || count == s.collectedCount) && !command.dataOut.empty();
        if (!inOrder) {
            s.collected.clear();
            s.collectedPieces = 0;
            s.collectedCount = 0;
            return ScsiReply::CheckConditionReply(0x05, 0x2C, 0x00);
        }
        s.collected.insert(s.collected.end(), command.dataOut.begin(), command.dataOut.end());
        s.collectedPieces = index;
        s.collectedCount = count;
        return ScsiReply();
    }, true);
    // Flash what was collected: only a complete image becomes pending. An
    // image that is not the controller's (simfirmwareimage.h: kind, length,
    // CRC-32) is refused with ILLEGAL REQUEST, invalid field in parameter
    // list, and what was pending stays.
    SetBmicAnswer(0xF7, [](ArrayController& c, const ScsiCommand&) {
        BmicState& s = c.m_bmic;
        const bool complete = s.collectedCount != 0 && s.collectedPieces == s.collectedCount;
        if (s.flashRefusal || !complete) {
            ScsiReply reply = ScsiReply::CheckConditionReply(0x05, 0x2C, 0x00);
            reply.commandStatus = s.flashRefusalStatus;
            reply.hasCommandStatus = true;
            return reply;
        }
        const ImageCheck check = CheckFirmwareImage(s.collected, ImageKind::CONTROLLER);
        if (!check.valid) {
            s.imageRefusedBecause = check.reason;
            return ScsiReply::CheckConditionReply(0x05, 0x26, 0x00);
        }
        s.pendingImage = s.collected;
        s.sPendingFirmwareVersion = check.revision;
        return ScsiReply();
    }, true);
    // D4h: the sub-function in the 32-bit parameter; the answer is the
    // 16-byte reply set for it (zeros: accepted).
    auto ofa = [](ArrayController& c, const ScsiCommand& command) {
        BmicState& s = c.m_bmic;
        const std::uint32_t function = Parameter(command);
        if (function != 1 && function != 2 && function != 4 && function != 5)
            return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
        s.ofaRequests.push_back(function);
        if (function == 2)
            s.ofaDelays.push_back(static_cast<std::uint16_t>(
                command.dataOut.size() >= 2 ? command.dataOut[0] | (command.dataOut[1] << 8) : 0));
        std::vector<std::uint8_t> data(16, 0);
        auto set = s.ofaReplies.find(function);
        if (set != s.ofaReplies.end())
            std::copy(set->second.begin(), set->second.begin() + std::min<std::size_t>(16, set->second.size()),
                      data.begin());
        ScsiReply reply;
        reply.Answer(data, command.dataInLength);
        return reply;
    };
    SetBmicAnswer(0xD4, ofa, false);
    SetBmicAnswer(0xD4, ofa, true);
}

} // namespace Sim
