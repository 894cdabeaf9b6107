// The controller model's firmware flash commands: background activity
// pause and resume (98h/99h), the collect buffer (D2h pieces carrying
// their place in the CDB's 32-bit parameter, D3h to free it), the hardware
// security status (E3h), the flash command (F7h) taking the collected image
// as pending firmware, the online activation sub-functions of D4h, the
// active image toggle (FCh) and the soft reset (40h); the identify reply
// (11h) shows the running, flashed, other and pending revisions.
#include "simarraycontroller.h"

#include "simbmiclayouts.h"
#include "simbytes.h"
#include "simcomponentflash.h"
#include "simfirmwareimage.h"
#include "simstate.h"

#include <algorithm>

namespace Sim {

namespace {

std::uint32_t Parameter(const ScsiCommand& command)
{
    return static_cast<std::uint32_t>(BigEndian(command.cdb, 2, 4));
}

void PutText(std::vector<std::uint8_t>& data, const char* member, const std::string& text)
{
    const unsigned int at = BmicLayouts::Offset("IDENTIFY_CONTROLLER", member);
    const unsigned int size = BmicLayouts::Size("IDENTIFY_CONTROLLER", member);
    for (unsigned int i = 0; i < size && at + i < data.size(); ++i)
        data[at + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : (size == 4 ? ' ' : 0);
}

std::string ActiveRom(const ArrayController& c, const ArrayController::BmicState& s)
{
    return s.romRevision.empty() ? c.revision : s.romRevision;
}

// What is pending runs: the soft reset or the online activation.
void ActivatePending(ArrayController& c, ArrayController::BmicState& s)
{
    StateChanged();
    s.ofaDelaying = false;
    if (s.sPendingFirmwareVersion.empty())
        return;
    c.revision = s.sPendingFirmwareVersion;
    s.sPendingFirmwareVersion.clear();
    s.pendingImage.clear();
    ++s.activations;
}

} // namespace

void ArrayController::ActivatePendingFirmware()
{
    ActivatePending(*this, m_bmic);
}

void ArrayController::InstallFlashAnswers()
{
    // The identify reply of whatever answers 11h, with the firmware
    // revisions of this model written over it.
    auto identify = m_bmicAnswers.find(0x11);
    if (identify != m_bmicAnswers.end()) {
        BmicAnswer inner = identify->second;
        identify->second = [inner](ArrayController& c, const ScsiCommand& command) {
            ScsiReply reply = inner(c, command);
            if (reply.status != 0 || reply.error != 0)
                return reply;
            const BmicState& s = c.m_bmic;
            PutText(reply.dataIn, "sRAMFirmwareRev", c.revision);
            PutText(reply.dataIn, "sROMFirmwareRev", ActiveRom(c, s));
            PutText(reply.dataIn, "sROMInactiveRev", s.romInactiveRevision);
            PutText(reply.dataIn, "sPendingFirmwareVersion", s.sPendingFirmwareVersion);
            return reply;
        };
    }
    SetBmicAnswer(0xE3, [](ArrayController& c, const ScsiCommand& command) {
        const BmicState& s = c.m_bmic;
        std::vector<std::uint8_t> data(128, 0);
        const bool complete = s.collectedCount != 0 && s.collectedPieces == s.collectedCount;
        if (complete && !CheckFirmwareImage(s.collected, ImageKind::CONTROLLER).valid)
            data[0] = 2;
        else if (s.hardwareSecurityUpdate)
            data[0] = 1;
        data[1] = s.writeCacheEnabled ? 1 : 0;
        ScsiReply reply;
        reply.Answer(data, command.dataInLength);
        return reply;
    });
    SetBmicAnswer(0xFC, [](ArrayController& c, const ScsiCommand&) {
        BmicState& s = c.m_bmic;
        if (s.romInactiveRevision.empty())
            return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00); // no other image to make active
        const std::string active = ActiveRom(c, s);
        s.romRevision = s.romInactiveRevision;
        s.romInactiveRevision = active;
        s.pendingImage.clear();
        s.sPendingFirmwareVersion = s.romRevision == c.revision ? std::string() : s.romRevision;
        return ScsiReply();
    }, true);
    SetBmicAnswer(0x40, [](ArrayController& c, const ScsiCommand&) {
        ++c.m_bmic.softResets;
        ActivatePending(c, c.m_bmic);
        return ScsiReply();
    }, true);
    SetBmicAnswer(0x98, [](ArrayController& c, const ScsiCommand&) {
        c.m_bmic.backgroundPaused = true;
        return ScsiReply();
    }, true);
    SetBmicAnswer(0x99, [](ArrayController& c, const ScsiCommand&) {
        c.m_bmic.backgroundPaused = false;
        return ScsiReply();
    }, true);
    SetBmicAnswer(0xD3, [](ArrayController& c, const ScsiCommand& command) {
        if (command.cdb[9] == 1) { // the component collect buffer
            FreeComponentCollectBuffer(c.m_components);
            return ScsiReply();
        }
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
        if (command.cdb[1] == 0 && command.cdb[9] == 1)
            return CollectComponentPiece(c.m_components, command);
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
        s.romInactiveRevision = ActiveRom(c, s);
        s.romRevision = check.revision;
        s.pendingImage = s.collected;
        s.sPendingFirmwareVersion = check.revision == c.revision ? std::string() : check.revision;
        return ScsiReply();
    }, true);
    // D4h: the sub-function in the 32-bit parameter; the answer is the
    // 16-byte reply set for it (zeros: accepted).
    auto ofa = [](ArrayController& c, const ScsiCommand& command) {
        BmicState& s = c.m_bmic;
        const std::uint32_t function = Parameter(command);
        // 3: the activation status: FBh (251) while an initiate waits out
        // its delay, with the delay set and left (the model keeps the
        // whole delay); FFh (255) none under way.
        if (function == 3) {
            std::vector<std::uint8_t> status(16, 0);
            status[0] = s.ofaDelaying ? 251 : 255;
            if (s.ofaDelaying && !s.ofaDelays.empty()) {
                for (unsigned int at : {2u, 4u}) {
                    status[at] = static_cast<std::uint8_t>(s.ofaDelays.back() & 0xFF);
                    status[at + 1] = static_cast<std::uint8_t>(s.ofaDelays.back() >> 8);
                }
            }
            ScsiReply reply;
            reply.Answer(status, command.dataInLength);
            return reply;
        }
        if (function != 1 && function != 2 && function != 4 && function != 5)
            return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
        StateChanged();
        s.ofaRequests.push_back(function);
        if (function == 2)
            s.ofaDelays.push_back(static_cast<std::uint16_t>(
                command.dataOut.size() >= 2 ? command.dataOut[0] | (command.dataOut[1] << 8) : 0));
        std::vector<std::uint8_t> data(16, 0);
        auto set = s.ofaReplies.find(function);
        if (set != s.ofaReplies.end())
            std::copy(set->second.begin(), set->second.begin() + std::min<std::size_t>(16, set->second.size()),
                      data.begin());
        // An accepted initiate activates at once, or after its delay (the
        // model keeps it waiting until an abort or a reset); an accepted
        // soft reset activates; an accepted abort drops a waiting one.
        if (data[0] == 0) {
            if (function == 2 && s.ofaDelays.back() == 0)
                ActivatePending(c, s);
            else if (function == 2)
                s.ofaDelaying = true;
            else if (function == 4)
                s.ofaDelaying = false;
            else if (function == 5) {
                ++s.softResets;
                ActivatePending(c, s);
            }
        }
        ScsiReply reply;
        reply.Answer(data, command.dataInLength);
        return reply;
    };
    SetBmicAnswer(0xD4, ofa, false);
    SetBmicAnswer(0xD4, ofa, true);
}

} // namespace Sim
