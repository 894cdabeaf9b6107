// Controller commands over a trait. A trait fixes one controller command
// (opcode, buffer structure, default transfer size, the place of a
// reply-length field for some commands, a buffer hook); the templates here
// fill the request of BmicCommand from it, size the buffer through the
// controller's per-opcode transfer-size cache and move the data in the
// trait's direction.
//
// Where the fields reach the 10-byte controller CDB:
//   byte 1      low byte of the request's device index
//   bytes 2-5   32-bit parameter, most significant byte first
//   byte 6      opcode
//   bytes 7-8   transfer length (CDB length value when not 0, else data length)
//   byte 9      high byte of the device index (the byte parameter)
#ifndef VORN_COMMANDMOD_CONTROLLERCOMMAND_H
#define VORN_COMMANDMOD_CONTROLLERCOMMAND_H

#include "bmiccommand.h"
#include "copyptr.h"
#include "replyreader.h"

#include <cstring>
#include <type_traits>

namespace ControllerCommandDetail {

// Whether a trait names a reply-length field.
template <class Trait, class = void>
struct HasReplyLength : std::false_type
{
};
template <class Trait>
struct HasReplyLength<Trait, decltype(void(Trait::ReplyLengthOffset))> : std::true_type
{
};

template <class Trait, bool = HasReplyLength<Trait>::value>
struct ReplyLength
{
    static unsigned int offset() { return 0; }
};
template <class Trait>
struct ReplyLength<Trait, true>
{
    static unsigned int offset() { return Trait::ReplyLengthOffset; }
};

// The largest reply the CDB's 16-bit transfer length can ask for; a reply
// length field above it is not taken.
const unsigned int kLargestCdbTransfer = 0xFFFF;

// The length the controller reported in the reply, or 0 when the field is
// empty, lies outside the buffer or reports more than the CDB can carry.
inline unsigned int ReportedLength(const unsigned char* buffer, unsigned long long bufferSize, unsigned int offset)
{
    const unsigned int length = Common::ReplyReader(buffer, bufferSize).u32(offset);
    return length > kLargestCdbTransfer ? 0 : length;
}

// Where a reply that reports its length says it ends: the length it
// reports (ReportedLength), never before the end of the 32-bit field at
// `lengthOffset` itself; 0 when the received bytes do not hold the field or
// it reports nothing usable.
inline unsigned int ReportedEnd(const unsigned char* buffer, unsigned int received, unsigned int lengthOffset)
{
    const unsigned int fieldEnd = lengthOffset + 4;
    if (received < fieldEnd)
        return 0;
    const unsigned int reported = ReportedLength(buffer, received, lengthOffset);
    if (reported == 0)
        return 0;
    return reported < fieldEnd ? fieldEnd : reported;
}

// The bytes a read's reply must hold before any of it is read. `asked` is
// what the command asked for (its buffer, or the CDB's transfer length when
// that is smaller). A fixed layout must come back whole, as far as it was
// asked for. A reply that reports its length in a 32-bit field at
// `lengthOffset` (`hasLengthField`) must hold that field, and then as many
// bytes as it reports there (ReportedEnd), no more than were asked for; a
// field that reports nothing usable (0, or more than the CDB can carry)
// leaves the fixed layout's rule. The received bytes are
// `buffer[0, received)`.
inline unsigned int ReplyRequired(const unsigned char* buffer, unsigned int received, unsigned int asked,
                                  unsigned int structure, bool hasLengthField, unsigned int lengthOffset)
{
    const unsigned int whole = structure < asked ? structure : asked;
    const unsigned int fieldEnd = lengthOffset + 4;
    if (!hasLengthField || fieldEnd > asked)
        return whole;
    if (received < fieldEnd)
        return fieldEnd;
    const unsigned int reported = ReportedEnd(buffer, received, lengthOffset);
    if (reported == 0)
        return whole;
    return reported < asked ? reported : asked;
}

// Where a reply ends: the bytes received, and for a reply that reports its
// length (ReportedEnd), no further than that. An older controller answers
// with an older, shorter version of a structure and reports that shorter
// length: the fields between it and the layout's end were never sent, and
// the buffer's zero fill there is no value.
inline unsigned int ReplyEnd(const unsigned char* buffer, unsigned int received, bool hasLengthField,
                             unsigned int lengthOffset)
{
    if (!hasLengthField)
        return received;
    const unsigned int reported = ReportedEnd(buffer, received, lengthOffset);
    return reported != 0 && reported < received ? reported : received;
}

// The reply of a command of `Trait` as far as the controller sent it: a
// reader over `buffer[0, ReplyEnd)`, whose holds(offset, width) says whether
// a field was sent. `received` is the bytes that came back; a copy of a
// reply that its command already read (its layout whole, or as far as the
// controller reported) passes its own size.
template <class Trait, class Buffer>
Common::ReplyReader SentPart(const Common::copy_ptr<Buffer>& buffer, unsigned long long received)
{
    if (buffer.bytes() == nullptr)
        return Common::ReplyReader(nullptr, 0);
    unsigned long long n = received < buffer.byteSize() ? received : buffer.byteSize();
    n = ReplyEnd(buffer.bytes(), static_cast<unsigned int>(n), HasReplyLength<Trait>::value,
                 ReplyLength<Trait>::offset());
    return Common::ReplyReader(buffer.bytes(), n);
}
template <class Trait, class Buffer>
Common::ReplyReader SentPart(const Common::copy_ptr<Buffer>& buffer)
{
    return SentPart<Trait>(buffer, buffer.byteSize());
}

// ReplyRequired for a command of `Trait` over `buffer`, the CDB asking for
// `cdbTransferLength` bytes when that is not 0.
template <class Trait, class Buffer>
unsigned int TraitReplyRequired(const Common::copy_ptr<Buffer>& buffer, unsigned int received,
                                unsigned int cdbTransferLength)
{
    unsigned int asked = static_cast<unsigned int>(buffer.byteSize());
    if (cdbTransferLength != 0 && cdbTransferLength < asked)
        asked = cdbTransferLength;
    return ReplyRequired(buffer.bytes(), received, asked, static_cast<unsigned int>(sizeof(Buffer)),
                         HasReplyLength<Trait>::value, ReplyLength<Trait>::offset());
}

// Grows a command buffer to n bytes (zero-filled); a buffer never shrinks.
template <class T>
void Grow(Common::copy_ptr<T>& buffer, unsigned int n)
{
    if (buffer.byteSize() < n)
        buffer = Common::copy_ptr<T>::allocate(n);
}

// A physical drive's number: the low byte in CDB byte 2 (bits 24-31 of the
// parameter), the high byte in CDB byte 9 (the byte parameter).
inline void AddressDrive(unsigned short drive, unsigned int& parameter, unsigned char& byteParameter)
{
    parameter = static_cast<unsigned int>(drive & 0xFF) << 24;
    byteParameter = static_cast<unsigned char>(drive >> 8);
}

// Controllers up to these limits answer within the default size.
const unsigned int kSmallLogicalLimit = 32;
const unsigned int kSmallPhysicalLimit = 128;

// When a data-in command with no remembered transfer size asks the
// controller for its reply length first.
enum ProbeRule
{
    // Whenever the trait names a reply-length field; a good probe whose
    // buffer already holds the reported length is the command's answer.
    PROBE_ANSWERS_WHEN_LARGE_ENOUGH,
    // Only on a controller beyond the small limits; the command is always
    // sent again after the probe.
    PROBE_LARGE_CONTROLLERS_SEND_AGAIN
};

// The send step of the buffer-carrying commands, after the caller has put
// its opcode, parameter and index into the request: no data, data out, or
// data in sized through the controller's per-opcode transfer-size cache.
template <class Trait>
bool SendWithBuffer(BmicCommand& command, BMICDevice& device, Common::copy_ptr<typename Trait::BufferType>& buffer,
                    unsigned int cdbTransferLength, unsigned int transferType, ProbeRule rule)
{
    Interface::SysMod::Command::BMICRequest& request = command.Request();
    request.transferType = static_cast<Interface::SysMod::Command::EnTransferType>(transferType);
    request.data = nullptr;
    request.dataLength = 0;
    const auto attach = [&] {
        request.data = buffer.bytes();
        request.dataLength = static_cast<unsigned int>(buffer.byteSize());
    };
    const auto send = [&] {
        request.sizeOverride = cdbTransferLength;
        return device.sendBMICCommand(command);
    };
    if (transferType == Interface::SysMod::Command::TRANSFER_NONE)
        return send();
    if (transferType != Interface::SysMod::Command::TRANSFER_FROM_DEVICE) {
        attach();
        return send();
    }
    const unsigned char opcode = Trait::Opcode;
    unsigned int n = device.readSizeFromCacheFor(opcode);
    if (n == 0) {
        n = Trait::DefaultTransferSize;
        device.WriteSizeToCacheFor(opcode, n);
        bool probe = HasReplyLength<Trait>::value;
        if (probe && rule == PROBE_LARGE_CONTROLLERS_SEND_AGAIN)
            probe = device.maxLogicalUnits() > kSmallLogicalLimit || device.maxPhysicalUnits() > kSmallPhysicalLimit;
        if (probe) {
            attach();
            const bool probed = send();
            if (probed) {
                // Read within what came back: the transport writes the
                // bytes received into the request's data length.
                const unsigned long long received =
                    request.dataLength < buffer.byteSize() ? request.dataLength : buffer.byteSize();
                const unsigned int reported =
                    ReportedLength(buffer.bytes(), received, ReplyLength<Trait>::offset());
                if (reported != 0)
                    n = reported;
            }
            device.WriteSizeToCacheFor(opcode, n);
            if (rule == PROBE_ANSWERS_WHEN_LARGE_ENOUGH && buffer.byteSize() >= n)
                return probed;
        }
    }
    Grow(buffer, n);
    attach();
    return send();
}

} // namespace ControllerCommandDetail

template <class Trait>
class ControllerCommand : public BmicCommand
{
public:
    typedef typename Trait::BufferType BufferType;

    ControllerCommand(Interface::SysMod::Command::EnTransferType transferType, unsigned int parameter = 0,
                      unsigned int cdbTransferLength = 0)
        : m_cdbTransferLength(cdbTransferLength), m_transferType(transferType), m_parameter(parameter),
          m_byteParameter(0)
    {
    }
    virtual ~ControllerCommand() = 0;

    bool sendCommand(BMICDevice& device) override
    {
        m_request.opcode = Trait::Opcode;
        m_request.parameter = m_parameter;
        m_request.index = static_cast<unsigned short>((m_request.index & 0x00FF) | (m_byteParameter << 8));
        return ControllerCommandDetail::SendWithBuffer<Trait>(*this, device, m_buffer, m_cdbTransferLength,
                                                              m_transferType,
                                                              ControllerCommandDetail::PROBE_ANSWERS_WHEN_LARGE_ENOUGH);
    }

    // The reply as far as the controller sent it (ControllerCommandDetail::
    // SentPart over the bytes received).
    Common::ReplyReader Sent() const
    {
        return ControllerCommandDetail::SentPart<Trait>(m_buffer, m_dataReceived);
    }

    Common::copy_ptr<BufferType> m_buffer;
    unsigned int m_cdbTransferLength;
    unsigned int m_transferType;
    unsigned int m_parameter;
    unsigned char m_byteParameter;

protected:
    std::uint32_t ReplyBytesRequired() const override
    {
        return ControllerCommandDetail::TraitReplyRequired<Trait>(m_buffer, m_dataReceived, m_cdbTransferLength);
    }
};

template <class Trait>
ControllerCommand<Trait>::~ControllerCommand()
{
}

template <class Trait>
class SenseControllerCommand : public ControllerCommand<Trait>
{
public:
    SenseControllerCommand() : ControllerCommand<Trait>(Interface::SysMod::Command::TRANSFER_FROM_DEVICE) {}
    ~SenseControllerCommand() override {}
    void PostProcessCommand() override
    {
        Trait::ProcessBuffer(this->m_buffer.get(), Interface::SysMod::Command::TRANSFER_FROM_DEVICE);
    }
};

template <class Trait>
class SetControllerCommand : public ControllerCommand<Trait>
{
public:
    SetControllerCommand() : ControllerCommand<Trait>(Interface::SysMod::Command::TRANSFER_TO_DEVICE) {}
    ~SetControllerCommand() override {}
    void PreProcessCommand() override
    {
        Trait::ProcessBuffer(this->m_buffer.get(), Interface::SysMod::Command::TRANSFER_TO_DEVICE);
    }
};

// No data moves: the request carries no buffer and length 0; the CDB
// transfer length is the constructor's value.
template <class Trait>
class NoTransferControllerCommand : public ControllerCommand<Trait>
{
public:
    NoTransferControllerCommand(unsigned int parameter, unsigned int cdbTransferLength)
        : ControllerCommand<Trait>(Interface::SysMod::Command::TRANSFER_NONE, parameter, cdbTransferLength)
    {
    }
    ~NoTransferControllerCommand() override {}
    void PreProcessCommand() override
    {
        Trait::ProcessBuffer(this->m_buffer.get(), Interface::SysMod::Command::TRANSFER_TO_DEVICE);
    }
};

// Addresses one physical drive: low byte of the drive number in CDB byte 2,
// high byte in CDB byte 9. The flag only tells the forms apart.
template <class Trait, bool Extra>
class SensePhysicalDriveCommand : public SenseControllerCommand<Trait>
{
public:
    explicit SensePhysicalDriveCommand(unsigned short drive)
    {
        ControllerCommandDetail::AddressDrive(drive, this->m_parameter, this->m_byteParameter);
    }
    // The extra byte goes into CDB byte 3.
    SensePhysicalDriveCommand(unsigned short drive, unsigned char extra) : SensePhysicalDriveCommand(drive)
    {
        this->m_parameter |= static_cast<unsigned int>(extra) << 16;
    }
    ~SensePhysicalDriveCommand() override {}
};

template <class Trait, bool Extra>
class SetPhysicalDriveCommand : public SetControllerCommand<Trait>
{
public:
    explicit SetPhysicalDriveCommand(unsigned short drive)
    {
        ControllerCommandDetail::AddressDrive(drive, this->m_parameter, this->m_byteParameter);
    }
    ~SetPhysicalDriveCommand() override {}
};

// A command about one logical drive: the whole drive number is the device
// index (CDB bytes 1 and 9); the 32-bit parameter is always 0.
template <class Trait>
class LogicalDriveCommand : public BmicCommand
{
public:
    typedef typename Trait::BufferType BufferType;

    // The second value is kept with the command and never sent.
    LogicalDriveCommand(unsigned short const& logicalDrive, unsigned int auxValue, unsigned int cdbTransferLength,
                        Interface::SysMod::Command::EnTransferType transferType)
        : m_auxValue(auxValue), m_logicalDrive(logicalDrive), m_cdbTransferLength(cdbTransferLength),
          m_transferType(transferType)
    {
    }
    virtual ~LogicalDriveCommand() = 0;

    // Controllers up to these limits answer within the default size; above
    // them a reply-length trait is probed first.
    enum
    {
        SMALL_LOGICAL_LIMIT = ControllerCommandDetail::kSmallLogicalLimit,
        SMALL_PHYSICAL_LIMIT = ControllerCommandDetail::kSmallPhysicalLimit
    };

    bool sendCommand(BMICDevice& device) override
    {
        m_request.opcode = Trait::Opcode;
        m_request.parameter = 0;
        m_request.index = m_logicalDrive;
        return ControllerCommandDetail::SendWithBuffer<Trait>(*this, device, m_buffer, m_cdbTransferLength,
                                                              m_transferType,
                                                              ControllerCommandDetail::PROBE_LARGE_CONTROLLERS_SEND_AGAIN);
    }

    // The reply as far as the controller sent it (ControllerCommandDetail::
    // SentPart over the bytes received).
    Common::ReplyReader Sent() const
    {
        return ControllerCommandDetail::SentPart<Trait>(m_buffer, m_dataReceived);
    }

    unsigned int m_auxValue;
    unsigned short m_logicalDrive;
    unsigned int m_cdbTransferLength;
    Common::copy_ptr<BufferType> m_buffer;
    unsigned int m_transferType;

protected:
    std::uint32_t ReplyBytesRequired() const override
    {
        return ControllerCommandDetail::TraitReplyRequired<Trait>(m_buffer, m_dataReceived, m_cdbTransferLength);
    }
};

template <class Trait>
LogicalDriveCommand<Trait>::~LogicalDriveCommand()
{
}

template <class Trait>
class SenseLogicalDriveCommand : public LogicalDriveCommand<Trait>
{
public:
    SenseLogicalDriveCommand(unsigned short const& logicalDrive, unsigned int auxValue = 0,
                             unsigned int cdbTransferLength = 0)
        : LogicalDriveCommand<Trait>(logicalDrive, auxValue, cdbTransferLength,
                                     Interface::SysMod::Command::TRANSFER_FROM_DEVICE)
    {
    }
    ~SenseLogicalDriveCommand() override {}
    void PostProcessCommand() override
    {
        Trait::ProcessBuffer(this->m_buffer.get(), Interface::SysMod::Command::TRANSFER_FROM_DEVICE);
    }
};

template <class Trait>
class SetLogicalDriveCommand : public LogicalDriveCommand<Trait>
{
public:
    SetLogicalDriveCommand(unsigned short const& logicalDrive, unsigned int auxValue = 0,
                           unsigned int cdbTransferLength = 0)
        : LogicalDriveCommand<Trait>(logicalDrive, auxValue, cdbTransferLength,
                                     Interface::SysMod::Command::TRANSFER_TO_DEVICE)
    {
    }
    ~SetLogicalDriveCommand() override {}
    void PreProcessCommand() override
    {
        Trait::ProcessBuffer(this->m_buffer.get(), Interface::SysMod::Command::TRANSFER_TO_DEVICE);
    }
};

#endif
