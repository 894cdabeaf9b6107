// One run of each operation that changes a device (an operation that asks
// first: client/src/changes.cpp), on a simulated machine where it runs.
// The whole-program tests run them; the client's tests check the list
// against the operations the modules declare, so an operation that changes
// a device and has no run here fails there.
#ifndef VORN_E2E_CHANGINGRUNS_H
#define VORN_E2E_CHANGINGRUNS_H

namespace E2e {

struct ChangingRun {
    const char* operation;
    // The machine and the device it runs on, and what it runs with there
    // (the files named are written by the test: disk.img, tape.img,
    // controller.img, sep.img, backplane.img, carrier.img, cache.img, nvme.img,
    // four).
    // components.json: rack-server with a drive carrier, a cache module and
    // an inactive ROM image of its own (the test writes it). No machine: none of the simulated
    // machines offers it, for `gap`.
    const char* machine;
    const char* device;
    const char* arguments;
    const char* gap;
};

const ChangingRun kChangingRuns[] = {
    {"OPERATION_WRITE_FLASH_ARRAY_CONTROLLER_FIRMWARE", "rack-server", "AC:2967214010", "--image controller.img",
     nullptr},
    {"OPERATION_WRITE_FLASH_PHYSICAL_DRIVE", "rack-server", "AC:2967214010,PD:0.0", "--image disk.img", nullptr},
    {"OPERATION_WRITE_FLASH_PHYSICAL_DRIVE", "rack-server", "NONVLPD:3316001179", "--image nvme.img", nullptr},
    {"OPERATION_PHYSICAL_DRIVE_WRITE_DEFERRED_UPDATE", "rack-server", "AC:2967214010,PD:0.0", "--image disk.img",
     nullptr},
    {"OPERATION_WRITE_FLASH_TAPE_DRIVE", "rack-server", "AC:2967214010,TD:3", "--image tape.img", nullptr},
    {"OPERATION_WRITE_FLASH_DRIVE_KESTRUNE", "components.json", "AC:2967214010,PD:0.0", "--image carrier.img", nullptr},
    {"OPERATION_WRITE_FLASH_FBWC", "components.json", "AC:2967214010", "--image cache.img", nullptr},
    {"OPERATION_WRITE_FLASH_NVRAM", "enclosure-server", "AC:2967214010", "--buffer 256 ATTR_NAME_BMIC_I2C_ID=5",
     nullptr},
    {"OPERATION_WRITE_TOGGLE_ACTIVE_ROM_IMAGE", "components.json", "AC:2967214010", "", nullptr},
    {"OPERATION_WRITE_SOFT_RESET_ARRAY_CONTROLLER", "rack-server", "AC:2967214010", "", nullptr},
    {"OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE", "rack-server", "AC:2967214010",
     "ATTR_NAME_BACKGROUND_ACTIVITY_STATE=ATTR_VALUE_BACKGROUND_ACTIVITY_STATE_DISABLE", nullptr},
    // A controller's processors of one product, one after the other; an
    // adapter's, by two workers at once.
    {"OPERATION_WRITE_FLASH_SEP_FIRMWARE", "enclosure-server", "AC:2967214010",
     "--image sep.img --activate OPERATION_DISCOVER_SEPS ATTR_NAME_PRODUCT_ID=ENCPROD-48", nullptr},
    {"OPERATION_WRITE_FLASH_SEP_FIRMWARE", "enclosure-server", "HBA:4166875301",
     "--image sep.img --activate OPERATION_DISCOVER_SEPS ATTR_NAME_PRODUCT_ID=ENCPROD-48 "
     "ATTR_NAME_FLASH_TYPE=ATTR_VALUE_FLASH_TYPE_PARALLEL",
     nullptr},
    {"OPERATION_WRITE_FLASH_SES_FIRMWARE", "enclosure-server", "AC:2967214010,S:16",
     "--image sep.img ATTR_NAME_SCSI_WRITE_BUFFER_MODE=7 --activate OPERATION_DISCOVER_SEPS", nullptr},
    {"OPERATION_WRITE_RESET_SEP", "enclosure-server", "AC:2967214010,S:16", "--activate OPERATION_DISCOVER_SEPS",
     nullptr},
    {"OPERATION_WRITE_FLASH_BACKPLANE_PIC", "enclosure-server", "AC:2967214010,SE:BPUBM520",
     "--image backplane.img", nullptr},
    // Raw commands that change their device.
    {"OPERATION_WRITE_SCSI_COMMAND", "rack-server", "AC:2967214010,PD:0.0",
     "--cdb 3b0a0000000000000400 --data-out four", nullptr},
    {"OPERATION_READ_SCSI_COMMAND", "rack-server", "AC:2967214010,PD:0.0",
     "--cdb 4D01400000000000FC00 --data-in 252", nullptr},
    {"OPERATION_WRITE_BMIC_COMMAND", "rack-server", "AC:2967214010", "--bmic 0xC0 --data-out four", nullptr},
    {"OPERATION_READ_BMIC_COMMAND", "rack-server", "AC:2967214010", "--bmic 0x80,0x30000", nullptr},
    {"OPERATION_SEND_ATA_COMMAND", "rack-server", "AC:2967214010,PD:2.0", "--ata 0000000000000000020000000000ef00",
     nullptr},
    {"OPERATION_SEND_SMP_COMMAND", nullptr, nullptr, nullptr,
     "no simulated machine offers an expander an SMP route (rack-server's controller lists one, through a node "
     "that carries none)"},
};

}  // namespace E2e

#endif
