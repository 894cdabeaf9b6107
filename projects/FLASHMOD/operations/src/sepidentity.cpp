/*
 * Picks a drive's address, location and product out of an identify-physical-drive reply, and
 * remembers them so that a later reply can be compared. Identify fetches the reply into the
 * caller's array, Record keeps what it says, and LocationMatches holds a new reply against what
 * was kept. The readers take a bare pointer and check no length: the reply has to reach at least
 * offset 1762, the box of the last path.
 */
#include "sepidentity.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bufferlayouts.h"
#include "copyptr.h"
#include "physicaldrive.h"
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
// Eight ports of two bytes fill 1739 to 1754, which is why the boxes, one byte each, begin at
// 1755.
const unsigned int PD_PATH_PORTS = 1739;
const unsigned int PD_PATH_BOXES = 1755;
const unsigned int MAX_PATHS = 8;

std::string PortText(const unsigned char* bytes)
{
    const unsigned char* end = std::find(bytes, bytes + 2, 0);
    const std::string text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(end - bytes));
    if (text.empty() || text == "  " || text == "??")
        return std::string();
    return text;
}

// 0 and 255 are not box numbers; both come back as 0, which the rest of the code reads as no box.
unsigned char ValidBox(unsigned char box)
{
    return box >= 1 && box <= 254 ? box : 0;
}

} // namespace

Core::OperationReturn SepIdentity::Identify(Common::shared_ptr<Core::Device> storageSystem, unsigned short number,
                                            unsigned char (&reply)[REPLY_SIZE])
{
    // Cleared before anything can fail, so after a failure the reply decodes to no port and box 0
    // instead of stale data.
    std::memset(reply, 0, sizeof reply);
    ConcreteBMICDevice* bmic = storageSystem ? dynamic_cast<ConcreteBMICDevice*>(storageSystem.get()) : nullptr;
    if (bmic == nullptr)
        return Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);
    Common::copy_ptr<_PHYSICAL_DRIVE_STATUS> status;
    std::memset(status.get(), 0, sizeof(_PHYSICAL_DRIVE_STATUS));
    Core::OperationReturn result = Schema::PhysicalDrive::identifyPhysicalDrive(storageSystem, *bmic, number, status, 0);
    // The smaller of the two sizes bounds the copy; bytes of the reply beyond the structure stay
    // zero.
    if (static_cast<bool>(result))
        std::memcpy(reply, status.get(), std::min<std::size_t>(sizeof reply, sizeof(_PHYSICAL_DRIVE_STATUS)));
    return result;
}

std::string SepIdentity::Address(const unsigned char* reply)
{
    // Sixteen digits and a terminator. Each snprintf writes two digits and a zero that the next
    // pair overwrites; the last zero lands in hex[16].
    char hex[17];
    for (unsigned int i = 0; i < 8; ++i)
        std::snprintf(hex + 2 * i, 3, "%02X", reply[PD_WWID + i]);
    return std::string(hex, 16);
}

std::string SepIdentity::Port(const unsigned char* reply)
{
    return PortText(reply + PD_PORT);
}

unsigned char SepIdentity::Box(const unsigned char* reply)
{
    return ValidBox(reply[PD_BOX]);
}

std::string SepIdentity::Product(const unsigned char* reply)
{
    // Fixed length: padding blanks and zero bytes stay in the string, so a comparison has to allow
    // for them.
    return std::string(reinterpret_cast<const char*>(reply + PRODUCT_OFFSET), PRODUCT_LENGTH);
}

bool SepIdentity::ActivePath(const unsigned char* reply, std::string& port, unsigned char& box)
{
    // The path number is also a bit number in the mask of paths present: path 2 needs bit 04h. On
    // false, port and box are left as they were; on true they may still be empty or 0 when the
    // entry holds no valid value.
    const unsigned int active = reply[PD_ACTIVE_PATH];
    // Eight entries: a larger path number names none of them.
    if (active >= MAX_PATHS || (reply[PD_PATHS_PRESENT] & (1u << active)) == 0)
        return false;
    port = PortText(reply + PD_PATH_PORTS + 2 * active);
    box = ValidBox(reply[PD_PATH_BOXES + active]);
    return true;
}

void SepIdentity::Record(const unsigned char* reply, bool multiPath)
{
    wwid = Address(reply);
    port = Port(reply);
    box = Box(reply);
    // The active path is kept only beside a valid direct location, and only if the reply names a
    // path that is present; otherwise the alternate fields keep their former values.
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
    // An unknown port or box on either side is no match: two empty locations must not pass for the
    // same place.
    if (port.empty() || box == 0 || Box(reply) == 0 || Port(reply).empty())
        return false;
    // Once an alternate was recorded, the active path alone decides; the direct port and box then
    // only need to be valid, not equal.
    if (!alternatePort.empty() && alternateBox != 0) {
        std::string pathPort;
        unsigned char pathBox = 0;
        const unsigned int active = reply[PD_ACTIVE_PATH];
        if (active >= MAX_PATHS || (reply[PD_PATHS_PRESENT] & (1u << active)) == 0)
            return false;
        pathPort = std::string(reinterpret_cast<const char*>(reply + PD_PATH_PORTS + 2 * active), 2);
        pathBox = reply[PD_PATH_BOXES + active];
        return pathPort == alternatePort && pathBox == alternateBox;
    }
    return Port(reply) == port && Box(reply) == box;
}

std::string SepIdentity::LocationText() const
{
    // Port and box fall back to the alternate separately. Port "1I" with box 2 reads "1I:2"; with
    // nothing recorded at all the box part is 0.
    const std::string where = port.empty() ? alternatePort : port;
    return where + ":" + std::to_string(static_cast<unsigned int>(box != 0 ? box : alternateBox));
}

} // namespace Operations
