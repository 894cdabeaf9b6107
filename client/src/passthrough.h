// The raw-command options of `vorn run`: --cdb, --bmic, --smp or --ata with
// their data, response and time-out options. The request built from them
// owns every buffer its records point to, for the life of the run, and is
// handed to the pass-through operation as a pointer argument.
#ifndef VORN_CLIENT_PASSTHROUGH_H
#define VORN_CLIENT_PASSTHROUGH_H

#include <memory>
#include <string>
#include <vector>

#include "readonlycommands.h"

#include "deviceoperation.h"
#include "operationreturn.h"
#include "sysmodrequests.h"

namespace CLI {
class App;
}

class BmicCommand;

namespace Client {

struct PassThroughOptions {
    std::string cdb;
    std::string bmic;
    std::string smp;
    std::string ata;
    std::string dataIn;
    std::string dataOut;
    std::string response;
    std::string timeout;
};

// Adds the options to the run command.
void AddPassThroughOptions(CLI::App& run, PassThroughOptions& options);

class PassThroughRequest {
public:
    // Checks and builds the request; a bad option throws a CommandError
    // with the usage exit status (before anything is discovered). With no
    // raw-command option given, the request is inactive.
    explicit PassThroughRequest(const PassThroughOptions& options);
    ~PassThroughRequest();

    bool active() const { return m_kind != NONE; }
    // Whether the command, sent to a device of that kind, is on the
    // read-only lists (readonlycommands.h): it then runs without consent.
    // False when inactive.
    bool readOnly(ReadOnlyCommands::DeviceKind kind) const;
    // Whether it is read-only on some kind of device (before the devices
    // are discovered, the command may still run without consent), or on
    // every kind (it then needs neither consent nor the change lock, whatever
    // it is sent to).
    bool readOnlyOnSomeDevice() const;
    bool readOnlyOnEveryDevice() const;
    // Sets the operation's pointer argument for the named operation.
    void apply(Core::DeviceOperation& operation, const std::string& operationName);
    // The data and sense received, as text for the terminal.
    std::string report() const;

private:
    // What the request's route wrote back into its record: the operating-
    // system error and the sense length (0 for a kind without them).
    struct WrittenBack {
        std::uint32_t osError;
        std::uint32_t senseLength;
    };
    WrittenBack writtenBack() const;

public:

    // Limits of what the command line accepts.
    static const unsigned int MIN_CDB = 6;
    static const unsigned int MAX_CDB = 16;
    static const unsigned int MAX_DATA = 16u * 1024u * 1024u;
    static const unsigned int MAX_SMP_FRAME = 1016;
    static const unsigned int ATA_UNIT = 512;
    static const unsigned int MAX_TIMEOUT = 3600;
    static const unsigned int DEFAULT_TIMEOUT = 60;

private:
    enum Kind { NONE, SCSI, BMIC, SMP, ATA };

    Kind m_kind;
    bool m_dataIn;
    std::vector<unsigned char> m_cdb;
    std::vector<unsigned char> m_data;
    std::vector<unsigned char> m_sense;
    std::vector<unsigned char> m_smpRequest;
    std::vector<unsigned char> m_smpResponse;
    Interface::SysMod::Command::SCSIRequest m_scsi;
    Interface::SysMod::Command::BMICRequest m_bmicRequest;
    Interface::SysMod::Command::SMPRequest m_smpRecord;
    Interface::SysMod::Command::ATARequest m_ata;
    std::unique_ptr<BmicCommand> m_bmicCommand;
    bool m_usedCommand;
};

// Bytes from hexadecimal text (blanks, ':' and '-' between pairs allowed).
// Throws a CommandError naming the option on bad text.
std::vector<unsigned char> ParseHexBytes(const std::string& text, const std::string& option);

}  // namespace Client

#endif
