// NVMe identify and logs from a drive: identify controller and namespace,
// and the extended read of the SMART / health log through the native route
// and the SCSI fall-back.
#include "fuzzdevices.h"
#include "physicaldrive.h"
#include "readextendedinfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::Input in(data, size);
    Fuzz::NvmeDevice nvme(in);
    Fuzz::ScsiDevice scsi(in);

    NVMEIdentifyController controller;
    controller(nvme);
    NVMEIdentifyNamespace space;
    space(nvme);

    Common::shared_ptr<Core::Device> drive(new Schema::PhysicalDrive("", 1, Schema::PhysicalDrive::DRIVE_TYPE_DATA, 0));
    Operations::ReadExtendedInfo extended;
    extended.PublishLogInfoNVME(*drive, nvme, scsi);
    return 0;
}
