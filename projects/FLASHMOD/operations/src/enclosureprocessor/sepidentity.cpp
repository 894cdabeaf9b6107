/*
 * Reads an enclosure processor's address, product and location from the identify-physical-drive
 * reply, and decides later whether a processor seen again is the one recorded. IdentifyAndRecord
 * takes the picture beforehand; ReturnedAs then judges a fresh reply by address or product, and
 * LocationMatches by port and box. Replies live in a buffer of REPLY_SIZE bytes owned by the
 * caller, which Identify clears first, so after a failure the fields read as blank or zero.
 */
#include "sepidentity.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "arraycontrollernames.h"
#include "bufferlayouts.h"
#include "commonstring.h"
#include "copyptr.h"
#include "flashfinders.h"
#include "physicaldrive.h"
#include "processoraddress.h"
#include "replyreader.h"
#include "transportmixins.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

// Offsets in the identify-physical-drive reply.
const unsigned int PD_PORT = 112;
const unsigned int PD_BOX = 114;
const unsigned int PD_WWID = 142;
const unsigned int PD_PATHS_PRESENT = 1736;
const unsigned int PD_ACTIVE_PATH = 1738;
// Eight ports of two bytes each fill 1739 to 1754, which is why the boxes, one byte per path,
// start at 1755.
const unsigned int PD_PATH_PORTS = 1739;
const unsigned int PD_PATH_BOXES = 1755;
const unsigned int MAX_PATHS = 8;

// Every field is read from the reply's REPLY_SIZE bytes through the one
// bounded reader.
Common::ReplyReader Reader(const unsigned char* reply)
{
    return Common::ReplyReader(reply, SepIdentity::REPLY_SIZE);
}

// The two port characters up to a zero; empty when blank or "??".
std::string PortText(const Common::ReplyReader& reply, unsigned int offset)
{
    const std::string text = reply.text(offset, 2);
    if (text.empty() || text == "  " || text == "??")
        return std::string();
    return text;
}

// Both 0 and 255 come back as 0, the value that the rest of the class takes to mean that no box is
// known.
unsigned char ValidBox(unsigned char box)
{
    return box >= 1 && box <= 254 ? box : 0;
}

// The active path number when it names one of the eight entries and that
// entry's present bit is set.
bool ActiveEntry(const Common::ReplyReader& reply, unsigned int& active)
{
    // For active path 2 the bit tested is 0x04, so a present byte of 0x05 passes and 0x03 does
    // not. The number is stored even when the answer is false, so callers may use it only after
    // true.
    active = reply.u8(PD_ACTIVE_PATH);
    // Eight entries: a larger path number names none of them.
    return active < MAX_PATHS && (reply.u8(PD_PATHS_PRESENT) & (1u << active)) != 0;
}

} // namespace

Core::OperationReturn SepIdentity::Identify(Common::shared_ptr<Core::Device> storageSystem, unsigned short number,
                                            unsigned char (&reply)[REPLY_SIZE])
{
    std::memset(reply, 0, sizeof reply);
    ConcreteBMICDevice* bmic = storageSystem ? dynamic_cast<ConcreteBMICDevice*>(storageSystem.get()) : nullptr;
    if (bmic == nullptr)
        return Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);
    Common::copy_ptr<_PHYSICAL_DRIVE_STATUS> status = Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>::placeholder();
    Core::OperationReturn result = Schema::PhysicalDrive::identifyPhysicalDrive(storageSystem, *bmic, number, status, 0);
    // Copying the smaller of the two sizes keeps the copy inside both the reply and the status
    // structure.
    if (static_cast<bool>(result))
        std::memcpy(reply, status.get(), std::min<std::size_t>(sizeof reply, sizeof(_PHYSICAL_DRIVE_STATUS)));
    return result;
}

// Each pass writes two digits and a terminating zero that the next pass overwrites; the last zero
// lands in hex[16], hence 17 characters. Bytes 0x50 and 0x0A become "500A". A cleared reply gives
// sixteen zeros, not an empty string.
std::string SepIdentity::Address(const unsigned char* reply)
{
    char hex[17];
    for (unsigned int i = 0; i < 8; ++i)
        std::snprintf(hex + 2 * i, 3, "%02X", Reader(reply).u8(PD_WWID + i));
    return std::string(hex, 16);
}

std::string SepIdentity::Port(const unsigned char* reply)
{
    return PortText(Reader(reply), PD_PORT);
}

unsigned char SepIdentity::Box(const unsigned char* reply)
{
    return ValidBox(Reader(reply).u8(PD_BOX));
}

std::string SepIdentity::Product(const unsigned char* reply)
{
    return Reader(reply).raw(PRODUCT_OFFSET, PRODUCT_LENGTH);
}

// For path 3 the port is read at 1739 + 6 = 1745 and the box at 1755 + 3 = 1758. On false the
// outputs are left alone; on true they can still be empty and 0 when the entry itself is blank.
bool SepIdentity::ActivePath(const unsigned char* reply, std::string& port, unsigned char& box)
{
    const Common::ReplyReader reader = Reader(reply);
    unsigned int active = 0;
    if (!ActiveEntry(reader, active))
        return false;
    port = PortText(reader, PD_PATH_PORTS + 2 * active);
    box = ValidBox(reader.u8(PD_PATH_BOXES + active));
    return true;
}

// A failed identify is still recorded, from the cleared reply: the port is then empty and the box
// 0, and LocationMatches refuses every later reply.
void SepIdentity::IdentifyAndRecord(Common::shared_ptr<Core::Device> storageSystem, unsigned short number,
                                    unsigned char (&reply)[REPLY_SIZE])
{
    namespace AC = Interface::StorageMod::ArrayController;
    Identify(storageSystem, number, reply);
    Common::shared_ptr<Core::Device> controller = ArrayControllerBelow(storageSystem);
    Record(reply, controller && controller->hasAttributeAndIs(AC::ATTR_NAME_MULTI_PATH_SUPPORTED,
                                                              AC::ATTR_VALUE_MULTI_PATH_SUPPORTED_TRUE));
}

void SepIdentity::Record(const unsigned char* reply, bool multiPath)
{
    wwid = Address(reply);
    port = Port(reply);
    box = Box(reply);
    // The active path is recorded as an alternate only beside a known main location, because
    // LocationMatches gives up at once without one.
    if (multiPath && !port.empty() && box != 0) {
        std::string pathPort;
        unsigned char pathBox = 0;
        if (ActivePath(reply, pathPort, pathBox)) {
            alternatePort = pathPort;
            alternateBox = pathBox;
        }
    }
}

bool SepIdentity::LocationMatches(const unsigned char* reply) const
{
    if (port.empty() || box == 0 || Box(reply) == 0 || Port(reply).empty())
        return false;
    // Once an alternate is recorded, the active path alone decides and the main port and box are
    // not compared; a reply without a valid active path is then no match.
    if (!alternatePort.empty() && alternateBox != 0) {
        // The active entry's two port bytes and box byte as they stand.
        const Common::ReplyReader reader = Reader(reply);
        unsigned int active = 0;
        if (!ActiveEntry(reader, active))
            return false;
        return reader.raw(PD_PATH_PORTS + 2 * active, 2) == alternatePort &&
               reader.u8(PD_PATH_BOXES + active) == alternateBox;
    }
    return Port(reply) == port && Box(reply) == box;
}

// The reply should come from an identify that succeeded, since the address in a cleared one says
// nothing. For other products the address rules decide from the product, its revision and both
// addresses.
bool SepIdentity::ReturnedAs(const unsigned char* reply, const std::string& product, float revision) const
{
    // A product that comes back wherever it likes is known by its product.
    if (ProcessorAddress::Of(product) == ProcessorAddress::ANY_ADDRESS)
        return Address(reply) == wwid || Common::TrimRight(Product(reply)) == Common::TrimRight(product);
    return ProcessorAddress::MayComeBackAt(product, revision, wwid, Address(reply));
}

// Port and box fall back to the alternate separately. Port "1I" and box 2 read "1I:2"; with
// nothing known the text is ":0".
std::string SepIdentity::LocationText() const
{
    const std::string where = port.empty() ? alternatePort : port;
    return where + ":" + std::to_string(static_cast<unsigned int>(box != 0 ? box : alternateBox));
}

} // namespace Operations
