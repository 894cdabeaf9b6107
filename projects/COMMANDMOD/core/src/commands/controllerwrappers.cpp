/*
 * Fills in the command-specific fields of controller commands at the moment they are sent. Each
 * sendCommand here writes its parameter, index, byte parameter or transfer direction into the
 * object and then hands over to the ControllerCommand step for its trait, so the fields must be
 * set before that call. The assignments give the same values however often they run, which keeps a
 * resend identical to the first send. Values that vary per command, such as a drive number or
 * selector, are stored by the constructors and packed into the parameter later.
 */
#include "controllerwrappers.h"

#include <cstring>

SenseManagedSEDForeignKeyIdentifier::~SenseManagedSEDForeignKeyIdentifier() {}

bool SenseManagedSEDForeignKeyIdentifier::sendCommand(BMICDevice& device)
{
    // The parameter is what tells this command from its extended form, which sends 7; both address
    // the drive through the request index.
    m_parameter = 3;
    m_request.index = m_drive;
    return ControllerCommand<SenseManagedSEDForeignKeyIdentifierTrait>::sendCommand(device);
}

SenseManagedSEDForeignKeyIdentifierExtended::~SenseManagedSEDForeignKeyIdentifierExtended() {}

bool SenseManagedSEDForeignKeyIdentifierExtended::sendCommand(BMICDevice& device)
{
    m_parameter = 7;
    m_request.index = m_drive;
    return ControllerCommand<SenseManagedSEDForeignKeyIdentifierExtendedTrait>::sendCommand(device);
}

SetOFAInitiate::~SetOFAInitiate() {}

bool SetOFAInitiate::sendCommand(BMICDevice& device)
{
    m_parameter = 2;
    // The direction has to be in place before the base step runs. The abort command below leaves
    // it as inherited, while the soft reset sets it the same way.
    m_transferType = Interface::SysMod::Command::TRANSFER_BIDIRECTIONAL;
    return ControllerCommand<SetOFAInitiateTrait>::sendCommand(device);
}

SetOFAAbort::~SetOFAAbort() {}

bool SetOFAAbort::sendCommand(BMICDevice& device)
{
    m_parameter = 4;
    return ControllerCommand<SetOFAAbortTrait>::sendCommand(device);
}

SetOFASoftReset::~SetOFASoftReset() {}

bool SetOFASoftReset::sendCommand(BMICDevice& device)
{
    m_parameter = 5;
    m_transferType = Interface::SysMod::Command::TRANSFER_BIDIRECTIONAL;
    return ControllerCommand<SetOFASoftResetTrait>::sendCommand(device);
}

// Takes a copy of one chunk, so the caller's memory is not needed once the constructor returns. A
// null chunk skips the copy but still fixes the buffer size.
CollectBufferComponent::CollectBufferComponent(unsigned int parameter, const unsigned char* chunk,
                                               unsigned int length)
{
    m_parameter = parameter;
    // The cap comes first so that the allocation and the copy below use the same length. A chunk
    // longer than the payload is cut to the payload size.
    if (length > sizeof(_COLLECT_BUFFER_PAYLOAD))
        length = sizeof(_COLLECT_BUFFER_PAYLOAD);
    // A short chunk, typically the last one, gets a buffer of its exact length; a length of 0
    // gives an empty buffer.
    if (length != sizeof(_COLLECT_BUFFER_PAYLOAD))
        m_buffer = Common::copy_ptr<_COLLECT_BUFFER_PAYLOAD>::allocate(length);
    if (chunk != nullptr && length != 0)
        std::memcpy(m_buffer.bytes(), chunk, length);
}

CollectBufferComponent::~CollectBufferComponent() {}

bool CollectBufferComponent::sendCommand(BMICDevice& device)
{
    m_byteParameter = 1;
    return ControllerCommand<CollectBufferTrait>::sendCommand(device);
}

FreeCollectBufferComponent::FreeCollectBufferComponent() : NoTransferControllerCommand<FreeCollectedBufferTrait>(0, 0) {}

FreeCollectBufferComponent::~FreeCollectBufferComponent() {}

bool FreeCollectBufferComponent::sendCommand(BMICDevice& device)
{
    m_byteParameter = 1;
    return ControllerCommand<FreeCollectedBufferTrait>::sendCommand(device);
}

SenseI2CInfo::~SenseI2CInfo() {}

bool SenseI2CInfo::sendCommand(BMICDevice& device)
{
    m_parameter = 0x00010000u;
    return ControllerCommand<SenseI2CInfoTrait>::sendCommand(device);
}

SenseMCTPInfo::~SenseMCTPInfo() {}

bool SenseMCTPInfo::sendCommand(BMICDevice& device)
{
    m_parameter = 0x00020000u;
    return ControllerCommand<SenseMCTPInfoTrait>::sendCommand(device);
}

SenseOOBMessageInterface::~SenseOOBMessageInterface() {}

bool SenseOOBMessageInterface::sendCommand(BMICDevice& device)
{
    m_parameter = 0x00060000u;
    return ControllerCommand<SenseOOBMessageInterfaceTrait>::sendCommand(device);
}

GetExtendedDriveData::GetExtendedDriveData(unsigned short drive)
    : SensePhysicalDriveCommand<ExtendedDriveDataTrait, false>(drive), m_cdbByte5(1)
{
}

GetExtendedDriveData::~GetExtendedDriveData() {}

bool GetExtendedDriveData::sendCommand(BMICDevice& device)
{
    // Replaces the low byte and keeps the upper three: 0x00001200 with the default byte 1 becomes
    // 0x00001201. Clearing the byte first keeps an earlier value from mixing in.
    m_parameter = (m_parameter & 0xFFFFFF00u) | m_cdbByte5;
    return ControllerCommand<ExtendedDriveDataTrait>::sendCommand(device);
}

SenseMNPStatistics::SenseMNPStatistics(unsigned short drive)
    : SensePhysicalDriveCommand<SenseMNPStatisticsTrait, false>(drive), m_cdbByte3(0), m_cdbByte4(2)
{
}

SenseMNPStatistics::~SenseMNPStatistics() {}

bool SenseMNPStatistics::sendCommand(BMICDevice& device)
{
    // Bits 16 to 23 take m_cdbByte3 and bits 8 to 15 take m_cdbByte4, while the top and lowest
    // bytes stay as they were. With the defaults 0 and 2 and a parameter of 0, the result is
    // 0x00000200.
    m_parameter = (m_parameter & 0xFF000000u) | (static_cast<unsigned int>(m_cdbByte3) << 16) |
                  (static_cast<unsigned int>(m_cdbByte4) << 8);
    return ControllerCommand<SenseMNPStatisticsTrait>::sendCommand(device);
}

SenseControllerCacheConfigStatusBase::SenseControllerCacheConfigStatusBase(unsigned short logicalDrive,
                                                                           unsigned int selector)
    : m_logicalDrive(logicalDrive), m_selector(selector)
{
}

SenseControllerCacheConfigStatusBase::~SenseControllerCacheConfigStatusBase() {}

bool SenseControllerCacheConfigStatusBase::sendCommand(BMICDevice& device)
{
    // Sets the low byte of the index to 1 and preserves the high byte, so 0x0300 becomes 0x0301.
    m_request.index = static_cast<unsigned short>((m_request.index & 0xFF00) | 1);
    // The selector fills the upper half and the logical drive the lower: selector 2 and drive 5
    // give 0x00020005. The drive is 16 bits wide, so the addition cannot carry into the selector.
    m_parameter = (m_selector << 16) + m_logicalDrive;
    return ControllerCommand<SenseSSDCacheLUNTrait>::sendCommand(device);
}

SenseControllerCacheConfigSettings::~SenseControllerCacheConfigSettings() {}
SenseControllerCacheConfigStatistics::~SenseControllerCacheConfigStatistics() {}
SenseControllerCacheRamInfo::~SenseControllerCacheRamInfo() {}

SetSSDCacheConfigBase::SetSSDCacheConfigBase(unsigned short logicalDrive, unsigned int operation)
    : m_operation(operation), m_logicalDrive(logicalDrive)
{
}

SetSSDCacheConfigBase::~SetSSDCacheConfigBase() {}

bool SetSSDCacheConfigBase::sendCommand(BMICDevice& device)
{
    m_request.index = static_cast<unsigned short>((m_request.index & 0xFF00) | 1);
    // Same packing as the status command, with the operation in place of the selector.
    m_parameter = (m_operation << 16) + m_logicalDrive;
    return ControllerCommand<SetSSDCacheLUNTrait>::sendCommand(device);
}

SetSSDCacheDestroy::~SetSSDCacheDestroy() {}
GetSenseFeaturePages::~GetSenseFeaturePages() {}
GetPowerMode::~GetPowerMode() {}
GetDefaultPowerMode::~GetDefaultPowerMode() {}
GetTotalBoardPower::~GetTotalBoardPower() {}
