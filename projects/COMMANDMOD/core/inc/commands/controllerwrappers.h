// Named controller commands: one opcode with many sub-commands, or a fixed
// selector in the parameters. Each sets its fields in its constructor or
// right before the template's send step, on every send, so a resent
// command carries the same values again.
#ifndef VORN_COMMANDMOD_CONTROLLERWRAPPERS_H
#define VORN_COMMANDMOD_CONTROLLERWRAPPERS_H

#include "controllercommand.h"
#include "controllertraits.h"

// The sub-command N in CDB byte 5 (bytes 2 to 4 are 0).
template <class Command, class Trait, unsigned int N>
class SenseEncryptionClass : public SenseControllerCommand<Trait>
{
public:
    // The body is inline because this is a template: each instantiation has to be able to generate
    // its own destructor.
    ~SenseEncryptionClass() override {}
    bool sendCommand(BMICDevice& device) override
    {
        // The qualifier this-> is required, since the base class depends on Trait and the bare
        // name would not be looked up there. N should stay within 0 to 255, because a larger value
        // no longer fits the one CDB byte meant for it.
        this->m_parameter = N;
        // The qualified name turns off virtual dispatch; an unqualified call would enter this
        // override again without end. The result is passed on unchanged.
        return ControllerCommand<Trait>::sendCommand(device);
    }
};

// Works like SenseEncryptionClass, for the traits of opcode 0xE8. N and Trait must be chosen as a
// pair: below, 3 goes with the 64-byte foreign-key layout and 7 with the 640-byte one. The
// compiler does not check the pairing.
template <class Command, class Trait, unsigned int N>
class SenseManagedSEDClass : public SenseControllerCommand<Trait>
{
public:
    ~SenseManagedSEDClass() override {}
    bool sendCommand(BMICDevice& device) override
    {
        this->m_parameter = N;
        return ControllerCommand<Trait>::sendCommand(device);
    }
};

// The same scheme for opcode 0xD4, whose traits all use 16-byte buffers. A wrong pairing of N and
// Trait therefore does not show up as a size difference.
template <class Command, class Trait, unsigned int N>
class SenseOFAClass : public SenseControllerCommand<Trait>
{
public:
    ~SenseOFAClass() override {}
    bool sendCommand(BMICDevice& device) override
    {
        this->m_parameter = N;
        return ControllerCommand<Trait>::sendCommand(device);
    }
};

// The base is fixed, so each instantiation sends opcode 0x83 with the 98-byte buffer, and N is
// what varies in the request.
template <class Command, class Trait, unsigned int N>
class SenseBPDiscoveryProtocolClass : public SenseControllerCommand<SenseBPDiscoveryProtocolGetCurrentTrait>
{
public:
    ~SenseBPDiscoveryProtocolClass() override {}
    bool sendCommand(BMICDevice& device) override
    {
        this->m_parameter = N;
        return ControllerCommand<SenseBPDiscoveryProtocolGetCurrentTrait>::sendCommand(device);
    }
};

// The foreign-key reads carry only the drive number's low byte (CDB byte 1);
// CDB byte 9 is the byte parameter, 0.
class SenseManagedSEDForeignKeyIdentifier
    : public SenseManagedSEDClass<SenseControllerCommand<SenseManagedSEDForeignKeyIdentifierTrait>,
                                  SenseManagedSEDForeignKeyIdentifierTrait, 3>
{
public:
    // The constructor only stores the drive; the sub-command 3 is set by the template's
    // sendCommand at each send.
    explicit SenseManagedSEDForeignKeyIdentifier(unsigned short drive) : m_drive(drive) {}
    ~SenseManagedSEDForeignKeyIdentifier() override;
    bool sendCommand(BMICDevice& device) override;
    // The full 16-bit number is kept, but one byte of it is sent: drive 0x0102 goes out as 0x02,
    // the same as drive 2.
    unsigned short m_drive;
};

class SenseManagedSEDForeignKeyIdentifierExtended
    : public SenseManagedSEDClass<SenseControllerCommand<SenseManagedSEDForeignKeyIdentifierExtendedTrait>,
                                  SenseManagedSEDForeignKeyIdentifierExtendedTrait, 7>
{
public:
    explicit SenseManagedSEDForeignKeyIdentifierExtended(unsigned short drive) : m_drive(drive) {}
    ~SenseManagedSEDForeignKeyIdentifierExtended() override;
    bool sendCommand(BMICDevice& device) override;
    unsigned short m_drive;
};

// Online firmware activation. Initiate and soft reset go out in both
// directions and bring the controller's answer back in their buffer.
class SetOFAInitiate : public SetControllerCommand<SetOFAInitiateTrait>
{
public:
    ~SetOFAInitiate() override;
    // The answer arrives in the buffer that held the request, so the request bytes cannot be
    // relied on after a send.
    bool sendCommand(BMICDevice& device) override;
};

class SetOFAAbort : public SetControllerCommand<SetOFAAbortTrait>
{
public:
    ~SetOFAAbort() override;
    bool sendCommand(BMICDevice& device) override;
};

// The buffer layout is _OFA_RESPONSE_DATA, the one SenseOFAValidateTrait also uses, so both
// answers are read through the same fields.
class SetOFASoftReset : public SetControllerCommand<SetOFASoftResetTrait>
{
public:
    ~SetOFASoftReset() override;
    bool sendCommand(BMICDevice& device) override;
};

// One chunk of a collect buffer: the caller's parameter and a buffer of the
// chunk's own length (at most 16384 bytes).
class CollectBufferComponent : public SetControllerCommand<CollectBufferTrait>
{
public:
    // The length must not exceed 16384, the size of the trait's buffer, so longer data takes
    // several commands: 40000 bytes go as 16384, 16384 and 7232.
    CollectBufferComponent(unsigned int parameter, const unsigned char* chunk, unsigned int length);
    ~CollectBufferComponent() override;
    bool sendCommand(BMICDevice& device) override;
};

// Built on the no-transfer template, so the 512 bytes of its trait's DefaultTransferSize are not a
// payload to fill in.
class FreeCollectBufferComponent : public NoTransferControllerCommand<FreeCollectedBufferTrait>
{
public:
    FreeCollectBufferComponent();
    ~FreeCollectBufferComponent() override;
    bool sendCommand(BMICDevice& device) override;
};

// This class and the two after it share opcode 0x80 and a 256-byte buffer size, so the traits
// alone do not tell the requests apart.
class SenseI2CInfo : public SenseControllerCommand<SenseI2CInfoTrait>
{
public:
    ~SenseI2CInfo() override;
    bool sendCommand(BMICDevice& device) override;
};

class SenseMCTPInfo : public SenseControllerCommand<SenseMCTPInfoTrait>
{
public:
    ~SenseMCTPInfo() override;
    bool sendCommand(BMICDevice& device) override;
};

class SenseOOBMessageInterface : public SenseControllerCommand<SenseOOBMessageInterfaceTrait>
{
public:
    ~SenseOOBMessageInterface() override;
    bool sendCommand(BMICDevice& device) override;
};

class GetExtendedDriveData : public SensePhysicalDriveCommand<ExtendedDriveDataTrait, false>
{
public:
    explicit GetExtendedDriveData(unsigned short drive);
    ~GetExtendedDriveData() override;
    bool sendCommand(BMICDevice& device) override;
    unsigned char m_cdbByte5;
};

class SenseMNPStatistics : public SensePhysicalDriveCommand<SenseMNPStatisticsTrait, false>
{
public:
    explicit SenseMNPStatistics(unsigned short drive);
    ~SenseMNPStatistics() override;
    bool sendCommand(BMICDevice& device) override;
    unsigned char m_cdbByte3;
    unsigned char m_cdbByte4;
};

// Cache-configuration reads: 1 in CDB byte 1, the selector in CDB bytes 2-3
// and the logical drive in CDB bytes 4-5.
class SenseControllerCacheConfigStatusBase : public SenseControllerCommand<SenseSSDCacheLUNTrait>
{
public:
    // Keep the selector within 16 bits: the member is wider than the two CDB bytes that carry it.
    // For drive 5 and selector 1, bytes 2-3 hold 1 and bytes 4-5 hold 5.
    SenseControllerCacheConfigStatusBase(unsigned short logicalDrive, unsigned int selector);
    ~SenseControllerCacheConfigStatusBase() override;
    bool sendCommand(BMICDevice& device) override;
    unsigned short m_logicalDrive;
    unsigned int m_selector;
};

class SenseControllerCacheConfigSettings : public SenseControllerCacheConfigStatusBase
{
public:
    explicit SenseControllerCacheConfigSettings(unsigned short logicalDrive)
        : SenseControllerCacheConfigStatusBase(logicalDrive, 0)
    {
    }
    ~SenseControllerCacheConfigSettings() override;
};

class SenseControllerCacheConfigStatistics : public SenseControllerCacheConfigStatusBase
{
public:
    explicit SenseControllerCacheConfigStatistics(unsigned short logicalDrive)
        : SenseControllerCacheConfigStatusBase(logicalDrive, 1)
    {
    }
    ~SenseControllerCacheConfigStatistics() override;
};

// This read takes no drive from the caller and passes 0 in its place. Like the other two selectors
// it fills the _LU_CACHE_SENSE buffer, so a reader must know which class sent the command.
class SenseControllerCacheRamInfo : public SenseControllerCacheConfigStatusBase
{
public:
    SenseControllerCacheRamInfo() : SenseControllerCacheConfigStatusBase(0, 3) {}
    ~SenseControllerCacheRamInfo() override;
};

class SetSSDCacheConfigBase : public SetControllerCommand<SetSSDCacheLUNTrait>
{
public:
    SetSSDCacheConfigBase(unsigned short logicalDrive, unsigned int operation);
    ~SetSSDCacheConfigBase() override;
    bool sendCommand(BMICDevice& device) override;
    // Declared before the drive, so it is initialised first, although the constructor takes the
    // drive first.
    unsigned int m_operation;
    unsigned short m_logicalDrive;
};

class SetSSDCacheDestroy : public SetSSDCacheConfigBase
{
public:
    // The operation comes from the caller; the class fixes no value of its own. Both arguments are
    // integers, so swapping them still compiles.
    SetSSDCacheDestroy(unsigned short logicalDrive, unsigned int operation)
        : SetSSDCacheConfigBase(logicalDrive, operation)
    {
    }
    ~SetSSDCacheDestroy() override;
};

class GetSenseFeaturePages : public SenseControllerCommand<SenseFeaturePagesTrait>
{
public:
    // Set once here with no sendCommand override, so resends repeat it as long as nobody changes
    // m_parameter. The value puts 0xFF in CDB bytes 2 and 3 and 0 in bytes 4 and 5.
    GetSenseFeaturePages() { m_parameter = 0xFFFF0000u; }
    ~GetSenseFeaturePages() override;
};

class GetPowerMode : public SenseControllerCommand<GetPowerModeTrait>
{
public:
    // The value 1 must stay with the 17-byte layout: GetDefaultPowerMode uses the same opcode 0xEE
    // with 3 and a 1-byte buffer.
    GetPowerMode() { m_parameter = 1; }
    ~GetPowerMode() override;
};

class GetDefaultPowerMode : public SenseControllerCommand<GetDefaultPowerModeTrait>
{
public:
    GetDefaultPowerMode() { m_parameter = 3; }
    ~GetDefaultPowerMode() override;
};

class GetTotalBoardPower : public SenseControllerCommand<GetTotalBoardPowerTrait>
{
public:
    GetTotalBoardPower() { m_parameter = 0; }
    ~GetTotalBoardPower() override;
};

#endif
