// The status of a command's last run, whatever the command's kind.
#ifndef VORN_COMMANDMOD_COMMANDSTATUS_H
#define VORN_COMMANDMOD_COMMANDSTATUS_H

class CommandStatus
{
public:
    // Non-zero when the last run failed below the device.
    virtual int i32LowLevelStatus() const = 0;
    virtual unsigned short wCommandStatus() const = 0;
    // The status of the protocol under the command.
    virtual unsigned short wProtocolStatus() const = 0;
    virtual bool hasStatusDescription() const = 0;
    // An attribute value name ("ATTR_VALUE_STATUS_...").
    virtual char const* statusDescription() const = 0;
    virtual ~CommandStatus() {}
};

#endif
