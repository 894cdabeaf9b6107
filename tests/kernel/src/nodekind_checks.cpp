// Every request the operating-system layer sends reaches the driver that
// owns the node it goes out on. The sg driver refuses every request it does
// not answer itself (the controllers' pass-throughs among them) on a
// descriptor not opened read-write (sg_ioctl_common), before the host
// driver sees it; QEMU has no array controller, so the check sends a
// controller command to each node kind there is, through the layer's own
// entry points: on an sg node of a plain disk the pass-through must come
// back from the host driver (ENOTTY, EINVAL), never EPERM from sg. SCSI
// commands of each direction and an NVMe identify go the same way.
//
// The same requests then go to a simulated machine of the same shape (an
// ATA disk with its sg, bsg and block nodes, an NVMe controller with a
// namespace): where the simulated kernel's outcome differs from the real
// one, the simulated machine is wrong.
#include "kernelcheck.h"
#include "probesupport.h"

#include "devicehandle.h"
#include "simmachine.h"
#include "sysmodcommand.h"
#include "sysmodrequests.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Probe;
using namespace Interface::SysMod::Command;
using Core::SysMod::DevicePropertyTable;

namespace {

// A handle as discovery writes it for a device reached directly; a
// controller's (protocol 0) addresses the controller itself.
std::string Handle(const std::string& node, const std::string& protocol)
{
    DevicePropertyTable t;
    t[Core::SysMod::SPID_DEVICE_NODE] = node;
    t[Core::SysMod::SPID_PROTOCOL] = protocol;
    if (protocol == "0") {
        t[Core::SysMod::SPID_PROTOCOL_ADDRESS] = "CISS:0000000000000000";
        t[Core::SysMod::SPID_DEVICE_TYPE] = "ARRAY_CONTROLLER";
    }
    return Core::SysMod::toDeviceInfo(t);
}

// What became of one request: the driver answered it (the device's own
// status may be a failure: the device models are not what is compared), the
// driver does not take that request, it was refused as not permitted (sg's
// open-mode rule, a capability), or another error.
std::string Class(unsigned int osError)
{
    if (osError == 0)
        return "answered";
    if (osError == ENOTTY || osError == EINVAL)
        return "not the driver's request";
    if (osError == EPERM)
        return "refused: not permitted";
    return "errno " + std::to_string(osError);
}

std::string ControllerCommand(const std::string& node, EnTransferType transfer)
{
    std::vector<unsigned char> data(512, 0);
    unsigned char sense[64] = {0};
    BMICRequest r;
    std::memset(&r, 0, sizeof r);
    r.opcode = 0x11;   // identify controller
    r.transferType = transfer;
    r.timeout = 10;
    r.data = data.data();
    r.dataLength = static_cast<unsigned int>(data.size());
    r.sense = sense;
    r.senseLength = sizeof sense;
    // On a plain disk the driver refuses the pass-through, or (bsg) the
    // disk answers ILLEGAL REQUEST to the controller opcode: nothing runs.
    SendBMICCommand(Handle(node, "0"), r);
    return Class(r.osError);
}

std::string ScsiCommand(const std::string& node, EnTransferType transfer)
{
    // INQUIRY (in); MODE SELECT(10) of a bare header, which changes
    // nothing (out); TEST UNIT READY (none).
    unsigned char inquiry[6] = {0x12, 0, 0, 0, 96, 0};
    unsigned char modeSelect[10] = {0x55, 0x10, 0, 0, 0, 0, 0, 0, 8, 0};
    unsigned char testUnitReady[6] = {0};
    std::vector<unsigned char> data(96, 0);
    unsigned char sense[64] = {0};
    SCSIRequest r;
    std::memset(&r, 0, sizeof r);
    r.transferType = transfer;
    r.timeout = 10;
    r.sense = sense;
    r.senseLength = sizeof sense;
    if (transfer == TRANSFER_FROM_DEVICE) {
        r.cdb = inquiry;
        r.cdbLength = sizeof inquiry;
        r.data = data.data();
        r.dataLength = 96;
    } else if (transfer == TRANSFER_TO_DEVICE) {
        r.cdb = modeSelect;
        r.cdbLength = sizeof modeSelect;
        r.data = data.data();
        r.dataLength = 8;
    } else {
        r.cdb = testUnitReady;
        r.cdbLength = sizeof testUnitReady;
    }
    SendSCSICommand(Handle(node, "5"), r);
    return Class(r.osError);
}

std::string NvmeIdentify(const std::string& node)
{
    std::vector<unsigned char> data(4096, 0);
    NVMERequest r;
    std::memset(&r, 0, sizeof r);
    r.transferType = TRANSFER_FROM_DEVICE;
    r.timeout = 10;
    r.commandWords[0] = 0x06;
    const std::uint64_t address = reinterpret_cast<std::uintptr_t>(data.data());
    r.commandWords[6] = static_cast<std::uint32_t>(address);
    r.commandWords[7] = static_cast<std::uint32_t>(address >> 32);
    r.commandWords[9] = static_cast<std::uint32_t>(data.size());
    r.commandWords[10] = 1;
    r.data = data.data();
    r.dataLength = static_cast<unsigned int>(data.size());
    SendNVMECommand(Handle(node, "7"), r);
    return Class(r.osError);
}

// Each request on each node: "node: request" -> outcome class.
std::map<std::string, std::string> Outcomes(const std::vector<std::string>& scsiNodes,
                                            const std::vector<std::string>& nvmeNodes)
{
    std::map<std::string, std::string> out;
    for (const std::string& node : scsiNodes) {
        out[node + ": controller command, data in"] = ControllerCommand(node, TRANSFER_FROM_DEVICE);
        out[node + ": controller command, data out"] = ControllerCommand(node, TRANSFER_TO_DEVICE);
        out[node + ": SCSI INQUIRY (in)"] = ScsiCommand(node, TRANSFER_FROM_DEVICE);
        out[node + ": SCSI MODE SELECT (out)"] = ScsiCommand(node, TRANSFER_TO_DEVICE);
        out[node + ": SCSI TEST UNIT READY (none)"] = ScsiCommand(node, TRANSFER_NONE);
    }
    for (const std::string& node : nvmeNodes) {
        out[node + ": NVMe identify"] = NvmeIdentify(node);
        out[node + ": controller command, data in"] = ControllerCommand(node, TRANSFER_FROM_DEVICE);
        out[node + ": SCSI INQUIRY (in)"] = ScsiCommand(node, TRANSFER_FROM_DEVICE);
    }
    return out;
}

// The simulated machine of the same shape: an ATA disk on an AHCI host
// with its sg, bsg and block nodes, and an NVMe controller with one
// namespace, under the names the real machine gave them.
std::string SimulatedShape(const std::string& sg, const std::string& bsgAddress, const std::string& block,
                           const std::string& nvme, const std::string& nvmeNamespace)
{
    const std::string host = bsgAddress.substr(0, bsgAddress.find(':'));
    std::string text = R"({"pci": [
      {"address": "0000:00:1f.2", "vendor": "0x8086", "device": "0x2922", "subsystem_vendor": "0x1af4",
       "subsystem_device": "0x1100", "class": "0x010601", "driver": "ahci",
       "hosts": [{"host": )" + host + R"(, "proc_name": "ahci", "devices": [
         {"address": ")" + bsgAddress + R"(", "type": 0, "vendor": "ATA", "model": "QEMU HARDDISK", "rev": "2.5+",
          "serial": "SIM0001", "sg": )" + sg.substr(2) + R"(, "block": {"name": ")" + block + R"(", "size": 65536}}
       ]}]})";
    if (!nvme.empty())
        text += R"(,
      {"address": "0000:00:05.0", "vendor": "0x1b36", "device": "0x0010", "subsystem_vendor": "0x1af4",
       "subsystem_device": "0x1100", "class": "0x010802", "driver": "nvme",
       "nvme": {"name": ")" + nvme + R"(", "model": "QEMU NVMe Ctrl", "serial": "SIMNVME1", "firmware": "8.0.0",
                "namespaces": [{"block": {"name": ")" + nvmeNamespace + R"(", "size": 65536}}]}})";
    text += "]}";
    return text;
}

std::string First(const std::string& dir, const std::string& prefix, bool (*wanted)(const std::string&))
{
    for (const std::string& name : List(dir, prefix))
        if (wanted(name))
            return name;
    return std::string();
}

} // namespace

KERNEL_CHECK_GROUP(server_node_kinds)
{
    // The first ATA disk (its sg, bsg and block nodes) and the first NVMe
    // controller with its first namespace.
    std::string sg;
    for (const std::string& name : List("/dev", "sg"))
        if (ReadText("/sys/class/scsi_generic/" + name + "/device/vendor") == "ATA") {
            sg = name;
            break;
        }
    if (sg.empty()) {
        KernelCheck::Get().Note("no ATA disk in this machine");
        return;
    }
    const std::string address = ScsiAddress(sg);
    const std::string block = First("/sys/class/scsi_generic/" + sg + "/device/block", "sd",
                                    [](const std::string&) { return true; });
    KREQUIRE("the ATA disk " + sg + " has a block node", !block.empty());
    KREQUIRE("the ATA disk " + sg + " has a bsg node", Exists("/dev/bsg/" + address));
    std::string nvme, nvmeNamespace;
    if (Exists("/dev/nvme0")) {
        nvme = "nvme0";
        if (Exists("/dev/nvme0n1"))
            nvmeNamespace = "nvme0n1";
    }
    const std::vector<std::string> scsiNodes = {"/dev/" + sg, "/dev/bsg/" + address, "/dev/" + block};
    std::vector<std::string> nvmeNodes;
    if (!nvme.empty()) {
        nvmeNodes.push_back("/dev/" + nvme);
        if (!nvmeNamespace.empty())
            nvmeNodes.push_back("/dev/" + nvmeNamespace);
    }

    const std::map<std::string, std::string> kernel = Outcomes(scsiNodes, nvmeNodes);
    for (const auto& entry : kernel) {
        KernelCheck::Get().Note(entry.first + ": " + entry.second);
        KCHECK(entry.first + " reaches the node's driver", entry.second != "refused: not permitted", entry.second);
    }
    // The controller's pass-through on the plain disk's sg node comes back
    // from the host driver.
    KCHECK_EQ("/dev/" + sg + ": the pass-through is the host driver's to refuse",
              kernel.at("/dev/" + sg + ": controller command, data in"), std::string("not the driver's request"));

    std::string error;
    std::unique_ptr<Sim::Machine> machine =
        Sim::Machine::FromJson(SimulatedShape(sg, address, block, nvme, nvmeNamespace), &error);
    KREQUIRE("the simulated machine of the same shape", machine != nullptr, error);
    machine->Install();
    const std::map<std::string, std::string> simulated = Outcomes(scsiNodes, nvmeNodes);
    machine->Uninstall();
    for (const auto& entry : kernel) {
        auto it = simulated.find(entry.first);
        KCHECK_EQ(entry.first + ": the simulated kernel answers as the real one",
                  it == simulated.end() ? std::string("(not sent)") : it->second, entry.second);
    }
}
