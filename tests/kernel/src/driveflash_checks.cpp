// The drive firmware flash operation on the real kernel: on a non-array
// drive made from a scsi_debug disk's handle, the WRITE BUFFER commands the
// kernel dispatches (scsi:scsi_dispatch_cmd_start in tracefs) are those
// sg_write_buffer sends for the same image and mode, and the data each one
// carries out (seen at the platform seam) is its slice of the image; mode 7
// in several chunks, whose every chunk scsi_debug follows with a unit
// attention, completes by sending each later chunk once more; two downloads
// in a row both succeed, the second sending its first command again. On a
// drive made from /dev/nvme0 the download fails with the emulated
// controller's status and no commit follows.
#include "kernelcheck.h"
#include "probesupport.h"
#include "scsidebugdisks.h"

#include "clientbuffers.h"
#include "devicehandle.h"
#include "flashmodinterface.h"
#include "flashmodnames.h"
#include "linuxplatform.h"
#include "nonveldraphysicaldrive.h"
#include "physicaldrivenames.h"
#include "standardscsicommands.h"
#include "vornmodnames.h"
#include "writeflashphysicaldrive.h"

#include <linux/nvme_ioctl.h>
#include <scsi/sg.h>
#include <sys/mount.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace Probe;

namespace {

namespace Names = Interface::FlashMod::PhysicalDrive;
namespace Return = Interface::VORNMod::OperationReturn;
typedef std::vector<unsigned char> Bytes;

// The Linux platform, keeping what each SG_IO and NVMe admin request asked.
class RecordingPlatform : public Core::SysMod::LinuxPlatform
{
public:
    struct Sent
    {
        Bytes cdb;
        Bytes dataOut;
    };
    int Ioctl(int fd, unsigned long request, void* argument) override
    {
        if (request == SG_IO && argument != nullptr) {
            const sg_io_hdr_t* header = static_cast<const sg_io_hdr_t*>(argument);
            if (header->interface_id == 'S') {
                Sent sent;
                sent.cdb.assign(header->cmdp, header->cmdp + header->cmd_len);
                if (header->dxfer_direction == SG_DXFER_TO_DEV && header->dxferp != nullptr)
                    sent.dataOut.assign(static_cast<const unsigned char*>(header->dxferp),
                                        static_cast<const unsigned char*>(header->dxferp) + header->dxfer_len);
                scsi.push_back(sent);
            }
        }
        if (request == NVME_IOCTL_ADMIN_CMD && argument != nullptr)
            nvmeOpcodes.push_back(static_cast<const struct nvme_admin_cmd*>(argument)->opcode);
        return LinuxPlatform::Ioctl(fd, request, argument);
    }
    std::vector<Sent> scsi;
    std::vector<unsigned int> nvmeOpcodes;
};

// Installs the recording platform for one scope.
class Recording
{
public:
    Recording() : m_before(Core::SysMod::SetPlatform(&platform)) {}
    ~Recording() { Core::SysMod::SetPlatform(m_before); }
    RecordingPlatform platform;

private:
    Core::SysMod::Platform* m_before;
};

// The CDBs of the WRITE BUFFER commands dispatched since the last
// ClearTrace, as "3b 05 00 ..." texts.
std::vector<std::string> TracedWriteBuffers()
{
    std::vector<std::string> cdbs;
    for (const TracedCommand& command : TracedCommands())
        if (command.cdb.compare(0, 2, "3b") == 0)
            cdbs.push_back(command.cdb);
    return cdbs;
}

std::string Joined(const std::vector<std::string>& texts)
{
    std::string all;
    for (const std::string& t : texts)
        all += "[" + t + "]";
    return all;
}

template <typename Drive>
Core::OperationReturn Flash(Drive& drive, Bytes& image, const std::vector<std::pair<const char*, std::string>>& more)
{
    Operations::WriteFlashPhysicalDrive operation;
    auto set = [&](const char* name, const std::string& value) {
        operation.SetArgument(Core::DeviceOperation::Argument(
            Core::DeviceOperation::ACTION_ABSOLUTE,
            Core::DeviceOperation::ArgumentValue(name, Core::AttributeValue(value))));
    };
    set(Names::ATTR_NAME_BUFFER_ADDRESS, std::to_string(reinterpret_cast<std::uintptr_t>(image.data())));
    set(Names::ATTR_NAME_BUFFER_SIZE, std::to_string(image.size()));
    for (const auto& argument : more)
        set(argument.first, argument.second);
    Interface::FlashMod::RegisterClientBuffer(image.data(), image.size(), false);
    Core::OperationReturn result = operation.visit(drive);
    Interface::FlashMod::UnregisterClientBuffer(image.data());
    return result;
}

std::string Status(const Core::OperationReturn& result)
{
    std::string text = result.getValueFor(Return::ATTR_NAME_STATUS);
    for (const char* name : {Return::ATTR_NAME_SCSI_SENSE_KEY, Return::ATTR_NAME_SCSI_ASC, Return::ATTR_NAME_SCSI_ASCQ,
                             Return::ATTR_NAME_LOW_LEVEL_STATUS, Return::ATTR_NAME_NVME_COMMAND_STATUS})
        if (result.hasAttribute(name))
            text += std::string(" ") + name + "=" + result.getValueFor(name);
    return text;
}

// Whether every WRITE BUFFER sent carried its slice of the image: the
// offset and length of its CDB.
bool DataOutIsTheImage(const std::vector<RecordingPlatform::Sent>& sent, const Bytes& image, std::string& why)
{
    for (const RecordingPlatform::Sent& s : sent) {
        if (s.cdb.size() < 10 || s.cdb[0] != 0x3B)
            continue;
        const std::size_t offset = (s.cdb[3] << 16) | (s.cdb[4] << 8) | s.cdb[5];
        const std::size_t length = (s.cdb[6] << 16) | (s.cdb[7] << 8) | s.cdb[8];
        if (s.dataOut.size() != length || offset + length > image.size() ||
            !std::equal(s.dataOut.begin(), s.dataOut.end(), image.begin() + static_cast<std::ptrdiff_t>(offset))) {
            why = "CDB " + Hex(s.cdb.data(), s.cdb.size()) + " carried " + std::to_string(s.dataOut.size()) +
                  " bytes that are not the image's";
            return false;
        }
    }
    return true;
}

} // namespace

KERNEL_CHECK_GROUP(driveflash_scsi)
{
    Interface::FlashMod::InitializeModule();
    const std::vector<std::string> nodes = DebugDiskNodes();
    KREQUIRE("a scsi_debug logical unit", !nodes.empty());
    const std::string node = nodes.front();
    std::string why;
    KREQUIRE("tracing of dispatched SCSI commands", StartTracing(why), why);
    KCHECK("no unit attention left from before", ClearAllUnitAttentions());

    // 69632 bytes: two whole chunks of 32768 and a last one of 4096.
    Bytes image(0x11000);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<unsigned char>(i * 13 + (i >> 9));
    const std::string file = "/tmp/driveflash.img";
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    Schema::NonVeldraPhysicalDrive drive(DirectScsiHandle(node), "");

    struct Case
    {
        const char* name;
        const char* mode;                  // the operation's mode argument; null: the default
        std::vector<std::string> reference; // the sg_write_buffer runs of the same download, each after
                                            // the unit attentions are cleared
        std::size_t resent;                 // chunks sent again after a unit attention
    } cases[] = {
        {"mode 5", "5", {"-m 5 -I " + file}, 0},
        {"mode 7 in chunks",
         "7",
         {"-m 7 -o 0 -l 32768 -I " + file, "-m 7 -o 32768 -s 32768 -l 32768 -I " + file,
          "-m 7 -o 65536 -s 65536 -l 4096 -I " + file},
         2},
        {"default: 0Eh in chunks then 0Fh", nullptr, {"-m 0xe -b 32768 -I " + file, "-m 0xf"}, 0},
    };
    for (const Case& c : cases) {
        const std::string name = c.name;
        KCHECK("no unit attention before " + name, ClearAllUnitAttentions());
        ClearTrace();
        Core::OperationReturn result;
        std::vector<RecordingPlatform::Sent> sent;
        {
            Recording recording;
            std::vector<std::pair<const char*, std::string>> more;
            if (c.mode)
                more.push_back({Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE, c.mode});
            result = Flash(drive, image, more);
            sent = recording.platform.scsi;
        }
        const std::vector<std::string> traced = TracedWriteBuffers();
        KCHECK(name + ": succeeds", static_cast<bool>(result), Status(result));
        // A chunk sent again follows itself in the trace.
        std::vector<std::string> ours;
        for (const std::string& cdb : traced)
            if (ours.empty() || ours.back() != cdb)
                ours.push_back(cdb);
        KCHECK(name + ": chunks sent again after a unit attention", traced.size() - ours.size() == c.resent,
               Joined(traced));
        std::size_t writeBuffers = 0;
        for (const RecordingPlatform::Sent& s : sent)
            writeBuffers += !s.cdb.empty() && s.cdb[0] == 0x3B;
        KCHECK(name + ": every dispatched WRITE BUFFER went through the platform", writeBuffers == traced.size(),
               std::to_string(writeBuffers) + " sent, " + std::to_string(traced.size()) + " dispatched");
        KCHECK(name + ": data out is the image's slices", DataOutIsTheImage(sent, image, why), why);

        KCHECK("no unit attention before sg_write_buffer " + name, ClearAllUnitAttentions());
        ClearTrace();
        for (const std::string& run : c.reference) {
            ClearAllUnitAttentions();
            Run("sg_write_buffer " + run + " " + node + " 2>&1");
        }
        const std::vector<std::string> reference = TracedWriteBuffers();
        KCHECK(name + ": sg_write_buffer sent WRITE BUFFER", !reference.empty(),
               TraceText().substr(0, 1500));
        KCHECK(name + ": the CDBs sg_write_buffer gives", ours == reference,
               "ours " + Joined(ours) + " sg_write_buffer " + Joined(reference));
    }

    // Two downloads in a row (mode 7 in one command each), the unit
    // attention of the first left for the second: both succeed, and the
    // second sends its command again.
    KCHECK("no unit attention before two downloads in a row", ClearAllUnitAttentions());
    ClearTrace();
    const std::vector<std::pair<const char*, std::string>> whole = {
        {Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE, "7"},
        {Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE, std::to_string(image.size())}};
    const Core::OperationReturn first = Flash(drive, image, whole);
    const Core::OperationReturn second = Flash(drive, image, whole);
    KCHECK("first of two downloads in a row succeeds", static_cast<bool>(first), Status(first));
    KCHECK("second of two downloads in a row succeeds", static_cast<bool>(second), Status(second));
    KCHECK("the second sends its command again after the unit attention", TracedWriteBuffers().size() == 3,
           Joined(TracedWriteBuffers()));
    KCHECK("no unit attention left", ClearAllUnitAttentions());
    std::remove(file.c_str());
}

KERNEL_CHECK_GROUP(driveflash_nvme)
{
    Interface::FlashMod::InitializeModule();
    std::vector<std::string> controllers = List("/sys/class/nvme", "nvme");
    KREQUIRE("NVMe controllers present", !controllers.empty());
    Core::SysMod::DevicePropertyTable t;
    t[Core::SysMod::SPID_DEVICE_NODE] = "/dev/nvme0";
    t[Core::SysMod::SPID_BUS_TYPE] = "NVME";
    t[Core::SysMod::SPID_DEVICE_TYPE] = "NVME_DEVICE";
    Schema::NonVeldraPhysicalDrive drive("", Core::SysMod::toDeviceInfo(t));
    Core::AttributePublisher::Publish(drive, Interface::StorageMod::PhysicalDrive::ATTR_NAME_PROTOCOL,
                                      Interface::StorageMod::PhysicalDrive::ATTR_VALUE_PROTOCOL_NVME);
    Bytes image(10000, 0x5A);
    Core::OperationReturn result;
    std::vector<unsigned int> opcodes;
    {
        Recording recording;
        result = Flash(drive, image, {});
        opcodes = recording.platform.nvmeOpcodes;
    }
    KCHECK("the download fails", !result, Status(result));
    // The firmware slot log is read first: the commit is judged by what it
    // changes there.
    KCHECK("the slot log, one download command and no commit", opcodes == (std::vector<unsigned int>{0x02, 0x11}),
           std::to_string(opcodes.size()) + " admin commands");
    // Invalid Command Opcode (generic status, type 0, code 01h) is the
    // controller's answer, not an operating-system error: it comes back as
    // the NVMe command status, and no low-level status is given.
    KCHECK_EQ("the result carries the controller's status", result.getValueFor(Return::ATTR_NAME_NVME_COMMAND_STATUS),
              std::string("1"));
    KCHECK_EQ("no low-level status", result.getValueFor(Return::ATTR_NAME_LOW_LEVEL_STATUS), std::string(""));
}
