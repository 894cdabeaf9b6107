// The command layer against the real kernel: NVMe, controller and ATA
// command objects sent through the transport mix-ins and the command
// gateway, held against the reference tools (nvme) and the machine's own
// description (the IDE disk's serial and world wide name).
#include "kernelcheck.h"
#include "probesupport.h"

#include "atacommand.h"
#include "bmiccommand.h"
#include "devicehandle.h"
#include "nvmecommand.h"
#include "transportmixins.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Probe;

namespace {

// Describes a device to the transport classes as one string made from four properties. A property
// given as empty is still entered in the table, with an empty value.
std::string Handle(const std::string& node, const std::string& protocol, const std::string& busType,
                   const std::string& deviceType)
{
    Core::SysMod::DevicePropertyTable t;
    t[Core::SysMod::SPID_DEVICE_NODE] = node;
    t[Core::SysMod::SPID_PROTOCOL] = protocol;
    t[Core::SysMod::SPID_BUS_TYPE] = busType;
    t[Core::SysMod::SPID_DEVICE_TYPE] = deviceType;
    return Core::SysMod::toDeviceInfo(t);
}

// Reads a little-endian number by starting at the last byte: 10 27 gives 0x27, then 0x2710, which
// is 10000. Beyond 8 bytes the high ones would be shifted out.
unsigned long long Little(const unsigned char* bytes, size_t count)
{
    unsigned long long value = 0;
    // The test comes before the decrement, so the unsigned index ends cleanly after byte 0, and a
    // count of 0 gives 0.
    for (size_t i = count; i-- > 0;)
        value = (value << 8) | bytes[i];
    return value;
}

std::string Text(const unsigned char* bytes, size_t count)
{
    return Field(bytes, count);
}

// Fixed width and upper case, so two equal numbers always give equal text. The 16 digits and the
// null fit the 24 bytes.
std::string Hex16(unsigned long long value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%016llX", value);
    return text;
}

// Finds a SCSI generic node by its INQUIRY strings and answers the bare name, such as sg0, to
// which callers add /dev/. An empty product matches any, nodes that fail the INQUIRY are passed
// over, and an empty answer means no match. With several matches the first listed wins.
std::string FirstNode(const std::string& vendor, const std::string& product)
{
    for (const std::string& sg : List("/dev", "sg")) {
        Inquiry q = DecodeInquiry(SgIoV3("/dev/" + sg, InquiryCdb(96), 96));
        if (q.ok && q.vendor == vendor && (product.empty() || q.product == product))
            return sg;
    }
    return "";
}

// Counts the sends of a controller command.
class CountingBmicDevice : public ConcreteBMICDevice
{
public:
    explicit CountingBmicDevice(const std::string& handle) : ConcreteBMICDevice(handle, 0, 0) {}
    bool sendBMICCommand(BmicCommand& command) const override
    {
        // Counted before forwarding, so a send that fails counts too. The method is const, which
        // is why the counter is mutable.
        ++sends;
        return ConcreteBMICDevice::sendBMICCommand(command);
    }
    mutable int sends = 0;
};

// The NVMe counterpart, counting every send on the object. A check that wants the sends of one
// command must set the counter to zero first.
class CountingNvmeDevice : public ConcreteNVMEDevice
{
public:
    using ConcreteNVMEDevice::ConcreteNVMEDevice;
    bool sendNVMECommand(NVMECommand& command) const override
    {
        ++sends;
        return ConcreteNVMEDevice::sendNVMECommand(command);
    }
    mutable int sends = 0;
};

// A minimal controller command whose request points into the object itself, so the object has to
// live until the send is over.
class ControllerRead : public BmicCommand
{
public:
    ControllerRead()
    {
        m_request.opcode = 0x11;
        // The member's initializer has zeroed the buffer before this body runs, so a failed
        // command leaves zeros there and not stray bytes.
        m_request.data = data;
        m_request.dataLength = sizeof data;
    }
    unsigned char data[512] = {0};
};

}  // namespace

KERNEL_CHECK_GROUP(commandmod_nvme)
{
    std::vector<std::string> ctrls = List("/sys/class/nvme", "nvme");
    // The next line takes the first element, which needs a list that is not empty.
    KREQUIRE("NVMe controllers present", !ctrls.empty());
    const std::string node = "/dev/" + ctrls.front();
    CountingNvmeDevice device(Handle(node, "", "NVME", "NVME_DEVICE"));

    NVMEIdentifyController controller;
    KREQUIRE("identify controller", controller(device), std::to_string(controller.i32LowLevelStatus()));
    const std::string idCtrl = Run("nvme id-ctrl " + node);
    // Serial, model and firmware are fixed-width text fields that follow one another at bytes 4,
    // 24 and 64 (4 + 20 = 24, 24 + 40 = 64).
    KCHECK_EQ("identify controller serial equals nvme id-ctrl's", Text(controller.Buffer() + 4, 20),
              ToolValue(idCtrl, "sn"));
    KCHECK_EQ("identify controller model equals nvme id-ctrl's", Text(controller.Buffer() + 24, 40),
              ToolValue(idCtrl, "mn"));
    KCHECK_EQ("identify controller firmware equals nvme id-ctrl's", Text(controller.Buffer() + 64, 8),
              ToolValue(idCtrl, "fr"));

    NVMEIdentifyNamespace ns;
    KREQUIRE("identify namespace", ns(device), std::to_string(ns.i32LowLevelStatus()));
    // The tool is asked for namespace 1, so the command object's data has to be that namespace's
    // as well.
    const std::string idNs = Run("nvme id-ns " + node + " -n 1");
    // Size, capacity and use are three 8-byte little-endian block counts in a row, at bytes 0, 8
    // and 16.
    KCHECK_EQ("namespace size equals nvme id-ns's", Little(ns.Buffer(), 8), ToolNumber(ToolValue(idNs, "nsze")));
    KCHECK_EQ("namespace capacity equals nvme id-ns's", Little(ns.Buffer() + 8, 8),
              ToolNumber(ToolValue(idNs, "ncap")));
    KCHECK_EQ("namespace use equals nvme id-ns's", Little(ns.Buffer() + 16, 8), ToolNumber(ToolValue(idNs, "nuse")));

    NVMEGetSmartLog smart;
    KREQUIRE("SMART log", smart(device), std::to_string(smart.i32LowLevelStatus()));
    // Its fields are set off by tabs.
    std::string log = Run("nvme smart-log " + node);
    std::replace(log.begin(), log.end(), '\t', ' ');
    const auto* s = smart.result();
    KCHECK_EQ("critical warning equals nvme smart-log's", static_cast<unsigned long long>(s->criticalWarning),
              ToolNumber(ToolValue(log, "critical_warning")));
    KCHECK_EQ("available spare equals nvme smart-log's", static_cast<unsigned long long>(s->availableSpare),
              ToolNumber(ToolValue(log, "available_spare")));
    // These counters are 16 bytes wide in the log; the low 8 are compared, which is exact for any
    // count below 2^64.
    KCHECK_EQ("power cycles equal nvme smart-log's", Little(s->powerCycles, 8),
              ToolNumber(ToolValue(log, "power_cycles")));
    KCHECK_EQ("power-on hours equal nvme smart-log's", Little(s->powerOnHours, 8),
              ToolNumber(ToolValue(log, "power_on_hours")));
    KCHECK_EQ("unsafe shutdowns equal nvme smart-log's", Little(s->unsafeShutdowns, 8),
              ToolNumber(ToolValue(log, "unsafe_shutdowns")));

    // The emulated controller takes no firmware commands: the first chunk
    // fails and nothing more is sent; the commit fails after its one send.
    std::vector<unsigned char> image(10000, 0x5A);
    // The 10000 bytes are 2500 four-byte words, more than one chunk of 1024. A single send
    // therefore shows that the download stopped at the first failure.
    NVMEFirmwareDownload download(image.data(), 2500, 1024);
    // The identify and SMART commands above went through the same device and were counted.
    device.sends = 0;
    const bool downloaded = download(device);
    KCHECK("firmware download fails after one command", !downloaded && device.sends == 1,
           "sends " + std::to_string(device.sends) + ", low-level status " +
               std::to_string(download.i32LowLevelStatus()) + ", NVMe status " +
               std::to_string(download.wCommandStatus()));
    // The failure may show at either level, in the transport's status or in the drive's own, so
    // one nonzero value is enough.
    KCHECK("firmware download failure carries the drive's status",
           download.i32LowLevelStatus() != 0 || download.wCommandStatus() != 0);
    NVMEFirmwareCommit commit(NVMEFirmwareCommit::REPLACE_ACTIVATE_ON_RESET, 1, 60);
    // Cleared again so that the download's send is not counted; exactly one send then also rules
    // out a retry.
    device.sends = 0;
    const bool committed = commit(device);
    KCHECK("firmware commit fails after one command", !committed && device.sends == 1,
           "sends " + std::to_string(device.sends) + ", low-level status " +
               std::to_string(commit.i32LowLevelStatus()));
}

// Sends a controller command to a disk that does not know it, to see that the refusal comes back
// whole and is not sent again.
KERNEL_CHECK_GROUP(commandmod_controller_command)
{
    const std::string sg = FirstNode("Linux", "scsi_debug");
    KREQUIRE("a scsi_debug disk", !sg.empty());
    CountingBmicDevice device(Handle("/dev/" + sg, "5", "", ""));
    ControllerRead read;
    const bool result = read(device);
    KCHECK("controller command to a plain disk fails after one send", !result && device.sends == 1,
           "sends " + std::to_string(device.sends));
    // All three values are needed: the status alone would also fit another check condition, such
    // as a unit attention with key 0x06.
    KCHECK("its sense is ILLEGAL REQUEST, invalid command operation code",
           read.bScsiStatus() == 0x02 && read.bSenseKey() == 0x05 && read.bASC() == 0x20,
           "status " + std::to_string(read.bScsiStatus()) + ", key " + std::to_string(read.bSenseKey()) + ", ASC " +
               std::to_string(read.bASC()));
    KCHECK_EQ("its status text", std::string(read.statusDescription()), std::string("ATTR_VALUE_STATUS_FAILURE"));
}

// Runs only where the environment gives the disk's serial; elsewhere it leaves a note and returns
// without a failed check.
KERNEL_CHECK_GROUP(commandmod_ata)
{
    const std::string expected = Env("VORN_ATA_SERIAL");
    if (expected.empty()) {
        KernelCheck::Get().Note("no IDE disk in this machine");
        return;
    }
    // Disks behind the SCSI to ATA translation give ATA as their vendor and the model as the
    // product, so the product is left open.
    const std::string sg = FirstNode("ATA", "");
    KREQUIRE("an ATA disk behind SCSI generic", !sg.empty());
    ConcreteATADevice device(Handle("/dev/" + sg, "5", "SCSIPT", "PHYSICAL_DRIVE"));

    ATAIdentify identify;
    KREQUIRE("ATA identify", identify(device), identify.ResultRegisters());
    // The serial is the 20 characters at byte 20. ATA stores text with the two bytes of each word
    // swapped; none are swapped here, so the check relies on Buffer() being in reading order.
    std::string serial(reinterpret_cast<const char*>(identify.Buffer()) + 20, 20);
    // The field is padded with spaces, which the expected serial lacks. The empty test ends the
    // loop on a field of spaces alone.
    while (!serial.empty() && serial.back() == ' ')
        serial.pop_back();
    KCHECK_EQ("ATA identify serial", serial, expected);
    unsigned long long wwn = 0;
    // Most significant byte first, the reverse of Little: 50 00 C5 builds up to 0x5000C5.
    for (int i = 0; i < 8; ++i)
        wwn = (wwn << 8) | identify.Buffer()[216 + i];
    const std::string wantWwn = Env("VORN_ATA_WWN");
    // Both sides pass through Hex16, so a 0x prefix or lower-case digits in the expected text make
    // no difference.
    KCHECK_EQ("ATA identify world wide name", Hex16(wwn),
              Hex16(std::strtoull(wantWwn.empty() ? "0x5000c500a1b2c3d4" : wantWwn.c_str(), nullptr, 16)));

    // The disk keeps no general-purpose logs and aborts READ LOG EXT: the
    // command object must report the failure, with the drive's registers.
    std::vector<unsigned char> page(512, 0);
    // Asks for one 512-byte page, the exact size of the buffer.
    ATAReadLogExt read(0, 0, 1, page.data(), 512);
    KCHECK("READ LOG EXT to the IDE disk fails", !read(device), read.ResultRegisters());
}
