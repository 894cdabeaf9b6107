/*
 * Checks the raw-command options, builds one request record from them and turns what comes back
 * into text for the terminal. The constructor does the checking and leaves the record pointing
 * into vectors of the same object. apply() then hands the operation a pointer, and report() reads
 * the record and the buffers once the operation has run, so the order is constructor, apply(),
 * run, report(), on one object that stays alive throughout. m_kind, set as the last step of each
 * branch that succeeds, tells the later methods which record counts. The read-only questions need
 * only the command bytes and the data direction, so they can be asked before the run.
 */
#include "passthrough.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "sensedata.h"
#include "bmiccommand.h"
#include "commanderror.h"
#include "passthroughargument.h"
#include "readonlycommands.h"
#include "render.h"
#include "wholefile.h"
#include "vornmodnames.h"

namespace Client {

namespace {

namespace Dev = Interface::StorageMod::Device;
using Interface::SysMod::Command::TRANSFER_FROM_DEVICE;
using Interface::SysMod::Command::TRANSFER_NONE;
using Interface::SysMod::Command::TRANSFER_TO_DEVICE;

// Size of the sense buffer that goes with a SCSI, controller or ATA record. report() compares the
// length written back with this size to tell a real length from an untouched record.
const unsigned int SENSE_SIZE = 252;

// Does not return, so the checks that call it need no else branch: the code after a check can rely
// on it.
[[noreturn]] void usage(const std::string& message)
{
    throw CommandError(message, EXIT_STATUS_USAGE);
}

// A whole decimal number within [low, high].
unsigned long number(const std::string& text, const std::string& option, unsigned long low, unsigned long high)
{
    // The digit check comes before the conversion because std::stoul accepts a sign or leading
    // blanks and throws on text without digits. Ten digits are at most 9999999999, which a 64-bit
    // unsigned long holds; leading zeros count towards the ten.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        usage(option + " takes a decimal number from " + std::to_string(low) + " to " + std::to_string(high));
    const unsigned long value = std::stoul(text);
    if (value < low || value > high)
        usage(option + " takes a decimal number from " + std::to_string(low) + " to " + std::to_string(high));
    return value;
}

// A number in decimal or with a 0x prefix, within [0, high].
unsigned long field(const std::string& text, const std::string& option, unsigned long high)
{
    // Needs at least one character after the prefix: "0x" alone is taken as decimal text and
    // refused below for its 'x'.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    const char* allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
    // Ten hexadecimal digits are at most 0xFFFFFFFFFF, so the 64-bit conversion cannot overflow,
    // and a value above 32 bits reaches the range check whole instead of being cut to fit.
    if (digits.empty() || digits.size() > 10 || digits.find_first_not_of(allowed) != std::string::npos)
        usage(option + ": '" + Render::echo(text) + "' is not a number");
    const unsigned long long value = std::stoull(digits, nullptr, hex ? 16 : 10);
    if (value > high)
        usage(option + ": " + Render::echo(text) + " is too large");
    return static_cast<unsigned long>(value);
}

// Keeps empty parts and returns at least one part: "" gives one empty part, and "1,,2" gives "1",
// "" and "2". field() then refuses an empty part, so a missing number is an error and not a silent
// 0.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

// The whole of a regular file, 1 byte to `limit` bytes.
std::vector<unsigned char> readDataFile(const std::string& path, unsigned int limit)
{
    std::vector<unsigned char> bytes;
    // The callback sizes the vector for the file and returns where its bytes go. The lambda holds
    // the vector by reference, so the vector is declared before the read.
    const Common::WholeFile read = Common::readWholeFile(path, 1, limit, [&bytes](std::size_t size) {
        bytes.resize(size);
        return bytes.data();
    });
    if (!read.ok())
        throw CommandError("--data-out '" + Render::echo(path) + "' " + Render::printable(read.why(1, limit)),
                           unreadableInputStatus(read));
    return bytes;
}

// Writes 16 bytes to a line, each line led by two blanks, and stops at the end of the vector even
// when count is larger. 18 bytes give one line of 16 and one of 2; a count of 0 gives only the
// final newline.
std::string hexLines(const std::vector<unsigned char>& bytes, std::size_t count)
{
    std::string text;
    char cell[4];
    for (std::size_t i = 0; i < count && i < bytes.size(); ++i) {
        std::snprintf(cell, sizeof cell, "%02x", bytes[i]);
        // The first cell of a line ends the line before it, except at i = 0, where there is none
        // to end.
        text += (i % 16 == 0) ? (i ? "\n  " : "  ") : " ";
        text += cell;
    }
    return text + "\n";
}

// The client's own controller command for the read form: the record the
// command line built, sent as a command object.
class ClientBmicCommand : public BmicCommand {
public:
    // Copies the whole record, pointers included: the command shares the data and sense buffers
    // with the request, but lengths and errors written into its record stay in the copy. That is
    // why writtenBack() asks the command when it was used.
    explicit ClientBmicCommand(const Interface::SysMod::Command::BMICRequest& request)
    {
        Request() = request;
        SetTimeout(request.timeout);
        PassThrough(true);
        NoCache(true);
    }
};

}  // namespace

// Drops the separators, then one leading 0x, and reads what is left in pairs. Separators go
// wherever they stand, so "1 2:00" gives the bytes 12 and 00. A second prefix is refused: "0x12
// 0x00" leaves "120x00", whose 'x' is no digit.
std::vector<unsigned char> ParseHexBytes(const std::string& text, const std::string& option)
{
    std::string digits;
    for (char c : text)
        if (c != ' ' && c != ':' && c != '-')
            digits += c;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits = digits.substr(2);
    // After this check the loop finds two hexadecimal digits at each step, so std::stoul cannot
    // throw and the cast to a byte loses nothing.
    if (digits.empty() || digits.size() % 2 != 0 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        usage(option + " takes whole bytes in hexadecimal");
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Each option is bound to a string, so the conversions, ranges and messages are left to
// PassThroughRequest. The library writes into these strings when it parses, so o must live until
// then. An empty string stands for an option not given.
void AddPassThroughOptions(CLI::App& run, PassThroughOptions& o)
{
    run.add_option("--cdb", o.cdb, "A SCSI command of 6 to 16 bytes in hexadecimal, for the SCSI pass-through");
    run.add_option("--bmic", o.bmic, "A controller command: OPCODE[,PARAMETER[,INDEX]]");
    run.add_option("--smp", o.smp, "An SMP request in hexadecimal: frame type, function, then the request bytes after the "
                   "frame's four-byte header (vorn fills in its lengths), 2 to 1018 bytes; with --response N");
    run.add_option("--ata", o.ata, "ATA registers: 16 bytes in hexadecimal (previous 8, then current 8)");
    run.add_option("--data-in", o.dataIn, "Bytes of data to receive");
    run.add_option("--data-out", o.dataOut, "File whose bytes are sent as the command's data");
    run.add_option("--response", o.response, "Bytes of SMP response to receive (1 to 1016)");
    run.add_option("--timeout", o.timeout, "Time-out in seconds, 1 to 3600 (default 60)");
}

PassThroughRequest::PassThroughRequest(const PassThroughOptions& o)
    : m_kind(NONE), m_dataIn(false), m_usedCommand(false)
{
    // Fields that a branch below does not set stay 0, the error and result fields included.
    // writtenBack() and report() read those even if the command was never sent.
    std::memset(&m_scsi, 0, sizeof m_scsi);
    std::memset(&m_bmicRequest, 0, sizeof m_bmicRequest);
    std::memset(&m_smpRecord, 0, sizeof m_smpRecord);
    std::memset(&m_ata, 0, sizeof m_ata);

    // Each !empty() counts as 0 or 1, so the sum is the number of command options given.
    const int given = !o.cdb.empty() + !o.bmic.empty() + !o.smp.empty() + !o.ata.empty();
    if (given == 0) {
        // An option that only goes with a command is refused on its own, not ignored; with none at
        // all the request stays inactive.
        if (!o.dataIn.empty() || !o.dataOut.empty() || !o.response.empty() || !o.timeout.empty())
            usage("--data-in, --data-out, --response and --timeout need --cdb, --bmic, --smp or --ata");
        return;
    }
    if (given > 1)
        usage("give one of --cdb, --bmic, --smp and --ata");
    if (!o.dataIn.empty() && !o.dataOut.empty())
        usage("give --data-in or --data-out, not both");
    const unsigned int timeout =
        o.timeout.empty() ? DEFAULT_TIMEOUT : static_cast<unsigned int>(number(o.timeout, "--timeout", 1, MAX_TIMEOUT));

    if (!o.smp.empty()) {
        if (!o.dataIn.empty() || !o.dataOut.empty())
            usage("--smp carries its frames itself: use --response, not --data-in or --data-out");
        const std::vector<unsigned char> frame = ParseHexBytes(o.smp, "--smp");
        // The first two bytes are the frame type and function; the rest
        // are the additional request bytes.
        if (frame.size() < 2 || frame.size() - 2 > MAX_SMP_FRAME)
            usage("--smp takes 2 to " + std::to_string(MAX_SMP_FRAME + 2) + " bytes");
        // The frame's request length counts the additional bytes in words
        // of 4: any other count would send bytes the length does not cover.
        if ((frame.size() - 2) % 4 != 0)
            usage("--smp: the bytes after the frame type and function come in whole words of 4 (" +
                  std::to_string(frame.size() - 2) + " given)");
        if (o.response.empty())
            usage("--smp needs --response N");
        // number() has refused 0 and anything above 1016, so the response buffer is never empty
        // and its data() can go into the record.
        m_smpResponse.assign(number(o.response, "--response", 1, MAX_SMP_FRAME), 0);
        // The bytes after type and function are copied into a member because the record keeps a
        // pointer to them, while frame ends with this block.
        m_smpRequest.assign(frame.begin() + 2, frame.end());
        m_smpRecord.frameType = frame[0];
        m_smpRecord.function = frame[1];
        // Counted in words of 4: a frame of 10 bytes leaves 8 after type and function, so the
        // length is 2. The largest request, 1016 bytes, gives 254 and fits the 8-bit field.
        m_smpRecord.requestLength = static_cast<std::uint8_t>(m_smpRequest.size() / 4);
        // The division keeps whole words only: --response 10 gives 2 here, while
        // responseDataLength below keeps the 10.
        m_smpRecord.allocatedResponseLength = static_cast<std::uint8_t>(m_smpResponse.size() / 4 > 0xFF ? 0xFF : m_smpResponse.size() / 4);
        // data() of an empty vector need not be null, so the case of no additional bytes is
        // written as nullptr. Once the pointer is stored, the vector must not be resized.
        m_smpRecord.requestData = m_smpRequest.empty() ? nullptr : m_smpRequest.data();
        m_smpRecord.requestDataLength = static_cast<std::uint32_t>(m_smpRequest.size());
        m_smpRecord.responseData = m_smpResponse.data();
        m_smpRecord.responseDataLength = static_cast<std::uint32_t>(m_smpResponse.size());
        m_kind = SMP;
        return;
    }
    // The SMP branch has returned by now, so a response size here belongs to a command that has no
    // use for it.
    if (!o.response.empty())
        usage("--response belongs to --smp");

    // m_data serves both directions: a zeroed buffer of the size asked for, or the bytes of the
    // file. m_dataIn tells the two apart for the later methods.
    if (!o.dataIn.empty()) {
        m_dataIn = true;
        m_data.assign(number(o.dataIn, "--data-in", 1, MAX_DATA), 0);
    } else if (!o.dataOut.empty()) {
        m_data = readDataFile(o.dataOut, MAX_DATA);
    }
    // Both data options yield at least 1 byte, so an empty m_data means neither was given. The
    // SCSI record takes this value; the controller and ATA branches work out their own.
    const auto direction = m_data.empty() ? TRANSFER_NONE : (m_dataIn ? TRANSFER_FROM_DEVICE : TRANSFER_TO_DEVICE);
    // Must start as zeros: report() looks for the last non-zero byte when the length written back
    // does not tell how much sense there is.
    m_sense.assign(SENSE_SIZE, 0);

    if (!o.cdb.empty()) {
        // Kept in a member because the record holds a pointer to it and readOnly() reads it again
        // later.
        m_cdb = ParseHexBytes(o.cdb, "--cdb");
        // The kernel refuses a CDB shorter than 6 bytes (EMSGSIZE) on its
        // SCSI generic and block nodes: said here, before anything is sent.
        if (m_cdb.size() < MIN_CDB || m_cdb.size() > MAX_CDB)
            usage("--cdb takes " + std::to_string(MIN_CDB) + " to " + std::to_string(MAX_CDB) + " bytes (" +
                  std::to_string(m_cdb.size()) + " given)");
        m_scsi.transferType = direction;
        m_scsi.timeout = timeout;
        m_scsi.cdb = m_cdb.data();
        m_scsi.cdbLength = static_cast<std::uint8_t>(m_cdb.size());
        m_scsi.data = m_data.empty() ? nullptr : m_data.data();
        m_scsi.dataLength = static_cast<std::uint32_t>(m_data.size());
        m_scsi.sense = m_sense.data();
        m_scsi.senseLength = static_cast<std::uint32_t>(m_sense.size());
        m_kind = SCSI;
        return;
    }
    if (!o.bmic.empty()) {
        // The controller command's CDB carries its size in 16 bits.
        if (m_data.size() > Interface::SysMod::Command::BMIC_MAX_TRANSFER)
            usage("--bmic moves at most " + std::to_string(Interface::SysMod::Command::BMIC_MAX_TRANSFER) +
                  " bytes of data (" + std::to_string(m_data.size()) + " given)");
        // For example "0x11,65536,3" fills opcode 0x11, parameter 65536 and index 3. Parts left
        // off stay 0 from the memset, and each part may be decimal or hexadecimal on its own.
        const std::vector<std::string> parts = split(o.bmic, ',');
        if (parts.size() > 3)
            usage("--bmic takes OPCODE[,PARAMETER[,INDEX]]");
        m_bmicRequest.opcode = static_cast<std::uint8_t>(field(parts[0], "--bmic opcode", 0xFF));
        if (parts.size() > 1)
            m_bmicRequest.parameter = static_cast<std::uint32_t>(field(parts[1], "--bmic parameter", 0xFFFFFFFFul));
        if (parts.size() > 2)
            m_bmicRequest.index = static_cast<std::uint16_t>(field(parts[2], "--bmic index", 0xFFFF));
        // A controller command moves data one way: from the controller
        // unless data is sent.
        m_bmicRequest.transferType = o.dataOut.empty() ? TRANSFER_FROM_DEVICE : TRANSFER_TO_DEVICE;
        m_bmicRequest.timeout = timeout;
        m_bmicRequest.data = m_data.empty() ? nullptr : m_data.data();
        m_bmicRequest.dataLength = static_cast<std::uint32_t>(m_data.size());
        m_bmicRequest.sense = m_sense.data();
        m_bmicRequest.senseLength = static_cast<std::uint32_t>(m_sense.size());
        m_kind = BMIC;
        return;
    }
    // Exactly one command option was given and the other three have returned, so this one is
    // --ata.
    const std::vector<unsigned char> registers = ParseHexBytes(o.ata, "--ata");
    if (registers.size() != 16)
        usage("--ata takes 16 register bytes");
    // An empty m_data passes, since 0 is a multiple of the unit; that is the command without data.
    if (m_data.size() % ATA_UNIT != 0)
        usage("ATA data moves in units of " + std::to_string(ATA_UNIT) + " bytes");
    // The first 8 bytes go to the previous registers and the last 8 to the current ones, so the
    // command register, number 6 of the current set, is byte 14 of the text counted from 0.
    std::memcpy(m_ata.previousRegisters, registers.data(), 8);
    std::memcpy(m_ata.currentRegisters, registers.data() + 8, 8);
    // 0 PIO in, 2 PIO out, anything else non-data.
    m_ata.transferType = m_data.empty() ? static_cast<decltype(m_ata.transferType)>(1)
                                        : (m_dataIn ? static_cast<decltype(m_ata.transferType)>(0)
                                                    : static_cast<decltype(m_ata.transferType)>(2));
    m_ata.timeout = timeout;
    m_ata.data = m_data.empty() ? nullptr : m_data.data();
    m_ata.dataLength = static_cast<std::uint32_t>(m_data.size());
    m_ata.sense = m_sense.data();
    m_ata.senseLength = static_cast<std::uint32_t>(m_sense.size());
    m_kind = ATA;
}

// Defined here because the header only declares BmicCommand, and the unique_ptr needs the complete
// type to delete it. With a declared destructor and a unique_ptr member the class can be neither
// copied nor moved, so the records' pointers into its own vectors stay right.
PassThroughRequest::~PassThroughRequest() {}

// Passes addresses of members, not copies: this object must outlive the operation's use of them.
// An inactive request sets nothing.
void PassThroughRequest::apply(Core::DeviceOperation& operation, const std::string& operationName)
{
    auto set = [&operation](const char* name, const Core::AttributeValue& value) {
        operation.SetArgument(Core::DeviceOperation::Argument(Core::DeviceOperation::ACTION_ABSOLUTE,
                                                              Core::DeviceOperation::ArgumentValue(name, value)));
    };
    switch (m_kind) {
    case NONE:
        return;
    case SCSI:
        set(Dev::ATTR_NAME_SCSI_REQUEST, Core::AttributeValue(&m_scsi));
        return;
    case BMIC:
        // The read operation takes a command object, any other operation name the plain record.
        if (operationName == Dev::OPERATION_READ_BMIC_COMMAND) {
            // A second call replaces the command, and the pointer handed out by the first is then
            // no longer valid.
            m_bmicCommand.reset(new ClientBmicCommand(m_bmicRequest));
            // Tells writtenBack() to read the command's copy of the record, not m_bmicRequest.
            m_usedCommand = true;
            set(Dev::ATTR_NAME_BMIC_COMMAND, Core::AttributeValue(m_bmicCommand.get()));
        } else {
            set(Dev::ATTR_NAME_BMIC_REQUEST, Core::AttributeValue(&m_bmicRequest));
        }
        return;
    case SMP:
        set(Dev::ATTR_NAME_SMP_REQUEST, Core::AttributeValue(&m_smpRecord));
        return;
    case ATA:
        set(Dev::ATTR_NAME_ATA_REQUEST, Core::AttributeValue(&m_ata));
        return;
    }
}

// Only the SCSI branch uses the device kind; the other commands get the same answer for every
// kind.
bool PassThroughRequest::readOnly(ReadOnlyCommands::DeviceKind kind) const
{
    // A filled m_data alone does not mean sending, because --data-in fills it too as the receive
    // buffer.
    const bool dataOut = !m_dataIn && !m_data.empty();
    switch (m_kind) {
    case NONE:
        return false;
    case SCSI:
        return ReadOnlyCommands::scsi(m_cdb.data(), m_cdb.size(), dataOut, kind);
    case BMIC:
        return ReadOnlyCommands::controller(m_bmicRequest.opcode, m_bmicRequest.parameter, dataOut);
    case SMP:
        return ReadOnlyCommands::smp(m_smpRecord.frameType, m_smpRecord.function);
    case ATA:
        return ReadOnlyCommands::ata(m_ata.currentRegisters, dataOut);
    }
    return false;
}

// One kind that answers yes is enough. A SCSI command that only reads on a disk but changes
// something on a tape drive gives true here and false from readOnlyOnEveryDevice(). An inactive
// request gives false, as readOnly() does for each kind.
bool PassThroughRequest::readOnlyOnSomeDevice() const
{
    for (ReadOnlyCommands::DeviceKind kind : ReadOnlyCommands::DEVICE_KINDS)
        if (readOnly(kind))
            return true;
    return false;
}

// The first kind that answers no decides. An inactive request therefore gives false, not true for
// want of an objection.
bool PassThroughRequest::readOnlyOnEveryDevice() const
{
    for (ReadOnlyCommands::DeviceKind kind : ReadOnlyCommands::DEVICE_KINDS)
        if (!readOnly(kind))
            return false;
    return true;
}

PassThroughRequest::WrittenBack PassThroughRequest::writtenBack() const
{
    WrittenBack written = {0, 0};
    if (m_kind == SCSI) {
        written = {static_cast<std::uint32_t>(m_scsi.osError), m_scsi.senseLength};
    } else if (m_kind == BMIC) {
        // The command object holds a copy of the record, so after the command form was applied,
        // m_bmicRequest still shows the values from before the run.
        const Interface::SysMod::Command::BMICRequest& record =
            m_usedCommand && m_bmicCommand ? m_bmicCommand->Request() : m_bmicRequest;
        written = {static_cast<std::uint32_t>(record.osError), record.senseLength};
    } else if (m_kind == ATA) {
        written = {static_cast<std::uint32_t>(m_ata.osError), m_ata.senseLength};
    } else if (m_kind == SMP) {
        // The sense length stays 0: no sense buffer is set up for an SMP request.
        written.osError = static_cast<std::uint32_t>(m_smpRecord.osError);
    }
    return written;
}

// Builds the text from what the run left in the record and buffers: the SMP response alone, or
// else data, sense and ATA registers in that order. A part with nothing to show gets no heading,
// so the result may be empty.
std::string PassThroughRequest::report() const
{
    std::string text;
    if (m_kind == NONE)
        return text;
    // A command that reached no device (its node refused it: held by
    // another program, gone, taking no such command) brought nothing back;
    // EIO is a command the controller took and did not complete, whose
    // sense is shown.
    const WrittenBack written = writtenBack();
    // An error of 0 or EIO goes on to the buffers. Any other, such as EACCES, ends here, since the
    // zeroed receive buffer would otherwise be printed as if it were a reply.
    if (written.osError != 0 && written.osError != EIO)
        return text;
    if (m_kind == SMP) {
        char head[96];
        std::snprintf(head, sizeof head, "response frame type %02x, function %02x, function result %02x\n",
                      m_smpRecord.frameType, m_smpRecord.function, m_smpRecord.functionResult);
        // Shows the whole buffer at the size asked for by --response, not a received length.
        return text + head + "response (" + std::to_string(m_smpResponse.size()) + " bytes):\n" +
               hexLines(m_smpResponse, m_smpResponse.size());
    }
    if (m_dataIn) {
        // A SCSI or ATA reply is as long as it came back: the record's data
        // length is written back with the bytes received.
        std::size_t received = m_data.size();
        // Only ever lowers the count: --data-in 512 with 36 written back shows 36 bytes, while a
        // larger number cannot reach past the buffer. A controller command shows the full size
        // asked for.
        if (m_kind == SCSI && m_scsi.dataLength < received)
            received = m_scsi.dataLength;
        else if (m_kind == ATA && m_ata.dataLength < received)
            received = m_ata.dataLength;
        text += "data in (" + std::to_string(received) + " bytes):\n" + hexLines(m_data, received);
    }
    // The sense the device returned: as many bytes as the record's sense
    // length, which every route writes back, says. A record never sent
    // still holds the buffer's size: nothing came back then but what the
    // buffer shows.
    const std::uint32_t stored = written.senseLength;
    std::size_t senseBytes = stored;
    // A length below the buffer size is taken as it is, so 18 shows 18 bytes. At 252 or more the
    // buffer itself decides: with the last non-zero byte at index 17, 18 bytes are shown, and with
    // only zeros, none.
    if (stored >= m_sense.size()) {
        senseBytes = 0;
        for (std::size_t i = 0; i < m_sense.size(); ++i)
            if (m_sense[i] != 0)
                senseBytes = i + 1;
    }
    if (senseBytes)
        text += "sense (" + std::to_string(senseBytes) + " bytes):\n" + hexLines(m_sense, senseBytes);
    if (m_kind == ATA) {
        // The registers travel in the sense data (an ATA Status Return
        // descriptor, or fixed-format sense) and are read from there. A
        // command that completed without asking for them returns no sense,
        // so no registers.
        const Core::SysMod::SenseData sense = Core::SysMod::DecodeSense(m_sense.data(), static_cast<std::uint32_t>(senseBytes));
        if (sense.hasAtaRegisters) {
            char line[64];
            std::snprintf(line, sizeof line, "status %02x, error %02x\n",
                          sense.ataRegisters[Interface::SysMod::Command::ATA_RESULT_STATUS],
                          sense.ataRegisters[Interface::SysMod::Command::ATA_RESULT_ERROR]);
            text += line;
        }
    }
    return text;
}

}  // namespace Client
