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
    if (buffer == nullptr || static_cast<unsigned long long>(offset) + 4 > bufferSize)
        return 0;
    const unsigned int length = static_cast<unsigned int>(buffer[offset]) |
                                (static_cast<unsigned int>(buffer[offset + 1]) << 8) |
                                (static_cast<unsigned int>(buffer[offset + 2]) << 16) |
                                (static_cast<unsigned int>(buffer[offset + 3]) << 24);
    return length > kLargestCdbTransfer ? 0 : length;
}

// Grows a command buffer to n bytes (zero-filled); a buffer never shrinks.
template <class T>
void Grow(Common::copy_ptr<T>& buffer, unsigned int n)
{
    if (buffer.byteSize() < n)
        buffer = Common::copy_ptr<T>::allocate(n);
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
        using namespace ControllerCommandDetail;
        Interface::SysMod::Command::BMICRequest& request = m_request;
        request.opcode = Trait::Opcode;
        request.parameter = m_parameter;
        request.index = static_cast<unsigned short>((request.index & 0x00FF) | (m_byteParameter << 8));
        request.transferType = static_cast<Interface::SysMod::Command::EnTransferType>(m_transferType);
        request.data = nullptr;
        request.dataLength = 0;
        if (m_transferType == Interface::SysMod::Command::TRANSFER_NONE)
            return Send(device);
        if (m_transferType != Interface::SysMod::Command::TRANSFER_FROM_DEVICE) {
            Attach();
            return Send(device);
        }
        const unsigned char opcode = Trait::Opcode;
        unsigned int n = device.readSizeFromCacheFor(opcode);
        if (n == 0) {
            n = Trait::DefaultTransferSize;
            device.WriteSizeToCacheFor(opcode, n);
            if (HasReplyLength<Trait>::value) {
                Attach();
                const bool probe = Send(device);
                if (probe) {
                    const unsigned int reported =
                        ReportedLength(m_buffer.bytes(), m_buffer.byteSize(), ReplyLength<Trait>::offset());
                    if (reported != 0)
                        n = reported;
                }
                device.WriteSizeToCacheFor(opcode, n);
                if (m_buffer.byteSize() >= n)
                    return probe;
            }
        }
        Grow(m_buffer, n);
        Attach();
        return Send(device);
    }

    Common::copy_ptr<BufferType> m_buffer;
    unsigned int m_cdbTransferLength;
    unsigned int m_transferType;
    unsigned int m_parameter;
    unsigned char m_byteParameter;

protected:
    void Attach()
    {
        m_request.data = m_buffer.bytes();
        m_request.dataLength = static_cast<unsigned int>(m_buffer.byteSize());
    }
    bool Send(BMICDevice& device)
    {
        m_request.sizeOverride = m_cdbTransferLength;
        return device.sendBMICCommand(*this);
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
        this->m_parameter = static_cast<unsigned int>(drive & 0xFF) << 24;
        this->m_byteParameter = static_cast<unsigned char>(drive >> 8);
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
        this->m_parameter = static_cast<unsigned int>(drive & 0xFF) << 24;
        this->m_byteParameter = static_cast<unsigned char>(drive >> 8);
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
    enum { SMALL_LOGICAL_LIMIT = 32, SMALL_PHYSICAL_LIMIT = 128 };

    bool sendCommand(BMICDevice& device) override
    {
        using namespace ControllerCommandDetail;
        Interface::SysMod::Command::BMICRequest& request = m_request;
        request.opcode = Trait::Opcode;
        request.parameter = 0;
        request.index = m_logicalDrive;
        request.transferType = static_cast<Interface::SysMod::Command::EnTransferType>(m_transferType);
        request.data = nullptr;
        request.dataLength = 0;
        if (m_transferType == Interface::SysMod::Command::TRANSFER_NONE)
            return Send(device);
        if (m_transferType != Interface::SysMod::Command::TRANSFER_FROM_DEVICE) {
            Attach();
            return Send(device);
        }
        const unsigned char opcode = Trait::Opcode;
        unsigned int n = device.readSizeFromCacheFor(opcode);
        if (n == 0) {
            n = Trait::DefaultTransferSize;
            device.WriteSizeToCacheFor(opcode, n);
            bool large = device.maxLogicalUnits() > SMALL_LOGICAL_LIMIT;
            if (!large)
                large = device.maxPhysicalUnits() > SMALL_PHYSICAL_LIMIT;
            if (large && HasReplyLength<Trait>::value) {
                Attach();
                if (Send(device)) {
                    const unsigned int reported =
                        ReportedLength(m_buffer.bytes(), m_buffer.byteSize(), ReplyLength<Trait>::offset());
                    if (reported != 0)
                        n = reported;
                }
                device.WriteSizeToCacheFor(opcode, n);
            }
        }
        Grow(m_buffer, n);
        Attach();
        return Send(device);
    }

    unsigned int m_auxValue;
    unsigned short m_logicalDrive;
    unsigned int m_cdbTransferLength;
    Common::copy_ptr<BufferType> m_buffer;
    unsigned int m_transferType;

protected:
    void Attach()
    {
        m_request.data = m_buffer.bytes();
        m_request.dataLength = static_cast<unsigned int>(m_buffer.byteSize());
    }
    bool Send(BMICDevice& device)
    {
        m_request.sizeOverride = m_cdbTransferLength;
        return device.sendBMICCommand(*this);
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
