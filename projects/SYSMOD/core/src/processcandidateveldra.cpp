// A candidate array controller is proved reachable and completed with what
// only its driver can tell.
#include "adapterdiscoveryhelpers.h"

#include "busynodes.h"
#include "commonstring.h"
#include "opendevicenode.h"
#include "scsicommandhandler.h"
#include "sendioctl.h"
#include "sysmodcommand.h"
#include "sysmodlog.h"
#include "sysmodtext.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <linux/cciss_ioctl.h>
#include <sys/ioctl.h>

namespace Interface {
namespace SysMod {
namespace Discovery {

using namespace Core::SysMod;

namespace {

const std::size_t kSerialPageSize = 96;

void ReadDriverFacts(OpenDeviceNode& node, std::string (&table)[DEVICE_PROPERTY_COUNT])
{
    unsigned int error = 0;
    std::uint32_t version = 0;
    if (SendIOCTL(node.m_fd, CCISS_GETDRIVVER, &version, error, 10)) {
        char text[48];
        if (table[SPID_DRIVER_NAME] == "smartpqi")
            std::snprintf(text, sizeof text, "%d.%d.%d", static_cast<int>(version >> 28),
                          static_cast<int>((version >> 24) & 0x0F), static_cast<int>((version >> 16) & 0xFF));
        else
            std::snprintf(text, sizeof text, "%d.%d.%d", static_cast<int>(version >> 16),
                          static_cast<int>((version >> 8) & 0xFF), static_cast<int>(version & 0xFF));
        table[SPID_DRIVER_VERSION] = text;
    }
    cciss_pci_info_struct pci;
    std::memset(&pci, 0, sizeof pci);
    if (SendIOCTL(node.m_fd, CCISS_GETPCIINFO, &pci, error, 10)) {
        char text[16];
        std::snprintf(text, sizeof text, "%04X%02X%02X%02X", static_cast<unsigned int>(pci.domain),
                      static_cast<unsigned int>(pci.bus), static_cast<unsigned int>(pci.dev_fn >> 3),
                      static_cast<unsigned int>(pci.dev_fn & 7));
        table[SPID_PCI_LOCATION] = text;
    }
}

// Page 80h on the controller's node (an aacraid controller's at the
// address of its own virtual device, through the adapter's raw SRB): false
// when it did not complete with GOOD status (`error` the status or the
// node's error); `serial` empty when the page holds none.
bool ControllerPage80(OpenDeviceNode& node, const std::string (&table)[DEVICE_PROPERTY_COUNT], std::string& serial,
                      int& error)
{
    const bool sis = Text::ToNumber<unsigned short>(table[SPID_PROTOCOL]) == SPT_SIS;
    const std::string address = sis ? table[SPID_PROTOCOL_ADDRESS] : std::string();
    unsigned char cdb[6] = {0x12, 0x01, 0x80, 0x00, static_cast<unsigned char>(kSerialPageSize), 0x00};
    unsigned char page[kSerialPageSize];
    std::memset(page, 0, sizeof page);
    unsigned int length = sizeof page;
    unsigned int senseLength = 0;
    unsigned char status = 0;
    SCSICommandHandler handler;
    bool sent = handler.SendSCSICommand(node, sis ? SPT_SIS : SPT_SCSI, address, address, "ARRAY_CONTROLLER",
                                        Command::TRANSFER_FROM_DEVICE, cdb, sizeof cdb, page, length, 1, nullptr,
                                        senseLength, status, nullptr);
    serial.clear();
    // A reply that did not complete with GOOD status holds no page.
    if (!sent || status != 0) {
        error = sent ? static_cast<int>(status) : static_cast<int>(handler.m_lastError);
        return false;
    }
    const std::size_t pageLength = page[3];
    if (pageLength <= 4)
        return true;
    const std::size_t count = std::min(pageLength, sizeof page - 4);
    const char* text = reinterpret_cast<const char*>(page + 4);
    serial = Common::Trim(std::string(text, ::strnlen(text, count)));
    return true;
}

void ReadSerialNumber(OpenDeviceNode& node, std::string (&table)[DEVICE_PROPERTY_COUNT])
{
    std::string serial;
    int error = 0;
    if (!ControllerPage80(node, table, serial, error)) {
        Log::Line(Log::LEVEL_DISCOVERY, "SCSI Inquiry command failed. Code: %d. BaseID: %s. Node: %s", error,
                  table[SPID_BASE_ID].c_str(), table[SPID_DEVICE_NODE].c_str());
        return;
    }
    if (!serial.empty())
        table[SPID_SERIAL_NUMBER] = serial;
}

void ListBusy(std::string (&table)[DEVICE_PROPERTY_COUNT], NodeState state, Common::list<std::string>& arrayControllers)
{
    table[SPID_STATUS] = BusyNodes::StatusWord(state);
    table[SPID_SLOT] = "UNKNOWN";
    if (table[SPID_PCI_LOCATION].empty())
        table[SPID_PCI_LOCATION] = PciLocationOf(FMItem::baseName(table[SPID_BASE_ID]));
    Log::Line(Log::LEVEL_DISCOVERY, "Discovered Karnovel/HBA controller, not read this look. BaseID: %s. Node: %s. "
              "Status: %s", table[SPID_BASE_ID].c_str(), table[SPID_DEVICE_NODE].c_str(), table[SPID_STATUS].c_str());
    arrayControllers.push_back(toDeviceInfo(table));
}

} // namespace

bool ProcessCandidateVeldra(std::string (&table)[DEVICE_PROPERTY_COUNT], Common::list<std::string>& arrayControllers,
                            EnStorageAdapterType type)
{
    table[SPID_STATUS] = "OK";
    bool result = false;
    if (type == ADAPTER_SIS) {
        FMDirectory adapterDirectory(table[SPID_BASE_ID]);
        std::string node;
        if (!GetAACNodeName(adapterDirectory, node))
            return false;
        table[SPID_DEVICE_NODE] = node;
        result = GetSISAdapterInfo(table);
        if (result) {
            OpenDeviceNode opened(table, true);
            if (opened.isOpen())
                ReadSerialNumber(opened, table);
        }
    } else if (type == ADAPTER_CISS || type == ADAPTER_PQI) {
        // Identification only reads.
        OpenDeviceNode node(table, true);
        if (!node.isOpen() && node.m_state != NODE_OPENED && node.m_state != NODE_NOT_OPENED) {
            // Busy for a moment (held by another program): the controller
            // its PCI function and driver say it is, not read this look.
            // Its PCI location is its function's, as the driver would
            // report it.
            ListBusy(table, node.m_state, arrayControllers);
            return true;
        }
        if (!node.isOpen()) {
            Log::Line(Log::LEVEL_DISCOVERY, "Unable to open node for Veldra. BaseID: %s. Node: %s",
                      table[SPID_BASE_ID].c_str(), table[SPID_DEVICE_NODE].c_str());
            return false;
        }
        if (!node.m_isBsg)
            ReadDriverFacts(node, table);
        // The legacy driver's node is its first logical drive: page 80h
        // there is the volume's serial number, not the controller's.
        if (table[SPID_DRIVER_ID] != "cciss")
            ReadSerialNumber(node, table);
        result = true;
    }
    if (result) {
        table[SPID_SLOT] = "UNKNOWN";
        Log::Line(Log::LEVEL_DISCOVERY, "Discovered Karnovel/HBA controller. BaseID: %s. Node: %s. Driver ID: %s",
                  table[SPID_BASE_ID].c_str(), table[SPID_DEVICE_NODE].c_str(), table[SPID_DRIVER_ID].c_str());
        arrayControllers.push_back(toDeviceInfo(table));
    }
    return result;
}

} // namespace Discovery
} // namespace SysMod
} // namespace Interface

namespace Interface {
namespace SysMod {
namespace Command {

bool ReadControllerIdentity(const std::string& handle, AdapterIdentityRequest& request)
{
    std::memset(request.serialNumber, 0, sizeof request.serialNumber);
    request.osError = 0;
    try {
        Core::SysMod::DevicePropertyTable table;
        Core::SysMod::toPropertyTable(handle, table);
        Core::SysMod::OpenDeviceNode node(table, true);
        if (!node.isOpen()) {
            request.osError = node.m_lastError != 0 ? node.m_lastError : ENODEV;
            return false;
        }
        std::string serial;
        int error = 0;
        if (!Interface::SysMod::Discovery::ControllerPage80(node, table, serial, error)) {
            request.osError = static_cast<std::uint32_t>(error);
            return false;
        }
        std::memcpy(request.serialNumber, serial.data(), std::min(serial.size(), sizeof request.serialNumber - 1));
        return true;
    } catch (...) {
        request.osError = EIO;
        return false;
    }
}

} // namespace Command
} // namespace SysMod
} // namespace Interface
