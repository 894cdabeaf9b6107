// The client library: the command line a sysadmin uses.
#include "flash.h"

#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "arguments.h"
#include "arraycontrollernames.h"
#include "attributepublisher.h"
#include "attributevalue.h"
#include "batch.h"
#include "capability.h"
#include "changeguard.h"
#include "signalscope.h"
#include "changenodesheld.h"
#include "changes.h"
#include "clientbuffers.h"
#include "flashmodnames.h"
#include "commanderror.h"
#include "commonstring.h"
#include "deviceidentity.h"
#include "diagnostics.h"
#include "deviceoperation.h"
#include "operationreturn.h"
#include "operationreturnnames.h"
#include "pair.h"
#include "passthrough.h"
#include "render.h"
#include "samedrive.h"
#include "session.h"
#include "modrootnames.h"
#include "openclosedonexec.h"
#include "treeview.h"
#include "visitordebugxml.h"
#include "vornmodinterface.h"
#include "vornmodnames.h"
#include "watch.h"
#include "wholefile.h"

namespace {

namespace fs = std::filesystem;
using Client::CommandError;
using Client::Session;
namespace Render = Client::Render;

// The devices of the tree below `at` that are among `wanted`, each at its
// place in `found`: a device a change reached and a look since took out of
// the tree is not found, and one found stays alive while it is asked.
void inTree(const Common::shared_ptr<Core::Device>& at, const std::vector<Core::Device*>& wanted,
            std::vector<Common::shared_ptr<Core::Device>>& found)
{
    for (Core::Device::ChildIterator it = at->beginChild(); it != at->endChild(); ++it) {
        if (!*it)
            continue;
        const auto place = std::find(wanted.begin(), wanted.end(), it->get());
        if (place != wanted.end())
            found[static_cast<std::size_t>(place - wanted.begin())] = *it;
        inTree(*it, wanted, found);
    }
}

// A SCSI command to a device named by a node whose commands go to another
// node (an NVMe controller's, whose SCSI route is its namespace's): the
// refusal names the node the caller gave first, then the one the command
// went to.
void nameTheNodeGiven(Core::OperationReturn& result, const std::string& given)
{
    namespace Status = Interface::VORNMod::OperationReturn;
    const char* const comment = Interface::StorageMod::OperationReturn::ATTR_NAME_OPERATION_FAILURE_REASON_COMMENT;
    const std::string refusal = " takes no SCSI commands (its driver answers SG_IO with ENOTTY)";
    const std::string text = result.getValueFor(comment);
    const std::string::size_type at = text.find(refusal);
    if (given.compare(0, 5, "/dev/") != 0 || at == std::string::npos || at == 0 ||
        result.getValueFor(Status::ATTR_NAME_STATUS) != Status::ATTR_VALUE_STATUS_NOT_SUPPORTED)
        return;
    const std::string sentTo = text.substr(0, at);
    if (sentTo == given)
        return;
    Core::AttributePublisher::Publish(result, comment,
                                      given + " takes no SCSI commands (they go to " + sentTo +
                                          ", whose driver answers SG_IO with ENOTTY)" +
                                          text.substr(at + refusal.size()));
}
namespace Names = Interface::VORNMod;

std::string versionText()
{
    using namespace Interface::VORNMod;
    char buf[128];
    std::snprintf(buf, sizeof buf, "vorn %u.%u.%u.%u (external %u) built %s revision %s", VersionMajor(),
                  VersionMinor(), VersionBuild(), VersionInternal(), VersionExternal(), BuildDate(),
                  SCMRevision());
    return buf;
}

// The reason the first write to standard output failed, 0 while none did.
int g_writeError = 0;

void print(const std::string& text)
{
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() && g_writeError == 0)
        g_writeError = errno != 0 ? errno : EIO;
}

// Sends what was printed on at once; false once a write to standard output
// failed (its reason kept as print keeps it).
bool flushOutput()
{
    errno = 0;
    if (std::fflush(stdout) != 0 && g_writeError == 0)
        g_writeError = errno != 0 ? errno : EIO;
    return g_writeError == 0;
}

// Whether standard output is a pipe whose reader has gone, so that the
// next write would fail with EPIPE; that is kept as the reason.
bool outputGone()
{
    struct pollfd out = {STDOUT_FILENO, 0, 0};
    struct stat status;
    if (::poll(&out, 1, 0) != 1 || (out.revents & POLLERR) == 0 || ::fstat(STDOUT_FILENO, &status) != 0 ||
        !S_ISFIFO(status.st_mode))
        return false;
    if (g_writeError == 0)
        g_writeError = EPIPE;
    return true;
}

void printJson(const Render::Json& json)
{
    print(Render::dump(json) + "\n");
}

// The document every JSON output is: the version keys, then the body's.
Render::Json withVersion(const Render::Json& body)
{
    Render::Json out = Render::document();
    for (auto it = body.begin(); it != body.end(); ++it)
        out[it.key()] = it.value();
    return out;
}

void printError(const std::string& message)
{
    std::fprintf(stderr, "vorn: %s\n", message.c_str());
}

struct Options {
    bool attributes = false;
    bool json = false;
    bool xml = false;
    std::string device;
    std::string operation;
    std::vector<std::string> arguments;
    std::vector<std::string> activate;
    std::string image;
    std::string buffer;
    // The command line as administrators expect it (see the README).
    std::string columns;
    bool columnsGiven = false;
    bool bytes = false;
    bool describeArguments = false;
    bool yes = false;
    bool verify = false;
    int verbosity = 0;
    bool quiet = false;
    std::string batchFile = "-";  // none given: standard input
    bool keepGoing = false;
    Client::Watch::Options watch;
    Client::PassThroughOptions pass;
};

// Why a private file (the debug XML dump, the NVRAM dump) was not put in
// place, by the error the library reports: empty for an error these words
// do not cover.
std::string privateFileRefusal(int error)
{
    switch (error) {
    case EPERM:
        return "a file of another owner has that name; it was left as it is";
    case EEXIST:
        return "something other than a file of its own has that name (a link, a device node, a FIFO, a folder), "
               "which is never written through; it was left as it is";
    case ELOOP:
        return "a folder on the way is a symbolic link, which is never followed";
    default:
        return std::string();
    }
}

// Why the NVRAM dump was not written to `file`, in words, from the errno
// the operation reports: a refusal in the debug XML dump's words, else what
// is wrong with the name or its folder.
std::string nvramDumpRefusal(int error, const std::string& file)
{
    const std::string refusal = privateFileRefusal(error);
    if (!refusal.empty())
        return refusal;
    if (file.empty())
        return std::string("no file name was given (") + Interface::FlashMod::NVRAM::ATTR_NAME_OUTPUT_FILE_NAME +
               " is empty)";
    switch (error) {
    case ENOENT:
        return "the folder does not exist";
    case ENOTDIR:
        return "a name on the way is not a folder";
    case EISDIR:
        return "the name ends in a folder, not a file name";
    case EACCES:
        return "permission denied";
    case EROFS:
        return "the file system is read-only";
    case ENOSPC:
        return "no space is left on the device";
    default:
        return std::string("it could not be written (") + std::strerror(error) + ")";
    }
}

// Where the core writes its debug XML dump, and what the library reports
// of it: a command wrote the dump when a dump was put in place after the
// command began and the last one did not fail.
struct DebugXMLFile {
    fs::path path;
    unsigned long before = VisitorDebugXML::dumpsWritten();

    DebugXMLFile()
    {
        std::error_code ec;
        path = fs::current_path(ec) / VisitorDebugXML::fileName();
    }

    bool written() const
    {
        return VisitorDebugXML::dumpsWritten() > before && VisitorDebugXML::lastDumpError() == 0;
    }

    // Why the dump is not there: what the library reports of a name held by
    // another owner, else what the folder tells.
    std::string whyNotWritten() const
    {
        if (VisitorDebugXML::lastDumpError() == EPERM || VisitorDebugXML::lastDumpError() == ELOOP)
            return privateFileRefusal(VisitorDebugXML::lastDumpError());
        return whyNotWrittenInFolder();
    }

    std::string whyNotWrittenInFolder() const
    {
        std::error_code ec;
        const fs::path folder = path.parent_path();
        if (fs::is_symlink(fs::symlink_status(path, ec)))
            return "it is a symbolic link, which is never written through";
        if (!fs::is_directory(folder, ec))
            return "the folder does not exist";
        if (fs::exists(fs::symlink_status(path, ec)) && !fs::is_regular_file(fs::symlink_status(path, ec)))
            return "something other than a file has that name";
        if (access(folder.c_str(), W_OK) != 0 || (fs::exists(path, ec) && access(path.c_str(), W_OK) != 0))
            return errno == EROFS ? std::string("the file system is read-only")
                                  : std::string("permission denied (") + std::strerror(errno) + ")";
        // Root passes the permission check: try the folder itself.
        std::string probe = (folder / ".vorn-probe-XXXXXX").string();
        const int fd = mkostemp(&probe[0], O_CLOEXEC);
        if (fd == -1)
            return std::string("the folder cannot be written (") + std::strerror(errno) + ")";
        close(fd);
        unlink(probe.c_str());
        return "the reason is unknown (run with -v for the library's log)";
    }
};

int discover(const Options& o)
{
    // A bad column list, an empty one included, is refused before
    // anything is discovered.
    if (o.columnsGiven)
        Client::TreeView::parseColumns(o.columns);
    // The library takes the switch from a process's first command only.
    if (o.xml && Client::Batch::active() && !Client::Batch::firstCommand() &&
        !Interface::VORNMod::debugXMLFileEnabled())
        throw CommandError("--xml takes effect only on the first command of a batch: give it there (the dump is then "
                           "written after every discovery of the batch)",
                           Client::EXIT_STATUS_USAGE);
    // A program that calls the library again: the switch was taken by its
    // first command.
    if (o.xml && Client::Session::modulesTaken() &&
        !Interface::VORNMod::debugXMLFileEnabled())
        throw CommandError("--xml takes effect only on the first command of a process: give it there (the dump is "
                           "then written after every discovery of the process)",
                           Client::EXIT_STATUS_USAGE);
    DebugXMLFile dump;
    Session session(o.xml, o.activate);
    session.discover();
    const bool dumped = o.xml && dump.written();
    if (o.json) {
        Render::Json out = Render::document();
        out["root"] = Render::treeJson(*session.root(), o.attributes);
        if (dumped)
            out["debugXmlFile"] = dump.path.string();
        printJson(out);
    } else {
        // With --attributes the tree keeps the system's constants; without,
        // it is a table for people.
        if (o.attributes)
            print(Render::treeText(*session.root(), true));
        else
            print(Client::TreeView::table(*session.root(),
                                          !o.columnsGiven ? Client::TreeView::defaultColumns()
                                                            : Client::TreeView::parseColumns(o.columns),
                                          o.bytes));
        if (dumped)
            print("Debug XML dump written to " + Render::printable(dump.path.string()) + "\n");
    }
    if (o.xml && !dumped) {
        printError("the debug XML dump could not be written to " + Render::printable(dump.path.string()) + ": " +
                   dump.whyNotWritten());
        return Client::EXIT_STATUS_FAILURE;
    }
    return session.incomplete() ? Client::EXIT_STATUS_INCOMPLETE : Client::EXIT_STATUS_SUCCESS;
}

int show(const Options& o)
{
    Session session(false, o.activate);
    session.discover();
    Common::shared_ptr<Core::Device> device = session.device(o.device);
    if (o.json)
        printJson(withVersion(Render::deviceJson(*device)));
    else if (o.attributes)
        print(Render::attributesText(*device, "") + Render::associationsText(*device));
    else
        print(Render::showText(*device));
    return Client::EXIT_STATUS_SUCCESS;
}

int operations(const Options& o)
{
    // The arguments are described by what the device answers after the
    // discovery: only the device the discovery found (changenodesheld.h).
    Client::ChangeNodesHeld nodes(o.describeArguments);
    Session session(false, o.activate);
    session.discover();
    Common::shared_ptr<Core::Device> device = session.device(o.device);
    nodes.hold();
    if (!o.describeArguments) {
        if (o.json)
            printJson(withVersion(Render::operationsJson(*device)));
        else
            print(Render::operationsText(*device));
        return Client::EXIT_STATUS_SUCCESS;
    }
    // Each offered operation with the arguments its capability tree
    // describes, nested classes included.
    Render::Json listed = Render::Json::array();
    std::string text = "Operations offered by " + Render::printable(device->getValueFor(Names::Device::ATTR_NAME_UNIQUE_ID)) +
                       ", with their arguments:\n";
    for (Core::Device::OperationIterator it = device->beginOperation(); it != device->endOperation(); ++it) {
        if (!*it)
            continue;
        const Common::shared_ptr<Core::Capability> tree = (*it)->getCapabilityPtr(device);
        const std::vector<Client::Arguments::Argument> described =
            tree ? Client::Arguments::describe(*tree) : std::vector<Client::Arguments::Argument>();
        Render::Json entry = Render::Json::object();
        entry["name"] = (*it)->name();
        entry["arguments"] = Client::Arguments::json(described);
        listed.push_back(entry);
        text += "  " + Render::printable((*it)->name()) + "\n";
        text += described.empty() ? std::string("      (no arguments described)\n")
                                  : Client::Arguments::text(described, "      ");
    }
    if (!nodes.release().empty()) {
        printError("operations of " + Render::echo(o.device) +
                   ": nothing was shown: the device's node now names another device; run again");
        return Client::EXIT_STATUS_FAILURE;
    }
    if (o.json) {
        Render::Json out = Render::document();
        out["id"] = device->getValueFor(Names::Device::ATTR_NAME_UNIQUE_ID);
        out["operations"] = listed;
        printJson(out);
    } else {
        print(text);
    }
    return Client::EXIT_STATUS_SUCCESS;
}

typedef Common::pair<std::string, std::string> NameValue;

// NAME=VALUE, with a name that is not empty; the value may be empty and
// may hold further '=' characters.
std::vector<NameValue> parseArguments(const std::vector<std::string>& arguments)
{
    std::vector<NameValue> parsed;
    for (const std::string& argument : arguments) {
        const std::string::size_type eq = argument.find('=');
        if (eq == std::string::npos || eq == 0)
            throw CommandError("argument '" + Render::echo(argument) + "' is not of the form NAME=VALUE",
                               Client::EXIT_STATUS_USAGE);
        parsed.push_back(NameValue(argument.substr(0, eq), argument.substr(eq + 1)));
    }
    return parsed;
}

// Adds the argument names described at and below node, depth first,
// each once: classes below an instance (options a value brings with it)
// and below other classes count as well as those below the root. The walk
// stops at the capability search depth, so a tree that loops back on
// itself ends too.
void collectArgumentNames(const Core::Capability& node, unsigned int depth, std::vector<std::string>& names)
{
    if (depth > Core::Capability::MAXIMUM_SEARCH_DEPTH)
        return;
    for (Core::CapabilityList::const_iterator it = node.beginChild(); it != node.endChild(); ++it) {
        if (!*it)
            continue;
        if ((*it)->hasAttribute(Names::Capability::ATTR_NAME_ATTRIBUTE_NAME)) {
            const std::string name = (*it)->getValueFor(Names::Capability::ATTR_NAME_ATTRIBUTE_NAME);
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
        }
        collectArgumentNames(**it, depth + 1, names);
    }
}

// The argument names the operation describes anywhere in its capability
// tree; empty when it describes none.
std::vector<std::string> describedArguments(Core::DeviceOperation& operation,
                                            const Common::shared_ptr<Core::Device>& device)
{
    std::vector<std::string> names;
    const Common::shared_ptr<Core::Capability> tree = operation.getCapabilityPtr(device);
    if (tree)
        collectArgumentNames(*tree, 1, names);
    return names;
}

// An operation passes over arguments it does not know: a misspelt name
// would go unnoticed and the operation run without it. Names are checked
// against those the operation describes, when it describes any.
void checkArgumentNames(const std::vector<NameValue>& arguments, Core::DeviceOperation& operation,
                        const Common::shared_ptr<Core::Device>& device, const std::string& operationName)
{
    const std::vector<std::string> known = describedArguments(operation, device);
    if (known.empty())
        return;
    for (const NameValue& argument : arguments) {
        if (std::find(known.begin(), known.end(), argument.first) != known.end())
            continue;
        std::string list;
        for (const std::string& name : known)
            list += (list.empty() ? "" : ", ") + Render::printable(name);
        throw CommandError("argument '" + Render::echo(argument.first) + "' is not one that " +
                               Render::echo(operationName) + " takes (it takes " + list + ")",
                           Client::EXIT_STATUS_USAGE);
    }
}

// Values outside a closed range and single-value arguments given twice are
// refused before anything runs; a listed value typed without the device's
// blank padding becomes the listed text.
void checkArgumentValues(std::vector<NameValue>& arguments, Core::DeviceOperation& operation,
                         const Common::shared_ptr<Core::Device>& device, const std::string& operationName)
{
    const Common::shared_ptr<Core::Capability> tree = operation.getCapabilityPtr(device);
    if (!tree)
        return;
    std::vector<Client::Arguments::NameValue> given;
    for (const NameValue& argument : arguments)
        given.push_back(std::make_pair(argument.first, argument.second));
    Client::Arguments::check(Client::Arguments::describe(*tree), given, operationName);
    for (size_t i = 0; i < arguments.size(); ++i)
        arguments[i].second = given[i].second;
}

// Bytes whose storage is not zero-filled when it grows: an image read
// from a file is written over at once, and a 16 MiB image would otherwise
// be cleared only to be copied over.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        typedef UninitializedAllocator<U> other;
    };
    UninitializedAllocator() = default;
    template <typename U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept
    {
    }
    template <typename U>
    void construct(U* at) noexcept
    {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args)
    {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};
typedef std::vector<unsigned char, UninitializedAllocator<unsigned char>> Bytes;

// The whole of a regular image file, read into `image`; at most 32 bits
// of bytes (the size argument's width) and not empty. The file is read
// once, straight into the buffer lent to the operation.
void readImageFile(const std::string& path, Bytes& image)
{
    const Common::WholeFile read = Common::readWholeFile(path, 1, 0xFFFFFFFFu, [&image](std::size_t size) {
        image.resize(size);
        return image.data();
    });
    if (!read.ok()) {
        image.clear();
        throw CommandError("image '" + Render::echo(path) + "' " + Render::printable(read.why(1, 0xFFFFFFFFu)) +
                               " (nothing was sent)",
                           Client::unreadableInputStatus(read));
    }
}

// The largest --buffer a run lends: room for any reply the operations
// write into a client buffer, without letting a typing slip allocate
// gigabytes.
const std::size_t kMaxClientBuffer = 16u << 20;

// The size given to --buffer: a decimal count of bytes, 1 to 16 MiB.
std::size_t parseBufferSize(const std::string& text)
{
    std::size_t size = 0;
    bool valid = !text.empty() && text.size() <= 9;
    for (char c : text) {
        if (c < '0' || c > '9') {
            valid = false;
            break;
        }
        size = size * 10 + static_cast<std::size_t>(c - '0');
    }
    if (!valid || size == 0 || size > kMaxClientBuffer)
        throw CommandError("--buffer '" + Render::printable(text) + "' is not a byte count from 1 to " +
                               std::to_string(kMaxClientBuffer),
                           Client::EXIT_STATUS_USAGE);
    return size;
}

// The buffer's bytes, 16 a line, each line led by its offset.
std::string hexDump(const Bytes& bytes)
{
    std::string text;
    char piece[24];
    for (std::size_t at = 0; at < bytes.size(); at += 16) {
        std::snprintf(piece, sizeof piece, "%08zx:", at);
        text += piece;
        for (std::size_t i = at; i < at + 16 && i < bytes.size(); ++i) {
            std::snprintf(piece, sizeof piece, " %02x", bytes[i]);
            text += piece;
        }
        text += "\n";
    }
    return text;
}

std::string hexText(const Bytes& bytes)
{
    std::string text;
    char piece[4];
    for (unsigned char b : bytes) {
        std::snprintf(piece, sizeof piece, "%02x", b);
        text += piece;
    }
    return text;
}

// Lends the image (read-only) or the --buffer (writable) to the flash
// operations for the life of the run.
class LentImage
{
public:
    explicit LentImage(Bytes& image, bool writable = false) : m_image(image)
    {
        m_lent = !image.empty() && Interface::FlashMod::RegisterClientBuffer(image.data(), image.size(), writable);
    }
    ~LentImage()
    {
        if (m_lent)
            Interface::FlashMod::UnregisterClientBuffer(m_image.data());
    }

private:
    Bytes& m_image;
    bool m_lent;
};

int run(const Options& o)
{
    std::vector<NameValue> arguments = parseArguments(o.arguments);
    if (!o.image.empty() && !o.buffer.empty())
        throw CommandError("--image and --buffer both name the operation's buffer: give one of them",
                           Client::EXIT_STATUS_USAGE);
    // Firmware and data changes need consent before anything is sent.
    Client::PassThroughRequest raw(o.pass);
    // A raw command's kind of device is known after the discovery; one that
    // is read-only on no kind of device is refused before it.
    Client::Changes::requireConsent(o.operation, o.yes, raw.readOnlyOnSomeDevice());
    Bytes image;
    if (!o.image.empty())
        readImageFile(o.image, image);
    else if (!o.buffer.empty())
        image.assign(parseBufferSize(o.buffer), 0);
    if (!image.empty()) {
        arguments.push_back(NameValue(Interface::FlashMod::PhysicalDrive::ATTR_NAME_BUFFER_ADDRESS,
                                      std::to_string(reinterpret_cast<std::uintptr_t>(image.data()))));
        arguments.push_back(NameValue(Interface::FlashMod::PhysicalDrive::ATTR_NAME_BUFFER_SIZE,
                                      std::to_string(image.size())));
    }
    LentImage lent(image, !o.buffer.empty());
    // One change at a time on the machine, from before the devices are
    // discovered to the end of the command: what is found, asked about and
    // changed is what is true once another vorn process's change is over
    // (its firmware, its device names after a reset or a rescan).
    std::unique_ptr<Client::ChangeGuard> guard;
    if (Client::Changes::takesChangeLock(o.operation, raw.readOnlyOnEveryDevice()))
        guard.reset(new Client::ChangeGuard());
    // The nodes this discovery opens keep what they name: the commands the
    // operation sends after it go only to those devices, whether it changes
    // them or only reads from them (changenodes.h).
    Client::ChangeNodesHeld nodes(Client::Changes::heldToDiscoveredNodes(o.operation));
    Session session(false, o.activate);
    session.discover();
    // The change begins: who every device is stands as this discovery found
    // it until the change's commands are over (a later look inside the
    // command, the operation's own lookup may look again, does not replace
    // it), and all the change keeps goes when it ends.
    const bool asksDrive = Client::Changes::asksWhoItIs(o.operation);
    std::unique_ptr<Operations::ProvedWhereSent> proof(asksDrive ? new Operations::ProvedWhereSent(*session.root())
                                                                 : nullptr);
    Common::shared_ptr<Core::Device> device = session.device(o.device, o.operation);
    // From the end of the discovery on, every command first proves that its
    // node still names the device found behind it: the operation's own
    // reads that offer it and describe its arguments too.
    nodes.hold();
    const bool readOnly = raw.readOnly(
        Client::ReadOnlyCommands::kindOf(device->getValueFor(Names::Device::ATTR_NAME_TYPE)));
    const std::string onDevice = Render::echo(o.operation) + " on " + Render::echo(o.device);
    Common::shared_ptr<Core::DeviceOperation> operation;
    try {
        operation = session.operation(device, o.operation);
        checkArgumentNames(arguments, *operation, device, o.operation);
        checkArgumentValues(arguments, *operation, device, o.operation);
    } catch (const CommandError&) {
        // An operation or a value judged by what another device answered is
        // no fault of the command line.
        if (!nodes.release().empty())
            throw CommandError(nodes.refusalWords(onDevice, Client::Changes::needsConsent(o.operation, readOnly)),
                               Client::EXIT_STATUS_FAILURE);
        throw;
    }
    const bool changing = Client::Changes::changesFirmwareOrData(o.operation);
    Client::Changes::requireConsent(o.operation, o.yes, readOnly);
    // A device shares its node with its controller, or comes back at the
    // same node when replaced: before the first command to it, and again
    // before a firmware change's activation and verdict, it is asked who it
    // is and compared with what its discovery recorded (samedrive.h). One
    // that nothing tells from another is said so at the consent.
    const std::string nothingToCompare =
        asksDrive ? Operations::DeviceIdentity::NothingToCompare(*device) : std::string();
    Client::Changes::confirm(o.operation, *device, o.yes, readOnly, nothingToCompare);
    // From the consent on, no signal cuts the change in half; a raw command
    // that only reads this device needs neither.
    if (guard && !Client::Changes::takesChangeLock(o.operation, readOnly))
        guard.reset();
    if (guard)
        guard->holdSignals();
    // An allow list that names no controller is accepted (the library
    // takes it), but it hides every array controller: say so.
    if (o.operation == Interface::StorageMod::ModRoot::OPERATION_WRITE_ALLOWED_CONTROLLER_DISCOVERY) {
        bool allowList = false, named = false;
        for (const NameValue& argument : arguments) {
            allowList = allowList || (argument.first == Interface::StorageMod::ModRoot::ATTR_NAME_MASK_TYPE &&
                                      Render::trimmed(argument.second) ==
                                          Interface::StorageMod::ModRoot::ATTR_VALUE_MASK_TYPE_ENABLED);
            named = named || argument.first == Interface::StorageMod::ArrayController::ATTR_NAME_CONTROLLER_NAME;
        }
        if (allowList && !named)
            Client::Diagnostics::warning("an allow list (ATTR_VALUE_MASK_TYPE_ENABLED) that names no controller "
                                         "(ATTR_NAME_CONTROLLER_NAME) hides every array controller");
    }
    if (Client::Changes::moduleWide(o.operation) && !Client::Batch::active())
        Client::Diagnostics::note(Render::echo(o.operation) +
                                  " sets a module-wide switch that lasts only for this process; use 'vorn batch' to "
                                  "apply it to later commands");
    const std::string deviceId = device->getValueFor(Names::Device::ATTR_NAME_UNIQUE_ID);
    // From here to the verdict every command, to this device or any other
    // it reaches (the processors of an adapter's flash), leaves only after
    // its device answered as discovered.
    if (proof)
        proof->begin();
    const Core::OperationReturn sameDrive =
        asksDrive ? Operations::SameDrive(*device, "nothing was sent")
                  : Core::OperationReturn(Names::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    // The revisions before the change are read once the device answered as
    // discovered: a device that did not gets no read (its revision would be
    // another device's).
    Client::Changes::Revisions revisions;
    if (changing) {
        Client::Changes::Revisions::Arguments given;
        for (const NameValue& argument : arguments)
            given.push_back(std::make_pair(argument.first, argument.second));
        revisions.readBefore(o.operation, *device, given);
    }
    Client::Changes::Progress progress(changing, deviceId, o.operation, image.size());

    operation->ClearArgumentList();
    for (const NameValue& argument : arguments)
        operation->SetArgument(Core::DeviceOperation::Argument(
            Core::DeviceOperation::ACTION_ABSOLUTE,
            Core::DeviceOperation::ArgumentValue(argument.first, Core::AttributeValue(argument.second))));
    raw.apply(*operation, o.operation);
    Core::OperationReturn result = sameDrive ? device->perform(operation) : sameDrive;
    // A stop that came before the change's first command that changes
    // something held it back: nothing of the change was sent.
    Client::SignalScope::endIfHeldBack();
    // A device the operation reached that did not answer as discovered got
    // nothing: the run ends with that refusal, whatever the operation made
    // of the command that failed.
    bool refusedWhereSent = false;
    std::vector<std::string> notChecked;
    if (proof) {
        const Core::OperationReturn refusal = proof->refusal();
        const std::string reason = result.getValueFor(Names::OperationReturn::ATTR_NAME_OPERATION_FAILURE_REASON);
        refusedWhereSent = !refusal && sameDrive;
        if (refusedWhereSent && (result || (reason != Interface::FlashMod::OperationReturn::ATTR_VALUE_OPERATION_FAILURE_REASON_DEVICE_REPLACED &&
                                            reason != Interface::FlashMod::OperationReturn::ATTR_VALUE_OPERATION_FAILURE_REASON_DEVICE_GONE &&
                                            reason != Interface::FlashMod::OperationReturn::ATTR_VALUE_OPERATION_FAILURE_REASON_DEVICE_IDENTITY_NOT_READ)))
            result = Operations::RefusalKeepingWhatWasLeft(refusal, result);
        notChecked = proof->notChecked();
    }
    nameTheNodeGiven(result, o.device);
    const auto askAgain = [&proof](Core::Device& at) {
        return proof ? proof->askAgain(at) : Operations::DeviceIdentity::Reread(at);
    };
    const Operations::DeviceIdentity::Check afterwards =
        changing && result ? askAgain(*device) : Operations::DeviceIdentity::Check();
    // Every other device the commands reached (the processors of a flash
    // by product, a drive's controller) is asked again too: one put in its
    // place after its last command would be judged by the look that
    // follows as the one changed. Each replaced one as the words after
    // "another ", and its id.
    std::vector<std::pair<std::string, std::string>> replacedAfterwards;
    const auto replacedAfter = [&replacedAfterwards](Core::Device& at,
                                                     const Operations::DeviceIdentity::Check& check) {
        if (check.outcome != Operations::DeviceIdentity::Check::OTHER)
            return;
        const Operations::DeviceIdentity::Kind* atKind = Operations::DeviceIdentity::KindOf(at);
        const std::string id = at.getValueFor(Names::Device::ATTR_NAME_UNIQUE_ID);
        replacedAfterwards.emplace_back(std::string(atKind != nullptr ? atKind->word : "device") +
                                            " than the one discovered answers at " + Render::printable(id) + ": " +
                                            Render::printable(check.words),
                                        id);
    };
    replacedAfter(*device, afterwards);
    if (proof && changing && result) {
        const std::vector<Core::Device*> reached = proof->reached();
        std::vector<Common::shared_ptr<Core::Device>> held(reached.size());
        inTree(session.root(), reached, held);
        for (const Common::shared_ptr<Core::Device>& other : held)
            if (other && other.get() != &*device)
                replacedAfter(*other, askAgain(*other));
    }
    // A change whose commands may have reached another device than the
    // one discovered did not succeed, whatever the commands answered.
    if (!replacedAfterwards.empty() && result) {
        Core::OperationReturn replaced(Names::OperationReturn::ATTR_VALUE_STATUS_FAILURE);
        Core::AttributePublisher::Publish(
            replaced, Names::OperationReturn::ATTR_NAME_OPERATION_FAILURE_REASON,
            std::string(Interface::FlashMod::OperationReturn::ATTR_VALUE_OPERATION_FAILURE_REASON_DEVICE_REPLACED));
        Core::AttributePublisher::Publish(replaced,
                                          Interface::FlashMod::OperationReturn::ATTR_NAME_OPERATION_FAILURE_REASON_COMMENT,
                                          "after the change's commands another " + replacedAfterwards.front().first +
                                              "; they may have reached it");
        Core::AttributePublisher::Publish(replaced, Names::OperationReturn::ATTR_NAME_UNIQUE_ID,
                                          replacedAfterwards.front().second);
        result = replaced;
    }
    proof.reset();
    // The look after the change finds the nodes as they are now.
    const std::string movedNode = nodes.release();
    // A raw command refused with its node, or never sent because the device
    // could not be asked who it is, came back with nothing to show.
    const bool rawReceived =
        raw.active() && sameDrive && !refusedWhereSent && (movedNode.empty() || nodes.passed() != 0);
    if (changing) {
        // The device is read afresh, to show what it runs now.
        progress.stage("re-reading the device");
        revisions.readAfter(session);
        progress.finish(static_cast<bool>(result));
    }
    typedef Client::Changes::Revisions Revisions;
    // A failed result is judged too: each device's verdict rests on what it
    // reports afterwards (one processor of several may have changed).
    const Revisions::Verdict verdict = changing ? revisions.judge(result) : Revisions::CHANGED;

    // An argument the operation refused is the command line's fault:
    // nothing was sent, so there is no reply to show.
    const std::string status = result.getValueFor(Names::OperationReturn::ATTR_NAME_STATUS);
    const bool badArgument =
        !result && (status == Names::OperationReturn::ATTR_VALUE_STATUS_ARGUMENT_INVALID ||
                    status == Names::OperationReturn::ATTR_VALUE_STATUS_ARGUMENT_MISSING ||
                    result.getValueFor(Names::OperationReturn::ATTR_NAME_OPERATION_FAILURE_REASON) ==
                        Interface::FlashMod::SEP::ATTR_VALUE_OPERATION_FAILURE_REASON_INVALID_ARGUMENT_COMBINATION);

    // What the operation wrote into the --buffer, after its result.
    if (o.json) {
        Render::Json out = withVersion(Render::resultJson(result));
        if (!o.buffer.empty())
            out["buffer"] = hexText(image);
        if (rawReceived && !badArgument)
            out["received"] = raw.report();
        if (changing)
            out["firmware"] = revisions.json();
        printJson(out);
    } else {
        print(Render::resultText(result));
        if (!o.buffer.empty())
            print("buffer (" + std::to_string(image.size()) + " bytes):\n" + hexDump(image));
        if (rawReceived && !badArgument)
            print(raw.report());
        if (changing)
            print(revisions.text());
    }
    if (!movedNode.empty()) {
        printError(nodes.refusalWords(onDevice, Client::Changes::needsConsent(o.operation, readOnly)));
        return Client::EXIT_STATUS_FAILURE;
    }
    const Operations::DeviceIdentity::Kind* kind = Operations::DeviceIdentity::KindOf(*device);
    const std::string kindWord = kind != nullptr ? kind->word : "device";
    if (!replacedAfterwards.empty()) {
        for (const auto& replaced : replacedAfterwards)
            printError(Render::echo(o.operation) + " on " + Render::echo(o.device) + ": after the change's commands another " +
                       replaced.first + "; they may have reached it; look with 'vorn show " +
                       Render::printable(replaced.second) + "'");
        return Client::EXIT_STATUS_FAILURE;
    }
    if (afterwards.outcome == Operations::DeviceIdentity::Check::GONE) {
        // The commands went to the device discovered (it was asked before
        // them); only their evidence is missing.
        const std::string what = "the commands went to the " + kindWord + " discovered; it no longer answers at " +
                                 Render::printable(deviceId) + " (" + Render::printable(afterwards.words) +
                                 "), so the result is not confirmed";
        if (o.verify) {
            printError(what + " (--verify)");
            return Client::EXIT_STATUS_FAILURE;
        }
        Client::Diagnostics::warning(what);
        return Client::EXIT_STATUS_SUCCESS;
    }
    if (result && !nothingToCompare.empty())
        Client::Diagnostics::warning(Render::printable(deviceId) + ": " + Render::printable(nothingToCompare) +
                                     ": whether the commands reached the " + kindWord + " discovered is not known");
    // Every other device the commands reached that nothing told from
    // another, in words too.
    for (const std::string& unchecked : notChecked)
        if (unchecked.compare(0, deviceId.size() + 2, deviceId + ": ") != 0)
            Client::Diagnostics::warning(Render::printable(unchecked) +
                                         ": whether the commands reached the device discovered is not known");
    if (!result) {
        // Nothing was changed after a refused argument, and the exit status
        // says so.
        const std::string argument = result.getValueFor(Names::OperationReturn::ATTR_NAME_ARGUMENT_NAME);
        // The image's address and size are what --image (or --buffer) gives:
        // their absence is said in the option's words.
        const bool noImage = badArgument && o.image.empty() && o.buffer.empty() &&
                             (argument == Interface::FlashMod::PhysicalDrive::ATTR_NAME_BUFFER_SIZE ||
                              argument == Interface::FlashMod::PhysicalDrive::ATTR_NAME_BUFFER_ADDRESS);
        const std::string unconfirmed = Client::Changes::acceptedNotConfirmed(result, Render::echo(o.device));
        printError(Render::echo(o.operation) + " on " + Render::echo(o.device) +
                   (unconfirmed.empty() ? " did not succeed: " : ": " + unconfirmed + ": ") + Render::outcomeWords(result) +
                   (badArgument && !argument.empty() ? " (argument " + Render::printable(argument) + ")" : "") +
                   (noImage ? ": give --image FILE, the firmware image to write" : ""));
        // A file the operation wrote or read by name, and why not, in words.
        const int error =
            std::atoi(result.getValueFor(Names::OperationReturn::ATTR_NAME_OPERATION_FAILURE_REASON_ERRNO).c_str());
        const auto given = [&arguments](const std::string& name) {
            std::string value;
            for (const NameValue& argument : arguments)
                if (argument.first == name)
                    value = argument.second;
            return value;
        };
        if (o.operation == Interface::FlashMod::NVRAM::OPERATION_READ_NVRAM && error != 0) {
            const std::string file = given(Interface::FlashMod::NVRAM::ATTR_NAME_OUTPUT_FILE_NAME);
            printError("the NVRAM dump could not be written" + (file.empty() ? "" : " to " + Render::printable(file)) +
                       ": " + nvramDumpRefusal(error, file));
        }
        if (result.getValueFor(Names::OperationReturn::ATTR_NAME_OPERATION_FAILURE_REASON) ==
                Interface::FlashMod::UnavailableOperationReason::ATTR_VALUE_OPERATION_FAILURE_REASON_FILE_READ_ERROR &&
            error != 0)
            printError("the firmware file " +
                       Render::printable(given(Interface::FlashMod::ArrayController::ATTR_NAME_FIRMWARE_FILE_NAME)) +
                       " could not be read: " + Render::printable(Common::WholeFile::errnoWords(error)));
        return badArgument ? Client::EXIT_STATUS_USAGE : Client::EXIT_STATUS_FAILURE;
    }
    // A success that left the device on its old revision: pending (a
    // reset, reboot or activation runs it) is what was asked for; nothing
    // pending is not, and --verify fails it. An operation whose revision
    // nothing reports is said so, neither warned of nor failed.
    const std::string still = Render::printable(revisions.firstId().empty() ? deviceId : revisions.firstId()) +
                              " still runs firmware " +
                              Render::printable(revisions.before().empty() ? "(not reported)" : revisions.before());
    if (verdict == Revisions::PENDING) {
        Client::Diagnostics::note(still + ": pending: " + Render::printable(revisions.pendingReason));
    } else if (verdict == Revisions::NOT_READABLE) {
        Client::Diagnostics::note("no firmware revision compared after " + Render::printable(o.operation) + ": " +
                                  Render::printable(revisions.notReadable));
    } else if (verdict == Revisions::NOT_READ) {
        // A revision not read is no evidence of a change.
        // One the device reports only in part, equal before and after,
        // says which part it is.
        const std::string what = !revisions.notReadReason.empty()
            ? Render::printable(revisions.firstId().empty() ? deviceId : revisions.firstId()) + " reports " +
                  Render::printable(revisions.before()) + " before and after " + Render::printable(o.operation) +
                  ", but " + Render::printable(revisions.notReadReason) + ": the change is not confirmed"
            : "the firmware revision of " +
                                 Render::printable(revisions.firstId().empty() ? deviceId : revisions.firstId()) +
                                 " was not read after " + Render::printable(o.operation) + " (before: " +
                                 Render::printable(revisions.before().empty() ? "(not reported)" : revisions.before()) +
                                 "): " +
                                 (revisions.anotherDevice.empty() ? std::string()
                                                                  : Render::printable(revisions.anotherDevice) + ": ") +
                                 "the change is not confirmed";
        // Another device seen after the change fails the run.
        if (o.verify || !revisions.anotherDevice.empty()) {
            printError(what + (o.verify ? " (--verify)" : ""));
            return Client::EXIT_STATUS_FAILURE;
        }
        Client::Diagnostics::warning(what);
    } else if (verdict == Revisions::NOT_CONFIRMED) {
        // What the device shows was so before the operation too.
        const std::string what = still + " after " + Render::printable(o.operation) + ": " +
                                 Render::printable(revisions.notConfirmedReason) + ": the change is not confirmed";
        if (o.verify) {
            printError(what + " (--verify)");
            return Client::EXIT_STATUS_FAILURE;
        }
        if (revisions.notConfirmedWarns)
            Client::Diagnostics::warning(what);
        else
            Client::Diagnostics::note(what);
    } else if (verdict == Revisions::UNCHANGED) {
        const std::string what = still + " after " + Render::printable(o.operation) + " reported success, and " +
                                 (revisions.pending.empty() ? std::string("reports no pending revision")
                                                            : Render::printable(revisions.pending) + " is still pending");
        if (o.verify) {
            printError(what + " (--verify)");
            return Client::EXIT_STATUS_FAILURE;
        }
        Client::Diagnostics::warning(what);
    }
    return Client::EXIT_STATUS_SUCCESS;
}

int runCommand(int argc, char** argv);

// The commands of the command line; one not built is null.
struct Commands {
    CLI::App* discover = nullptr;
    CLI::App* show = nullptr;
    CLI::App* operations = nullptr;
    CLI::App* run = nullptr;
    CLI::App* batch = nullptr;
    CLI::App* watch = nullptr;
    CLI::App* help = nullptr;
};

void configureTop(CLI::App& app)
{
    app.set_version_flag("--version", versionText());
    app.require_subcommand(0, 1);
    app.footer("Every command discovers the devices afresh before it acts. DEVICE is a unique id, /dev node,\n"
               "PCI address or serial number.\n"
               "Exit status: 0 success; 1 the operation or the command failed (or --verify found the firmware\n"
               "unchanged); 2 a bad command line, an unknown or ambiguous device, an unknown operation, an\n"
               "operation the device does not offer, a refused argument, or a change not confirmed; 3 the look\n"
               "was incomplete (discover: something did not answer; the tree is printed with it marked).\n"
               "Run 'vorn COMMAND --help' for the options of a command; 'man vorn' for the whole.");
    app.failure_message([](const CLI::App* top, const CLI::Error& e) {
        // Point at the help of the command being parsed, when there is one.
        std::string help = "vorn";
        const std::vector<CLI::App*> commands = top->get_subcommands();
        const CLI::App* command = commands.empty() ? top : commands.back();
        if (!commands.empty())
            help += " " + command->get_name();
        // An unknown option also leaves a required argument unset; the
        // option is the mistake to name, not the argument.
        std::string what = e.what();
        // With fallthrough an option the command does not know goes to the
        // top level, which keeps it among its own leftovers.
        std::vector<std::string> extras = command->remaining();
        if (extras.empty())
            extras = top->remaining();
        if (dynamic_cast<const CLI::RequiredError*>(&e) && !extras.empty())
            what = "The following argument was not expected: " + extras.front();
        return "vorn: " + Render::echo(what) + " (see '" + help + " --help')\n";
    });
}

// Every command takes the operations to activate before it discovers.
void addActivate(CLI::App& command, Options& o)
{
    command
        .add_option("--activate", o.activate,
                    "Activate a declared operation (as 'vorn operations' names it) for every device type "
                    "that declared it, before discovery; may be repeated")
        ->type_name("OPERATION")
        ->expected(1)
        // One name each time: what follows is the command's own (an
        // operation's NAME=VALUE arguments).
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// The device argument every device command takes.
const char* const DEVICE_HELP =
    "The device: its unique id (e.g. MR:0), /dev node, PCI address (0000:03:00.0) or serial number";
CLI::App* addDiscover(CLI::App& app, Options& o)
{
    CLI::App* cmd = app.add_subcommand("discover", "Find the devices and print the device tree");
    cmd->add_flag("--attributes", o.attributes, "Print every attribute of every device");
    cmd->add_flag("--json", o.json, "Print the tree as JSON");
    cmd->add_flag("--xml", o.xml,
                  "Also write the debug XML dump of the tree (application.exe.xml in the working "
                  "directory)");
    cmd->add_option("-o,--output", o.columns,
                    "Columns of the tree, comma-separated: ID,TYPE,NODE,MODEL,SERIAL,FIRMWARE,SIZE,STATUS "
                    "(the default), PCI, WWID")
        ->type_name("COLUMNS");
    cmd->add_flag("-b,--bytes", o.bytes, "Print SIZE in bytes rather than in binary units");
    return cmd;
}

CLI::App* addShow(CLI::App& app, Options& o)
{
    CLI::App* cmd = app.add_subcommand("show", "Print every attribute of one device");
    cmd->add_option("DEVICE", o.device, DEVICE_HELP)->required();
    cmd->add_flag("--json", o.json, "Print the attributes as JSON");
    cmd->add_flag("--attributes", o.attributes, "Print the attributes as the system names them (NAME = VALUE)");
    return cmd;
}

CLI::App* addOperations(CLI::App& app, Options& o)
{
    CLI::App* cmd =
        app.add_subcommand("operations", "List the operations a device offers, why others are unavailable, and those run activates by name");
    cmd->add_option("DEVICE", o.device, DEVICE_HELP)->required();
    cmd->add_flag("--json", o.json, "Print the lists as JSON");
    cmd->add_flag("--arguments", o.describeArguments,
                  "List each operation's arguments: values, cardinality, default and current value");
    return cmd;
}

CLI::App* addRun(CLI::App& app, Options& o)
{
    CLI::App* cmd = app.add_subcommand(
        "run", "Run an operation on a device and print its result (exit status 0 only on success)");
    cmd->add_option("DEVICE", o.device, DEVICE_HELP)->required();
    cmd->add_option("OPERATION", o.operation,
                    "Operation name, as 'vorn operations' lists it; a declared operation not yet active is "
                    "activated first")
        ->required();
    cmd->add_option("ARGUMENTS", o.arguments, "Arguments of the operation, each NAME=VALUE");
    cmd->add_flag("--json", o.json, "Print the result as JSON");
    cmd->add_option("--image", o.image,
                    "Firmware image file: read whole and lent to the operation as its buffer address and size")
        ->type_name("FILE");
    cmd->add_option("--buffer", o.buffer,
                    "Lend the operation a zeroed writable buffer of N bytes as its buffer address and size; "
                    "its bytes are printed in hexadecimal after the result")
        ->type_name("N");
    Client::AddPassThroughOptions(*cmd, o.pass);
    cmd->add_flag("-y,--yes", o.yes,
                  "Run an operation that changes firmware or data without asking (needed without a terminal)");
    cmd->add_flag("--verify", o.verify,
                  "Fail (exit status 1) when a firmware change reported success but the device still runs its "
                  "old revision with nothing pending");
    return cmd;
}

CLI::App* addBatch(CLI::App& app, Options& o)
{
    CLI::App* cmd = app.add_subcommand(
        "batch", "Run one command a line (same grammar, '#' comments) in one process, so module-wide settings "
                 "apply to the commands after them");
    cmd->add_option("FILE", o.batchFile, "File of commands; '-' or none for standard input");
    cmd->add_flag("--keep-going", o.keepGoing, "Run every line even after one failed");
    return cmd;
}

CLI::App* addWatch(CLI::App& app, Options& o)
{
    CLI::App* cmd = app.add_subcommand(
        "watch", "Print device tree changes (added, removed, changed attributes) as they happen, until interrupted");
    cmd->add_option("--interval", o.watch.intervalSeconds, "Seconds between two looks at the devices (1 to 3600)")
        ->check(CLI::Range(1u, 3600u))
        ->type_name("SECONDS");
    cmd->add_option("--count", o.watch.count, "Stop after this many changes")->type_name("N");
    cmd->add_flag("--json", o.watch.json, "One JSON object a line");
    return cmd;
}

// The commands in the order the help lists them; help comes last.
struct CommandBuilder {
    const char* name;
    CLI::App* Commands::*slot;
    CLI::App* (*add)(CLI::App&, Options&);
};
const CommandBuilder COMMAND_BUILDERS[] = {
    {"discover", &Commands::discover, addDiscover}, {"show", &Commands::show, addShow},
    {"operations", &Commands::operations, addOperations}, {"run", &Commands::run, addRun},
    {"batch", &Commands::batch, addBatch}, {"watch", &Commands::watch, addWatch},
};
const char* const HELP_COMMAND = "help";

bool isCommandName(const char* word)
{
    for (const CommandBuilder& command : COMMAND_BUILDERS)
        if (std::strcmp(word, command.name) == 0)
            return true;
    return std::strcmp(word, HELP_COMMAND) == 0;
}

// The command a line names when it can be parsed with that command alone:
// the first word that is not an option names a command other than help,
// and no other word is a command's name (so no other command could have
// taken a word of it). Empty when the whole command line is needed.
// Building every command's options costs more than the rest of a short
// command's start, and the answer to a line parsed this way is the same.
std::string soleCommand(int argc, char** argv)
{
    std::string command;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr)
            return std::string();
        if (command.empty() && argv[i][0] != '-') {
            if (!isCommandName(argv[i]) || std::strcmp(argv[i], HELP_COMMAND) == 0)
                return std::string();
            command = argv[i];
        } else if (isCommandName(argv[i])) {
            return std::string();
        }
    }
    return command;
}

// The command line: every command, or only the one named (see
// soleCommand). A command's options are added in one order either way.
Commands buildCommandLine(CLI::App& app, Options& o, std::string& helpTopic, const std::string& only)
{
    configureTop(app);
    const auto wanted = [&only](const char* name) { return only.empty() || only == name; };
    Commands c;
    for (const CommandBuilder& command : COMMAND_BUILDERS)
        if (wanted(command.name))
            c.*command.slot = command.add(app, o);
    if (wanted(HELP_COMMAND)) {
        c.help = app.add_subcommand(HELP_COMMAND, "Print this help, or a command's ('vorn help COMMAND')");
        c.help->add_option("COMMAND", helpTopic, "The command whose options to print");
    }
    for (CLI::App* command : {c.discover, c.show, c.operations, c.run, c.batch, c.watch})
        if (command != nullptr)
            command->fallthrough();
    app.add_flag("-v,--verbose", o.verbosity,
                 "Write the library's log to standard error: the commands sent and their statuses; -vv adds data "
                 "dumps (never the bytes sent to a device)");
    app.add_flag("-q,--quiet", o.quiet, "Print errors only: no notes, warnings or progress");
    for (CLI::App* command : {c.discover, c.show, c.operations, c.run, c.watch})
        if (command != nullptr)
            addActivate(*command, o);
    return c;
}

bool parsed(const CLI::App* command)
{
    return command != nullptr && command->parsed();
}

int dispatch(int argc, char** argv, const std::string& only)
{
    CLI::App app{"vorn: storage controller discovery and firmware management", "vorn"};
    Options o;
    std::string helpTopic;
    const Commands c = buildCommandLine(app, o, helpTopic, only);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help, version and every mistake are answered by the whole
        // command line, as though the one command had not been picked.
        if (!only.empty())
            return dispatch(argc, argv, std::string());
        errno = 0;
        const int status = app.exit(e) == 0 ? Client::EXIT_STATUS_SUCCESS : Client::EXIT_STATUS_USAGE;
        // Help and version go out through std::cout: keep why it failed.
        if (!std::cout && g_writeError == 0)
            g_writeError = errno != 0 ? errno : EIO;
        return status;
    }

    o.columnsGiven = c.discover != nullptr && c.discover->get_option("--output")->count() > 0;
    if (parsed(c.help)) {
        // As --help prints them: the whole, or one command's under "vorn".
        if (helpTopic.empty()) {
            print(app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal));
            return Client::EXIT_STATUS_SUCCESS;
        }
        for (CLI::App* command : {c.discover, c.show, c.operations, c.run, c.batch, c.watch})
            if (command != nullptr && command->get_name() == helpTopic) {
                print(command->help(app.get_name()));
                return Client::EXIT_STATUS_SUCCESS;
            }
        throw CommandError("help: no command '" + Render::echo(helpTopic) +
                               "' (commands: discover, show, operations, run, batch, watch)",
                           Client::EXIT_STATUS_USAGE);
    }
    Client::Diagnostics::Scope diagnostics(o.verbosity, o.quiet);
    if (parsed(c.batch))
        return Client::Batch::run(o.batchFile, o.keepGoing, runCommand);
    if (parsed(c.watch)) {
        o.watch.activate = o.activate;
        Client::Watch::Output output;
        output.write = [](const std::string& text) {
            print(text);
            return flushOutput();
        };
        output.gone = outputGone;
        return Client::Watch::run(o.watch, output);
    }
    if (parsed(c.discover))
        return discover(o);
    if (parsed(c.show))
        return show(o);
    if (parsed(c.operations))
        return operations(o);
    if (parsed(c.run))
        return run(o);
    print(app.help());
    return Client::EXIT_STATUS_SUCCESS;
}

// A standard stream the caller closed is opened on /dev/null, so that no
// file the command opens takes its place; standard output and error are
// opened read-only there, so that writing to them still fails. The stand-in
// is closed on exec: a program the caller starts finds the stream closed,
// as the caller left it.
void guardStandardStreams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int opened = Common::openAt(AT_FDCWD, "/dev/null", O_RDONLY | O_CLOEXEC);
        if (opened != -1 && opened != fd) {
            dup3(opened, fd, O_CLOEXEC);
            close(opened);
        }
    }
}

// A word of the command line that is a null pointer, named in words.
void checkNoWordMissing(int argc, char** argv)
{
    for (int i = 0; i < argc; ++i)
        if (argv[i] == nullptr)
            throw CommandError("argument " + std::to_string(i) + (i == 0 ? " (the program's name)" : "") +
                                   " of the command line is missing: argv[" + std::to_string(i) +
                                   "] is a null pointer (argc is " + std::to_string(argc) + ")",
                               Client::EXIT_STATUS_USAGE);
}

int runCommand(int argc, char** argv)
{
    // The handlers build no text of their own, so nothing can throw again
    // on the way out.
    try {
        checkNoWordMissing(argc, argv);
        return dispatch(argc, argv, soleCommand(argc, argv));
    } catch (const CommandError& e) {
        std::fprintf(stderr, "vorn: %s\n", e.what());
        return e.exitStatus();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vorn: internal error: %s\n", e.what());
    } catch (...) {
        std::fputs("vorn: internal error\n", stderr);
    }
    return Client::EXIT_STATUS_FAILURE;
}

// Output that did not reach standard output fails the command, whatever
// the command itself answered.
int outputChecked(int status)
{
    errno = 0;
    std::cout.flush();
    const bool flushed = std::fflush(stdout) == 0;
    if (g_writeError == 0 && (!flushed || std::ferror(stdout) || !std::cout))
        g_writeError = errno != 0 ? errno : EIO;
    // The log asked for is output too; when standard error itself is what
    // cannot be written, these words are lost with it, not the status.
    const int logError = Client::Diagnostics::takeLogWriteError();
    if (logError != 0)
        std::fprintf(stderr, "vorn: the log could not be written whole: %s\n", std::strerror(logError));
    if (g_writeError != 0)
        std::fprintf(stderr, "vorn: the output could not be written: %s\n", std::strerror(g_writeError));
    if (g_writeError == 0 && logError == 0)
        return status;
    return status == Client::EXIT_STATUS_SUCCESS ? Client::EXIT_STATUS_FAILURE : status;
}

}  // namespace

namespace {

// Set while a call runs: a second call (another thread's) is refused.
std::atomic<bool> g_callRunning(false);

class OneCall {
public:
    OneCall() : m_taken(!g_callRunning.exchange(true)) {}
    ~OneCall()
    {
        if (m_taken)
            g_callRunning = false;
    }
    bool taken() const { return m_taken; }

    OneCall(const OneCall&) = delete;
    OneCall& operator=(const OneCall&) = delete;

private:
    bool m_taken;
};

}  // namespace

int flash(int argc, char** argv)
{
    // Before anything else: the streams, the held signal, the command
    // line's state and the change lock are the running call's.
    OneCall call;
    if (!call.taken()) {
        std::fputs("vorn: another call is running in this process: the library takes one call at a time "
                   "(nothing was done)\n",
                   stderr);
        return Client::EXIT_STATUS_FAILURE;
    }
    guardStandardStreams();
    g_writeError = 0;
    std::clearerr(stdout);
    std::cout.clear();
    if (argc <= 0 || argv == nullptr) {
        printError("no command was given (the command line is empty)");
        return Client::EXIT_STATUS_USAGE;
    }
    int status;
    {
        // The output of a finished change is written before a signal it
        // held ends the process, and a closed output or a file-size limit
        // fails the command (exit status 1) instead of ending it by SIGPIPE
        // or SIGXFSZ; the caller's signal actions and mask come back at the
        // end (signalscope.h).
        Client::SignalScope scope;
        status = outputChecked(runCommand(argc, argv));
    }
    // A signal held while a change ran ends the command once it finished,
    // as the signal would have: 128 plus its number.
    const int held = Client::SignalScope::heldByChange();
    return held != 0 ? 128 + held : status;
}
