// CSMI commands: pausing and resuming a host bus adapter's background
// activity for one device.
#ifndef VORN_COMMANDMOD_CSMICOMMAND_H
#define VORN_COMMANDMOD_CSMICOMMAND_H

#include "commandstatus.h"
#include "sysmodrequests.h"

class CSMIDevice
{
public:
    // True when the request was carried and accepted.
    virtual bool sendCSMICommand(Interface::SysMod::Command::CSMIRequest& request) const = 0;
    virtual ~CSMIDevice() {}
};

class CSMICommand : public CommandStatus
{
public:
    ~CSMICommand() override;

    int i32LowLevelStatus() const override { return 0; }
    unsigned short wCommandStatus() const override { return 0; }
    unsigned short wProtocolStatus() const override { return 0; }
    bool hasStatusDescription() const override { return false; }
    char const* statusDescription() const override { return ""; }

    virtual bool sendCommand(CSMIDevice& device, Interface::SysMod::Command::CSMIRequest& request) = 0;

    // Sends a zero-filled request of its own.
    bool operator()(CSMIDevice& device);
};

class CSMIPauseResumeActivity : public CSMICommand
{
public:
    explicit CSMIPauseResumeActivity(bool pause);
    bool sendCommand(CSMIDevice& device, Interface::SysMod::Command::CSMIRequest& request) override;

private:
    bool m_pause;
};

#endif
