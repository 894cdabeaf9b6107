/*
 * Simulates an array controller that is a SCSI target itself and also the way to the devices
 * behind it. Execute sorts each CDB by opcode, with BMIC commands going to their own handler and
 * the rest passing a fault check first. Carrier unpacks an SSP or SMP request from a command's
 * payload, finds the target by LUN address or the expander by SAS address, and submits the inner
 * request to it. The results go into a copy of that payload, which becomes the reply.
 */
#include "simarraycontroller.h"
#include "simsepflash.h"
#include "simbackplanenvram.h"

#include "simbytes.h"
#include "simcsmissp.h"

#include <algorithm>
#include <cstring>

namespace Sim {

namespace {

const std::uint32_t kReturnCodeFailed = 1;

} // namespace

// Reads two hex digits per byte, for up to eight bytes. "0300" gives 03h, 00h and six zero bytes;
// a lone last digit and everything past the sixteenth are ignored. A pair such as "zz" makes
// std::stoul throw.
LunAddress ParseAddress(const std::string& hex)
{
    LunAddress address{};
    for (std::size_t i = 0; i < 8 && 2 * i + 1 < hex.size(); ++i)
        address[i] = static_cast<std::uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    return address;
}

ArrayController::ArrayController()
{
    InstallBmicAnswers();
    InstallFlashAnswers();
    InstallComponentFlashAnswers();
    InstallStagedUpdateAnswers();
    BackplaneNvram::Install(*this);
    InstallInfoAnswers();
}

void ArrayController::AddTarget(const LunAddress& lun, std::shared_ptr<ScsiTarget> target)
{
    m_targets[lun] = std::move(target);
}

void ArrayController::AddExpander(const LunAddress& sasAddress, std::shared_ptr<SmpExpander> expander)
{
    m_expanders[sasAddress] = std::move(expander);
}

ScsiTarget* ArrayController::FindTarget(const LunAddress& lun)
{
    // The zero address names the controller itself and is tested before the map, so an entry
    // stored under that address would not be found here.
    if (lun == LunAddress{})
        return this;
    auto it = m_targets.find(lun);
    return it == m_targets.end() ? nullptr : it->second.get();
}

std::shared_ptr<ScsiTarget> ArrayController::TakeTarget(const LunAddress& lun)
{
    auto it = m_targets.find(lun);
    if (it == m_targets.end())
        return nullptr;
    // This copy keeps the device alive once its map entry is erased, so the caller can put it back
    // later with AddTarget.
    std::shared_ptr<ScsiTarget> target = it->second;
    m_targets.erase(it);
    return target;
}

SmpExpander* ArrayController::FindExpander(const LunAddress& sasAddress)
{
    auto it = m_expanders.find(sasAddress);
    return it == m_expanders.end() ? nullptr : it->second.get();
}

void ArrayController::SetBmicReply(std::uint8_t opcode, const std::vector<std::uint8_t>& data)
{
    // A later reply for the same opcode replaces the earlier one.
    m_bmicReplies[opcode] = data;
}

ScsiReply ArrayController::Execute(const ScsiCommand& command)
{
    ScsiReply reply;
    const std::vector<std::uint8_t>& cdb = command.cdb;
    // Must come first, as the tests below read cdb[0]. Sense 05h/20h/00h is an illegal request
    // with an invalid operation code.
    if (cdb.empty())
        return ScsiReply::CheckConditionReply(0x05, 0x20, 0x00);
    // BMIC commands leave before the SCSI fault check. A CDB of these opcodes with fewer than 10
    // bytes goes on through the tests below instead.
    if ((cdb[0] == 0x26 || cdb[0] == 0x27) && cdb.size() >= 10)
        return Bmic(command);
    // Comes before the plain answers, so that even Test Unit Ready (00h) can be made to fail.
    if (ScsiFault(command, reply))
        return reply;
    if (cdb[0] == 0x00)
        return reply;
    if (cdb[0] == 0x12)
        return Inquiry(command);
    if (cdb[0] == 0xC2 || cdb[0] == 0xC3 || cdb[0] == 0xC4)
        return ReportLuns(command);
    // Gets only the opcodes not answered above; what it declines ends as an invalid operation
    // code.
    if (VendorScsi(command, reply))
        return reply;
    return ScsiReply::CheckConditionReply(0x05, 0x20, 0x00);
}

ScsiReply ArrayController::Inquiry(const ScsiCommand& command)
{
    ScsiReply reply;
    const std::vector<std::uint8_t>& cdb = command.cdb;
    if (cdb.size() < 6)
        return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
    const std::uint8_t type = 0x0C; // storage array controller
    std::vector<std::uint8_t> data;
    // With the EVPD bit set, byte 2 selects a vital product data page. Page 00h lists the two
    // pages served, 00h and 80h, hence its length of 2.
    if (cdb[1] & 0x01) {
        if (cdb[2] == 0x00) {
            data = {type, 0x00, 0x00, 0x02, 0x00, 0x80};
        } else if (cdb[2] == 0x80) {
            data = SerialNumberPage(type, serial);
        } else {
            return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
        }
    } else {
        // A page code without the EVPD bit is an invalid field in the CDB.
        if (cdb[2] != 0)
            return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
        data = StandardInquiryData(type, 0x05, vendor, product, revision);
    }
    // Big-endian allocation length: bytes 00h 24h allow 36 bytes. The caller's buffer can lower
    // the limit further.
    const std::uint32_t allocation = static_cast<std::uint32_t>((cdb[3] << 8) | cdb[4]);
    reply.Answer(data, std::min(command.dataInLength, allocation));
    return reply;
}

ScsiReply ArrayController::ReportLuns(const ScsiCommand& command)
{
    ScsiReply reply;
    const std::vector<std::uint8_t>& cdb = command.cdb;
    if (cdb.size() < 10)
        return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
    // C4h shares the logical list with C2h, since only C3h selects the physical one.
    const bool physical = cdb[0] == 0xC3;
    // Format 0 lists bare 8-byte addresses; the extended formats 24-byte
    // entries (physical 02h, logical 01h).
    const bool extended = physical ? (cdb[1] & 0x02) != 0 : (cdb[1] & 0x01) != 0;
    const std::size_t entrySize = extended ? 24 : 8;
    std::vector<std::uint8_t> data(8, 0);
    const std::size_t count = physical ? m_physical.size() : m_logical.size();
    // An allocation length of 8 has room for the header alone, so the flag tells whether the
    // caller can receive any entry. The returned set holds indexes into m_physical to leave out of
    // this report.
    const std::set<std::size_t> restarting = physical ? SepFlash::BeforePhysicalReport(*this, BigEndian(cdb, 6, 4) > 8) : std::set<std::size_t>();
    for (std::size_t i = 0; i < count; ++i) {
        if (restarting.count(i))
            continue;
        std::vector<std::uint8_t> entry(entrySize, 0);
        if (physical) {
            const PhysicalEntry& p = m_physical[i];
            // Each entry starts with the address; the extended form adds the WWID from byte 8, the
            // device type at 16 and the flags at 17.
            std::copy(p.lun.begin(), p.lun.end(), entry.begin());
            if (extended) {
                std::copy(p.wwid.begin(), p.wwid.end(), entry.begin() + 8);
                entry[16] = p.deviceType;
                entry[17] = p.flags;
            }
        } else {
            const LogicalEntry& l = m_logical[i];
            std::copy(l.lun.begin(), l.lun.end(), entry.begin());
            if (extended)
                std::copy(l.uniqueId.begin(), l.uniqueId.end(), entry.begin() + 8);
        }
        data.insert(data.end(), entry.begin(), entry.end());
    }
    // Counts the entries without the 8-byte header, so three extended entries give 72. It is taken
    // before the reply is limited to the allocation length, so a caller with a small buffer can
    // learn the full size.
    const std::uint32_t length = static_cast<std::uint32_t>(data.size() - 8);
    data[0] = static_cast<std::uint8_t>(length >> 24);
    data[1] = static_cast<std::uint8_t>(length >> 16);
    data[2] = static_cast<std::uint8_t>(length >> 8);
    data[3] = static_cast<std::uint8_t>(length);
    data[4] = extended ? cdb[1] : 0;
    const std::uint32_t allocation = static_cast<std::uint32_t>(BigEndian(cdb, 6, 4));
    reply.Answer(data, std::min(command.dataInLength, allocation));
    return reply;
}

ScsiReply ArrayController::BlockIO(const ScsiCommand& command, bool read)
{
    ScsiReply reply;
    const std::vector<std::uint8_t>& cdb = command.cdb;
    // The drive number is split: byte 1 holds the low eight bits and byte 9 the high ones, so 02h
    // and 01h mean drive 258.
    const unsigned int drive = cdb[1] | (static_cast<unsigned int>(cdb[9]) << 8);
    // The low 32 bits are at byte 2 and the high 32 bits at byte 10. Together with the block count
    // the fields reach byte 15, so the caller must pass a full 16-byte CDB.
    const std::uint64_t lba = (BigEndian(cdb, 10, 4) << 32) | BigEndian(cdb, 2, 4);
    // Bytes 14 and 15 are the high half: 1 there and 0 in bytes 7 and 8 mean 65536 blocks.
    const std::uint64_t blocks = (BigEndian(cdb, 14, 2) << 16) | BigEndian(cdb, 7, 2);
    const std::size_t size = 512;
    if (read) {
        std::vector<std::uint8_t> data;
        for (std::uint64_t i = 0; i < blocks; ++i) {
            auto it = m_blocks.find({drive, lba + i});
            // Only written blocks are stored; one that was never written reads as zeros.
            std::vector<std::uint8_t> block = it == m_blocks.end() ? std::vector<std::uint8_t>(size, 0) : it->second;
            data.insert(data.end(), block.begin(), block.end());
        }
        reply.Answer(data, command.dataInLength);
    } else {
        for (std::uint64_t i = 0; i < blocks; ++i) {
            std::vector<std::uint8_t> block(size, 0);
            // Data that runs out leaves the rest zero: 700 bytes for two blocks fill the first and
            // 188 bytes of the second, followed by 324 zeros.
            for (std::size_t b = 0; b < size && i * size + b < command.dataOut.size(); ++b)
                block[b] = command.dataOut[i * size + b];
            m_blocks[{drive, lba + i}] = block;
        }
    }
    return reply;
}

ScsiReply ArrayController::Carrier(const ScsiCommand& command)
{
    const std::vector<std::uint8_t>& cdb = command.cdb;
    // The announced size is big-endian in bytes 7 and 8, so the CDB must have at least nine bytes
    // on entry.
    const std::uint32_t size = (static_cast<std::uint32_t>(cdb[7]) << 8) | cdb[8];
    // The payload must reach the controller and be as large as announced.
    if (command.dataOut.size() < Csmi::kCarriedHeaderSize || command.dataOut.size() < size)
        return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
    if (cdb[5] == Csmi::kCarriedSsp)
        return CarriedSsp(command);
    if (cdb[5] == Csmi::kCarriedSmp)
        return CarriedSmp(command);
    return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
}

ScsiReply ArrayController::CarriedSsp(const ScsiCommand& command)
{
    using namespace Csmi::Ssp;
    ScsiReply reply;
    // This copy becomes the reply, so fields not overwritten below return as they were sent.
    std::vector<std::uint8_t> payload = command.dataOut;
    const std::size_t fixed = Csmi::kCarriedHeaderSize + kFixed;
    if (payload.size() < fixed)
        return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
    std::uint8_t* p = payload.data() + Csmi::kCarriedHeaderSize;
    const std::uint32_t dataLength = Little32(p, kDataLength);
    // From here on a refusal is no SCSI error: the carrier command succeeds, and the return code
    // in the carried header reports the failure. Only a payload too short for the fixed fields
    // gets a check condition.
    if (p[kCdbLength] == 0 || p[kCdbLength] > 16 || fixed + static_cast<std::size_t>(dataLength) > payload.size()) {
        PutLittle32(payload.data(), Csmi::kCarriedReturnCode, kReturnCodeFailed);
        reply.Answer(payload, command.dataInLength);
        return reply;
    }
    LunAddress lun;
    std::memcpy(lun.data(), p + kLun, 8);
    // A zero LUN finds the controller itself, so a carried command can address it as well as the
    // devices behind it.
    ScsiTarget* target = FindTarget(lun);
    if (!target) {
        PutLittle32(payload.data(), Csmi::kCarriedReturnCode, kReturnCodeFailed);
        reply.Answer(payload, command.dataInLength);
        return reply;
    }
    ScsiCommand inner;
    inner.cdb.assign(p + kCdb, p + kCdb + p[kCdbLength]);
    // One area behind the fixed fields serves both directions: outgoing data is copied from it
    // before the submit, and it is handed to PutSspStatus afterwards.
    std::uint8_t* area = payload.data() + fixed;
    const std::uint32_t flags = Little32(p, kFlags);
    inner.direction = SspDirection(flags);
    if (inner.direction == ScsiCommand::OUT || inner.direction == ScsiCommand::BOTH)
        inner.dataOut.assign(area, area + dataLength);
    if (inner.direction == ScsiCommand::IN || inner.direction == ScsiCommand::BOTH)
        inner.dataInLength = dataLength;

    CommandRecord record;
    record.route = "WRAPPED SSP";
    record.address = lun;
    record.values["flags"] = flags;
    record.values["payload"] = payload.size();
    // Only the header and the fixed fields are recorded here, not the data.
    record.raw.assign(payload.begin(), payload.begin() + fixed);
    ScsiReply inside = target->Submit(inner, record);
    // These fields mean that the request failed on its way. The target's own return code is passed
    // on if it has one, otherwise 1. A bad SCSI status alone does not count as such a failure and
    // goes through PutSspStatus.
    if (inside.error || inside.returnCode || inside.hostStatus || inside.commandStatus)
        PutLittle32(payload.data(), Csmi::kCarriedReturnCode, inside.returnCode ? inside.returnCode : kReturnCodeFailed);
    else
        PutSspStatus(p + kStatus, inside, area, dataLength, inner.direction);
    reply.Answer(payload, command.dataInLength);
    return reply;
}

ScsiReply ArrayController::CarriedSmp(const ScsiCommand& command)
{
    using namespace Csmi::Smp;
    ScsiReply reply;
    std::vector<std::uint8_t> payload = command.dataOut;
    if (payload.size() < Csmi::kCarriedHeaderSize + kSize)
        return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
    std::uint8_t* p = payload.data() + Csmi::kCarriedHeaderSize;
    LunAddress sas;
    std::memcpy(sas.data(), p + kSasAddress, 8);
    SmpExpander* expander = FindExpander(sas);
    const std::uint32_t requestLength = Little32(p, kRequestLength);
    // The length comes from the caller and sizes the copy below, so it is limited to kRoom first.
    // An unknown expander fails the same way, through the return code.
    if (!expander || requestLength > kRoom) {
        PutLittle32(payload.data(), Csmi::kCarriedReturnCode, kReturnCodeFailed);
        reply.Answer(payload, command.dataInLength);
        return reply;
    }
    SmpRequest request;
    request.frameType = p[kFrameType];
    request.function = p[kFunction];
    request.byte2 = p[kByte2];
    request.byte3 = p[kByte3];
    request.bytes.assign(p + kRequest, p + kRequest + requestLength);
    CommandRecord record;
    record.route = "WRAPPED SMP";
    record.address = sas;
    record.values["phy"] = p[kPhy];
    record.values["port"] = p[kPort];
    SmpReply answer = expander->Submit(request, record);
    // On failure only the return code is written, and the response fields keep what the caller
    // sent.
    if (answer.error || answer.returnCode) {
        PutLittle32(payload.data(), Csmi::kCarriedReturnCode, answer.returnCode ? answer.returnCode : kReturnCodeFailed);
    } else {
        p[kResponseFrameType] = answer.frameType;
        p[kResponseFunction] = answer.function;
        p[kFunctionResult] = answer.functionResult;
        p[kResponseLength] = answer.responseLength;
        // A response longer than the room in the payload is cut to fit.
        std::size_t count = std::min<std::size_t>(answer.bytes.size(), kRoom);
        if (count)
            std::memcpy(p + kResponse, answer.bytes.data(), count);
        // The count includes the four header bytes stored one by one above, so 28 further bytes
        // are reported as 32.
        PutLittle32(p, kResponseBytes, static_cast<std::uint32_t>(count + 4));
    }
    reply.Answer(payload, command.dataInLength);
    return reply;
}

} // namespace Sim
