// A physical drive of the schema whose controller, SCSI and ATA commands
// are all answered from the fuzz input (see fuzzdevices.h), so that the
// readers that take a Schema::PhysicalDrive run unchanged.
#ifndef VORN_TESTS_FUZZ_FUZZDRIVE_H
#define VORN_TESTS_FUZZ_FUZZDRIVE_H

#include "fuzzdevices.h"
#include "linuxplatform.h"
#include "physicaldrive.h"
#include "platform.h"

namespace Fuzz {

class PhysicalDrive : public Schema::PhysicalDrive {
public:
    PhysicalDrive(Input& in, unsigned int number, unsigned char lun)
        : Schema::PhysicalDrive("", number, DRIVE_TYPE_DATA, lun), m_in(in)
    {
    }
    // Once the input is used up the drive stops answering: a reader that
    // loops over a range the input named ends at its first failed command.
    bool sendBMICCommand(BmicCommand& command) const override
    {
        if (!m_in.empty())
            return answerBMIC(m_in, command);
        command.Request().osError = 5;
        return false;
    }
    bool sendSCSICommand(ScsiCommand& command) const override
    {
        if (!m_in.empty())
            return answerSCSI(m_in, command);
        command.Request()->osError = 5;
        return false;
    }
    bool sendATACommand(ATACommand& command) const override
    {
        if (!m_in.empty())
            return answerATA(m_in, command);
        command.Request()->osError = 5;
        return false;
    }

private:
    Input& m_in;
};

// The pauses between resends of a command pass at once while one is held:
// a device that keeps asking for a resend costs the fuzzer no wall time.
class NoPauses : public Core::SysMod::LinuxPlatform {
public:
    NoPauses() : m_before(Core::SysMod::SetPlatform(this)) {}
    ~NoPauses() override { Core::SysMod::SetPlatform(m_before); }
    void SleepMilliseconds(unsigned int) override {}

private:
    Core::SysMod::Platform* m_before;
};

}  // namespace Fuzz

#endif
