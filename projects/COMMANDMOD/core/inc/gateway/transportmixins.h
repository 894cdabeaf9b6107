// The transport mix-ins: the device interfaces of the command layer
// implemented over one device handle. Each send hands the command's request
// record (with its pass-through and no-cache flags where it has them) to
// the command gateway and turns the answer into true or false. Device
// classes inherit the mix-ins of the transports their device is reached by.
#ifndef VORN_COMMANDMOD_TRANSPORTMIXINS_H
#define VORN_COMMANDMOD_TRANSPORTMIXINS_H

#include "atacommand.h"
#include "bmiccommand.h"
#include "csmicommand.h"
#include "map.h"
#include "nvmecommand.h"
#include "scsicommand.h"

#include <string>

class ConcreteSCSIDevice : public SCSIDevice
{
public:
    explicit ConcreteSCSIDevice(std::string const& handle);
    ~ConcreteSCSIDevice() override;

    bool sendSCSICommand(ScsiCommand& command) const override;
    unsigned int bufferSizeLimit() const override;
    bool rescanScsiBus() const override;
    bool CanSendSMPCommand() const override;
    bool sendSMPCommand(SMPCommand& command) const override;
    // Straight to the operating-system layer, never through the gateway.
    bool sendControllerResetCommand(unsigned char kind) const override;

    std::string handle() const { return m_handle; }

protected:
    // A tape drive's commands are read by the gate's rows for a tape too
    // (its reads move the medium).
    virtual bool isTapeDrive() const { return false; }

private:
    std::string m_handle;
};

class ConcreteLogicalIODevice : public LogicalIODevice
{
public:
    explicit ConcreteLogicalIODevice(std::string const& handle);
    ~ConcreteLogicalIODevice() override;
    bool sendLogicalIOCommand(LogicalIOCommand& command) const override;
    std::string handle() const { return m_handle; }

private:
    std::string m_handle;
};

class ConcreteNVMEDevice : public NVMEDevice
{
public:
    explicit ConcreteNVMEDevice(std::string const& handle);
    ~ConcreteNVMEDevice() override;
    bool sendNVMECommand(NVMECommand& command) const override;
    std::uint64_t resetsMet() const override;
    std::string Handle() const { return m_handle; }
    // The controller's node its commands go to (/dev/nvmeN).
    std::string Node() const;

private:
    std::string m_handle;
};

class ConcreteCSMIDevice : public CSMIDevice
{
public:
    explicit ConcreteCSMIDevice(std::string const& handle);
    ~ConcreteCSMIDevice() override;
    bool sendCSMICommand(Interface::SysMod::Command::CSMIRequest& request) const override;
    std::string CSMIHandle() const { return m_handle; }

private:
    std::string m_handle;
};

class ConcreteBMICDevice : public BMICDevice
{
public:
    ConcreteBMICDevice(std::string const& handle, unsigned short const& maxLogicalUnits,
                       unsigned short const& maxPhysicalUnits);
    ~ConcreteBMICDevice() override;

    unsigned short maxLogicalUnits() const override { return m_maxLogicalUnits; }
    unsigned short maxPhysicalUnits() const override { return m_maxPhysicalUnits; }
    bool sendBMICCommand(BmicCommand& command) const override;
    // The transfer size remembered for the opcode; a first lookup leaves an
    // entry of 0 (no size known yet).
    unsigned int readSizeFromCacheFor(unsigned char const& opcode) override;
    void WriteSizeToCacheFor(unsigned char const& opcode, unsigned int const& size) override;

    std::string handle() const { return m_handle; }
    // Opcodes and sizes in the order held (ascending opcode).
    Common::map<unsigned char, unsigned int> const& SizeCache() const { return m_sizeCache; }

private:
    std::string m_handle;
    unsigned short m_maxLogicalUnits;
    unsigned short m_maxPhysicalUnits;
    Common::map<unsigned char, unsigned int> m_sizeCache;
};

class ConcreteATADevice : public ATADevice
{
public:
    explicit ConcreteATADevice(std::string const& handle);
    ~ConcreteATADevice() override;
    bool sendATACommand(ATACommand& command) const override;
    std::string Handle() const { return m_handle; }

private:
    std::string m_handle;
};

#endif
