// The keys a machine description may hold, one table per object kind.
//
// A key missing from its table is refused when the description is loaded,
// so a slip of the pen ("fial_nth") or a key where nothing reads it
// ("fail_nth" on an object that is no disk) cannot make a test pass
// without testing anything. Adding a key to the loader is adding one row
// to the table of the object that reads it:
//
//     {"new_key", VALUE, nullptr},          // a number, text, flag, or a
//                                           // list or object not looked into
//     {"new_object", NESTED, &kSomething},  // an object (or a list of them)
//                                           // whose keys are those of kSomething
//     {"new_map", MAP, &kSomething},        // an object of free names whose
//                                           // values are kSomething objects
//
// Tables are defined before the tables that name them.
#include "simmachinekeys.h"

#include "simjsonnumber.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Sim {

namespace {

using json = nlohmann::json;

// The choice made here steers CheckObject once a key is found: VALUE ends the descent, NESTED
// hands the value to Walk, and MAP hands over each member of the value under its own free name. A
// MAP value that is no object is passed over without complaint.
enum Nest {
    // Nothing below such a key is checked here, so a misspelt name inside "files" or "fields" gets
    // through this pass.
    VALUE,   // not looked into (numbers, texts, free-named objects such as "files")
    // The row must carry a kind, because CheckObject dereferences it without a test. The same
    // holds for MAP.
    NESTED,  // an object of the kind, or a list (of lists) of them
    MAP      // an object of free names, each value as NESTED
};

// Key points to a Kind while Kind holds a vector of Key, so one of the two has to be declared
// ahead of its definition.
struct Kind;

// One row of a table. The name is compared as text with the description's key, exactly and with
// regard to case; the kind pointer is not owned and refers to one of the constant tables below.
struct Key
{
    const char* name;
    Nest nest;
    const Kind* kind;
};

// The keys an object may hold are the union of its own rows, those of the included kinds and those
// of the kind that pick returns. Neither includes nor picks may lead back to a kind already being
// searched, or FindKey would recurse without end on an unknown key. Kinds are referred to by
// address, and KindName compares addresses, so a copy of a table would not count as the same kind.
// The tables are built during static initialisation, so checks belong after that.
struct Kind
{
    using Pick = const Kind* (*)(const json& object);

    // The defaults let a plain table give just its name and rows. A table with a pick but no
    // includes still has to write an empty list between them, as kPhysicalEntry does.
    Kind(const char* kindName, std::vector<Key> kindKeys, std::vector<const Kind*> kindIncludes = {},
         Pick kindPick = nullptr)
        : name(kindName), keys(std::move(kindKeys)), includes(std::move(kindIncludes)), pick(kindPick)
    {
    }

    const char* name;                      // for messages: "a disk", "an NVMe controller"
    std::vector<Key> keys;
    // These are searched after the kind's own rows, so an own row wins over an included one of the
    // same name.
    std::vector<const Kind*> includes;     // kinds whose keys this one takes too
    // A further kind chosen by what the object says of itself (a SCSI device
    // that is a controller takes no disk keys); null when there is none.
    Pick pick;
};

// --- disks -----------------------------------------------------------------

const Kind kFailNth{"a fail_nth entry", {
    {"opcode", VALUE, nullptr},
    {"nth", VALUE, nullptr},
    {"sense", VALUE, nullptr},
    {"host", VALUE, nullptr},
    {"status", VALUE, nullptr},
    {"alternate", VALUE, nullptr},
}};

// Both keys may be left out as far as this check goes: the tables say which names are allowed, not
// which are required or which belong together.
const Kind kShortReply{"a short_reply entry", {
    {"cdb", VALUE, nullptr},
    {"length", VALUE, nullptr},
}};

// These names count only inside "sanitize"; "progress" written directly on a disk is refused,
// since kDisk has no such row.
const Kind kSanitize{"a disk's sanitize", {
    {"block_erase", VALUE, nullptr},
    {"crypto_scramble", VALUE, nullptr},
    {"overwrite", VALUE, nullptr},
    {"in_progress", VALUE, nullptr},
    {"progress", VALUE, nullptr},
    {"failed", VALUE, nullptr},
    {"failed_in_failure_mode", VALUE, nullptr},
    {"completed", VALUE, nullptr},
}};

// The table does not weigh one key against another: "hex" beside "serial" and "bay" passes here,
// and whether the combination makes sense is outside this check.
const Kind kSectorImage{"a disk's sector_image", {
    {"lba", VALUE, nullptr},
    {"hex", VALUE, nullptr},
    {"serial", VALUE, nullptr},
    {"index", VALUE, nullptr},
    {"box", VALUE, nullptr},
    {"bay", VALUE, nullptr},
    {"length", VALUE, nullptr},
    {"checked", VALUE, nullptr},
}};

// Reached through the MAP row "log_pages", so the page names are free while the parameters are
// not. In {"log_pages": {"a": [{"code": 1, "hax": "00"}]}} the name "a" is accepted, the list is
// walked, and "hax" is refused at log_pages.a[0].
const Kind kLogParameter{"a log page parameter", {
    {"code", VALUE, nullptr},
    {"hex", VALUE, nullptr},
}};

// Reached through the MAP row "ata_log_pages". A page given as a plain text or number instead of
// an object has no keys to check and passes Walk.
const Kind kAtaLogPage{"an ATA log page", {
    {"le", VALUE, nullptr},
    {"be", VALUE, nullptr},
}};

// A tape's own vendor inquiry page.
const Kind kVendorPage{"a tape's vendor_page", {
    {"vendor", VALUE, nullptr},
    {"product", VALUE, nullptr},
}};

// Every disk model (drive, tape, enclosure processor, logical drive).
const Kind kDisk{"a disk", {
    {"id", VALUE, nullptr},
    {"vendor", VALUE, nullptr},
    {"product", VALUE, nullptr},
    {"model", VALUE, nullptr},
    {"revision", VALUE, nullptr},
    {"rev", VALUE, nullptr},
    {"serial", VALUE, nullptr},
    {"serial_page", VALUE, nullptr},
    {"blocks", VALUE, nullptr},
    {"block_size", VALUE, nullptr},
    {"sata", VALUE, nullptr},
    {"fixed_ata_sense", VALUE, nullptr},
    {"inquiry_type", VALUE, nullptr},
    {"t10", VALUE, nullptr},
    {"wwn", VALUE, nullptr},
    {"eui64", VALUE, nullptr},
    {"name_string", VALUE, nullptr},
    {"designators", VALUE, nullptr},
    {"rotation", VALUE, nullptr},
    {"rotation_in_mode_page", VALUE, nullptr},
    {"offset_boundary", VALUE, nullptr},
    {"download_minimum_blocks", VALUE, nullptr},
    {"download_maximum_blocks", VALUE, nullptr},
    {"ata_wwn", VALUE, nullptr},
    {"sanitize", NESTED, &kSanitize},
    {"vpd_page_d0", VALUE, nullptr},
    {"ata_logs", VALUE, nullptr},
    {"vpd80_length", VALUE, nullptr},
    {"sector_image", NESTED, &kSectorImage},
    {"log_pages", MAP, &kLogParameter},
    {"ata_log_pages", MAP, &kAtaLogPage},
    {"ata_timeout", VALUE, nullptr},
    {"fail_nth", NESTED, &kFailNth},
    {"short_reply", NESTED, &kShortReply},
    {"vendor_page", NESTED, &kVendorPage},
}};

// A place that holds a disk either described there or by its id.
const Kind kDiskReference{"a reference to a disk (\"disk\": id)", {
    {"disk", VALUE, nullptr},
}};

// Picks between the two forms for SCSI, CSMI and aacraid devices. The forms cannot be mixed: with
// "disk" present the disk's own keys are closed, so {"disk": "d1", "vendor": "X"} fails on
// "vendor" as a key of a reference. It does not return null, so callers can pass the result
// straight on.
const Kind* DiskOrReference(const json& object)
{
    // The mere presence of the key decides, whatever its value; even "disk": null makes the object
    // a reference.
    return object.contains("disk") ? &kDiskReference : &kDisk;
}

// --- expanders -------------------------------------------------------------

const Kind kExpanderPhy{"an expander phy", {
    {"attached", VALUE, nullptr},
    {"protocols", VALUE, nullptr},
    {"initiators", VALUE, nullptr},
    {"sas", VALUE, nullptr},
    {"attached_phy", VALUE, nullptr},
    {"virtual", VALUE, nullptr},
}};

// Shared by array controllers and CSMI adapters, so a row added here is accepted in both places.
const Kind kExpander{"an expander", {
    {"id", VALUE, nullptr},
    {"sas", VALUE, nullptr},
    {"phys", NESTED, &kExpanderPhy},
    {"reported_phys", VALUE, nullptr},
    {"smp_fails", VALUE, nullptr},
}};

// --- array controllers -----------------------------------------------------

// Where a controller reads the packed reply of a command ("replies",
// "faults" and the script's bmic_reply and bmic_fault).
const Kind kBmicAddress{"a controller command's address", {
    {"opcode", VALUE, nullptr},
    {"scsi", VALUE, nullptr},
    {"index", VALUE, nullptr},
    {"logical", VALUE, nullptr},
    {"drive", VALUE, nullptr},
    {"lun", VALUE, nullptr},
    {"box", VALUE, nullptr},
    {"second", VALUE, nullptr},
    {"parameter", VALUE, nullptr},
    {"write", VALUE, nullptr},
}};

// The address keys are included rather than nested, so a reply is one flat object: "opcode" and
// "index" stand beside "hex", not in an object of their own.
const Kind kBmicReply{"a controller reply", {
    {"layout", VALUE, nullptr},
    {"size", VALUE, nullptr},
    {"hex", VALUE, nullptr},
    {"fields", VALUE, nullptr},
    {"maps", VALUE, nullptr},
}, {&kBmicAddress}};

// Serves the controller's "faults" and, through kScriptBmicFault, the script's bmic_fault action.
// A new row opens the key in both, so both readers should know it.
const Kind kBmicFault{"a controller fault", {
    {"kind", VALUE, nullptr},
    {"sense", VALUE, nullptr},
    {"status", VALUE, nullptr},
    {"error", VALUE, nullptr},
    {"host", VALUE, nullptr},
    {"driver", VALUE, nullptr},
    {"length", VALUE, nullptr},
    {"times", VALUE, nullptr},
    {"after_write", VALUE, nullptr},
}, {&kBmicAddress}};

// "config", "status" and "identify" are VALUE rows, so whatever keys they may hold are not checked
// here.
const Kind kBmicLogicalDrive{"a controller's logical drive", {
    {"number", VALUE, nullptr},
    {"data", VALUE, nullptr},
    {"spares", VALUE, nullptr},
    {"failed", VALUE, nullptr},
    {"rebuilding", VALUE, nullptr},
    {"cache_disabled", VALUE, nullptr},
    {"active_spares", VALUE, nullptr},
    {"spare_to_replace", VALUE, nullptr},
    {"paired", VALUE, nullptr},
    {"original", VALUE, nullptr},
    {"config", VALUE, nullptr},
    {"status", VALUE, nullptr},
    {"identify", VALUE, nullptr},
    {"erase_word", VALUE, nullptr},
}};

// Kept apart from kSectorImage although both take "lba" and "hex": a "serial" or "bay" is refused
// in a controller block.
const Kind kBmicBlock{"a controller block", {
    {"drive", VALUE, nullptr},
    {"lba", VALUE, nullptr},
    {"hex", VALUE, nullptr},
}};

const Kind kBmicFirmware{"a controller's firmware", {
    {"rom", VALUE, nullptr},
    {"rom_inactive", VALUE, nullptr},
    {"pending", VALUE, nullptr},
    {"hardware_security_update", VALUE, nullptr},
    {"write_cache_enabled", VALUE, nullptr},
}};

// The keys of "fields" are left unchecked by its VALUE row, while a slip in the page's own keys,
// such as "sub_page" for "subpage", is refused.
const Kind kFeaturePage{"a sense feature page", {
    {"page", VALUE, nullptr},
    {"subpage", VALUE, nullptr},
    {"layout", VALUE, nullptr},
    {"fields", VALUE, nullptr},
    {"hex", VALUE, nullptr},
    {"size", VALUE, nullptr},
    {"length", VALUE, nullptr},
}};

const Kind kCacheModule{"a cache module", {
    {"revision", VALUE, nullptr},
}};

// Used twice: for "erase_state" on the controller itself and for "logical_erase_state" inside its
// bmic.
const Kind kEraseState{"an erase state", {
    {"offset", VALUE, nullptr},
    {"count", VALUE, nullptr},
    {"fixed_length", VALUE, nullptr},
}};

// "carriers", "backplanes", "external_drives" and "bus_drives" are VALUE rows, so objects inside
// them go unchecked. To have their keys checked, define a kind for them above this table and turn
// the row into NESTED.
const Kind kBmic{"a controller's bmic", {
    {"pci_slot", VALUE, nullptr},
    {"extended_pci_slot", VALUE, nullptr},
    {"fixed_length", VALUE, nullptr},
    {"sense_features", VALUE, nullptr},
    {"max_logical", VALUE, nullptr},
    {"max_physical", VALUE, nullptr},
    {"identify_length", VALUE, nullptr},
    {"surface_delay", VALUE, nullptr},
    {"external_drives", VALUE, nullptr},
    {"bus_drives", VALUE, nullptr},
    {"logical_drives", NESTED, &kBmicLogicalDrive},
    {"logical_erase_state", NESTED, &kEraseState},
    {"surface", VALUE, nullptr},
    {"blocks", NESTED, &kBmicBlock},
    {"firmware", NESTED, &kBmicFirmware},
    {"pages", NESTED, &kFeaturePage},
    {"replies", NESTED, &kBmicReply},
    {"faults", NESTED, &kBmicFault},
    {"carriers", VALUE, nullptr},
    {"cache_module", NESTED, &kCacheModule},
    {"backplanes", VALUE, nullptr},
    {"identifying", VALUE, nullptr},
    {"identify_duration", VALUE, nullptr},
}};

const Kind kBackplaneDiscovery{"a controller's bp_discovery", {
    {"current", VALUE, nullptr},
    {"next", VALUE, nullptr},
    {"default", VALUE, nullptr},
    {"allowed", VALUE, nullptr},
    {"link_widths", VALUE, nullptr},
}};

// The empty table closes all the disk keys, leaving an entry with the rows of kPhysicalEntry
// alone. It is a table and not a null pick because KindName puts its name into the message, which
// tells the writer why a disk key was refused.
const Kind kNoTarget{"a physical entry no target answers for (\"absent\", or a code without one)", {}};

// What the controller reports of an expander entry by its identify.
const Kind kExpanderEntry{"an expander entry", {
    {"id", VALUE, nullptr},
    {"vendor", VALUE, nullptr},
    {"product", VALUE, nullptr},
    {"revision", VALUE, nullptr},
    {"port", VALUE, nullptr},
    {"box", VALUE, nullptr},
}};

// The loader's rule: drives (codes 1, 2, 9), enclosure processors (6) and
// external controllers (7) answer, or any entry given an inquiry_type;
// "absent" ones never. An expander (5) has no target, only what the
// controller's identify reports of it.
const Kind* PhysicalTarget(const json& entry)
{
    // This test comes first so that "absent" outweighs the other two keys: {"absent": true,
    // "inquiry_type": 0, "serial": "x"} is refused for "serial", though "inquiry_type" alone would
    // have allowed it.
    auto absent = entry.find("absent");
    // The type is tested before the value is taken, because get<bool>() throws on a value that is
    // not a boolean. An "absent" of false, or of another type, leaves the decision to the keys
    // below.
    if (absent != entry.end() && absent->is_boolean() && absent->get<bool>())
        return &kNoTarget;
    // Looked at before "type", so an entry of type 5 with an inquiry_type takes the disk keys, and
    // then "port" and "box", which belong to kExpanderEntry, are refused.
    if (entry.contains("inquiry_type"))
        return &kDisk;
    // An entry without "type" keeps 0, which matches none of the codes below and so ends as
    // kNoTarget.
    std::uint64_t type = 0;
    auto it = entry.find("type");
    // With no usable type the entry gets the disk keys, so that a "serial" or "blocks" beside the
    // bad number is not reported as an unknown key in place of the real mistake.
    if (it != entry.end() && !JsonNumber(*it, type))
        return &kDisk;  // the loader refuses the number itself
    // An expander entry takes a handful of identifying keys; "blocks" on one is refused as a key
    // of an expander entry, not of a disk.
    if (type == 5)
        return &kExpanderEntry;
    // The || operators bind tighter than the ?:, so the whole row of comparisons is the condition.
    // Type 9 gives kDisk; type 3 gives kNoTarget, and a "blocks" beside it is refused.
    return type == 1 || type == 2 || type == 9 || type == 6 || type == 7 ? &kDisk : &kNoTarget;
}

// A REPORT PHYSICAL LUNS entry; the disk keys apply when a target answers
// at its address (see PhysicalTarget).
const Kind kPhysicalEntry{"a physical entry", {
    {"lun", VALUE, nullptr},
    {"drive", VALUE, nullptr},
    {"type", VALUE, nullptr},
    {"flags", VALUE, nullptr},
    {"wwid", VALUE, nullptr},
    {"absent", VALUE, nullptr},
    {"inquiry_type", VALUE, nullptr},
    {"identify", VALUE, nullptr},
    {"identify_luns", VALUE, nullptr},
    {"mnp", VALUE, nullptr},
    {"extended_drive_data", VALUE, nullptr},
    {"erase_word", VALUE, nullptr},
    {"nvme_log", VALUE, nullptr},
    {"foreign_key", VALUE, nullptr},
    {"foreign_key_extended", VALUE, nullptr},
}, {}, PhysicalTarget};

// Unlike a physical entry, a logical one includes the disk keys outright, whatever else it says of
// itself.
const Kind kLogicalEntry{"a logical entry", {
    {"lun", VALUE, nullptr},
    {"unique_id", VALUE, nullptr},
}, {&kDisk}};

// Most of a controller is described through its nested kinds, and a message names the way down to
// them: a bad key in the third physical entry of the first controller is reported at
// controllers[0].physical[2].
const Kind kController{"a controller", {
    {"id", VALUE, nullptr},
    {"vendor", VALUE, nullptr},
    {"product", VALUE, nullptr},
    {"revision", VALUE, nullptr},
    {"serial", VALUE, nullptr},
    {"driver_version", VALUE, nullptr},
    {"bmic", NESTED, &kBmic},
    {"physical", NESTED, &kPhysicalEntry},
    {"logical", NESTED, &kLogicalEntry},
    {"expanders", NESTED, &kExpander},
    {"sep_reset_absent_reports", VALUE, nullptr},
    {"erase_state", NESTED, &kEraseState},
    {"bp_discovery", NESTED, &kBackplaneDiscovery},
}};

// --- CSMI, mpt3ctl, aacraid ------------------------------------------------

const Kind kCsmiPhy{"a CSMI adapter phy", {
    {"phy", VALUE, nullptr},
    {"port", VALUE, nullptr},
    {"attached", VALUE, nullptr},
    {"protocols", VALUE, nullptr},
    {"sas", VALUE, nullptr},
    {"attached_phy", VALUE, nullptr},
}};

// "sas" and "type" are own rows, so they are allowed beside either form of the device, the disk
// described in place or the reference by id.
const Kind kCsmiDevice{"a CSMI device", {
    {"sas", VALUE, nullptr},
    {"type", VALUE, nullptr},
}, {}, DiskOrReference};

const Kind kCsmiAdapter{"a CSMI adapter", {
    {"id", VALUE, nullptr},
    {"controller", VALUE, nullptr},
    {"pci", VALUE, nullptr},
    {"slot", VALUE, nullptr},
    {"serial", VALUE, nullptr},
    {"driver_name", VALUE, nullptr},
    {"status", VALUE, nullptr},
    {"status_fails", VALUE, nullptr},
    {"phy_info_fails", VALUE, nullptr},
    {"busy", VALUE, nullptr},
    {"firmware", VALUE, nullptr},
    {"bios", VALUE, nullptr},
    {"driver_version", VALUE, nullptr},
    {"sas", VALUE, nullptr},
    {"phys", NESTED, &kCsmiPhy},
    {"refuse_activity", VALUE, nullptr},
    {"reported_phys", VALUE, nullptr},
    {"devices", NESTED, &kCsmiDevice},
    {"expanders", NESTED, &kExpander},
}};

const Kind kCsmi{"the csmi object", {
    {"node", VALUE, nullptr},
    {"adapters", NESTED, &kCsmiAdapter},
}};

// "adapters" is a VALUE row here, unlike the key of the same name in kCsmi, whose entries are
// checked against kCsmiAdapter.
const Kind kMpt3Ctl{"an mpt3ctl node", {
    {"node", VALUE, nullptr},
    {"adapters", VALUE, nullptr},
    {"busy", VALUE, nullptr},
}};

// The bus address keys stand in the own rows, so that a device given by reference can still carry
// them; kDiskReference itself allows nothing but "disk".
const Kind kAacraidDevice{"an aacraid device", {
    {"bus", VALUE, nullptr},
    {"target", VALUE, nullptr},
    {"lun", VALUE, nullptr},
    {"type", VALUE, nullptr},
}, {}, DiskOrReference};

const Kind kAacraid{"an aacraid adapter", {
    {"id", VALUE, nullptr},
    {"options", VALUE, nullptr},
    {"max_sectors", VALUE, nullptr},
    {"hba_mode", VALUE, nullptr},
    {"bus", VALUE, nullptr},
    {"target", VALUE, nullptr},
    {"lun", VALUE, nullptr},
    {"driver_version", VALUE, nullptr},
    {"build", VALUE, nullptr},
    {"controller", VALUE, nullptr},
    {"devices", NESTED, &kAacraidDevice},
    {"node", VALUE, nullptr},
    {"minor", VALUE, nullptr},
    {"major", VALUE, nullptr},
    {"present", VALUE, nullptr},
}};

// --- block devices, SCSI hosts and devices ---------------------------------

const Kind kPartition{"a partition", {
    {"number", VALUE, nullptr},
    {"start", VALUE, nullptr},
    {"size", VALUE, nullptr},
    {"minor", VALUE, nullptr},
}};

// Shared by SCSI devices, NVMe namespaces and cciss drives. A row added here is accepted under all
// three, even if just one of their readers knows the key.
const Kind kBlock{"a block device", {
    {"name", VALUE, nullptr},
    {"size", VALUE, nullptr},
    {"removable", VALUE, nullptr},
    {"logical_block_size", VALUE, nullptr},
    {"physical_block_size", VALUE, nullptr},
    {"heads", VALUE, nullptr},
    {"sectors_per_track", VALUE, nullptr},
    {"cylinders", VALUE, nullptr},
    {"major", VALUE, nullptr},
    {"minor", VALUE, nullptr},
    {"ata", VALUE, nullptr},
    {"opens", VALUE, nullptr},
    {"open_errors", VALUE, nullptr},
    {"node", VALUE, nullptr},
    {"files", VALUE, nullptr},
    {"partitions", NESTED, &kPartition},
}};

// A SCSI device that is an array controller: its model is the controller.
const Kind kControllerReference{"a SCSI device that is a controller", {
    {"controller", VALUE, nullptr},
}};

// "controller" is tested before "disk", so an object with both is taken for a controller and its
// "disk" is refused. Without "controller" the choice falls to DiskOrReference.
const Kind* ScsiDeviceModel(const json& device)
{
    return device.contains("controller") ? &kControllerReference : DiskOrReference(device);
}

// The own rows describe the device's place in the system and hold for each form; what the device
// is comes from ScsiDeviceModel. A disk key such as "blocks" therefore passes on a device
// described in place and fails on one that names a controller.
const Kind kScsiDevice{"a SCSI device", {
    {"address", VALUE, nullptr},
    {"type", VALUE, nullptr},
    {"sg", VALUE, nullptr},
    {"bsg", VALUE, nullptr},
    {"generic_link", VALUE, nullptr},
    {"response_ms", VALUE, nullptr},
    {"files", VALUE, nullptr},
    {"block", NESTED, &kBlock},
}, {}, ScsiDeviceModel};

// Used directly for the hosts of a PCI function and included by kPlatformHost. "platform" is a row
// of the latter alone, so a host under a PCI function may not have it.
const Kind kHost{"a SCSI host", {
    {"host", VALUE, nullptr},
    {"proc_name", VALUE, nullptr},
    {"unique_id", VALUE, nullptr},
    {"parent", VALUE, nullptr},
    {"attributes", VALUE, nullptr},
    {"max_hw_sectors_kb", VALUE, nullptr},
    {"sg_tablesize", VALUE, nullptr},
    {"libata", VALUE, nullptr},
    {"devices", NESTED, &kScsiDevice},
}};

// A SCSI host without a PCI function (/sys/devices/platform/...).
const Kind kPlatformHost{"a SCSI host without a PCI function", {
    {"platform", VALUE, nullptr},
}, {&kHost}};

// --- NVMe ------------------------------------------------------------------

const Kind kNvmeHealth{"an NVMe health log", {
    {"critical_warning", VALUE, nullptr},
    {"temperature_kelvin", VALUE, nullptr},
    {"available_spare", VALUE, nullptr},
    {"available_spare_threshold", VALUE, nullptr},
    {"percentage_used", VALUE, nullptr},
    {"power_cycles", VALUE, nullptr},
    {"power_on_hours", VALUE, nullptr},
    {"unsafe_shutdowns", VALUE, nullptr},
    {"media_errors", VALUE, nullptr},
}};

// Used for namespaces listed under a controller and for those listed under a subsystem.
const Kind kNvmeNamespace{"an NVMe namespace", {
    {"nsid", VALUE, nullptr},
    {"eui64", VALUE, nullptr},
    {"block", NESTED, &kBlock},
}};

// The nth admin command of an opcode fails with an NVMe status.
const Kind kNvmeFailNth{"an NVMe fail_nth entry", {
    {"opcode", VALUE, nullptr},
    {"nth", VALUE, nullptr},
    {"status", VALUE, nullptr},
}};

// "fail_nth" leads to kNvmeFailNth and not to the disks' kFailNth, so "sense" or "host", which a
// disk's entry accepts, is refused here.
const Kind kNvme{"an NVMe controller", {
    {"name", VALUE, nullptr},
    {"id", VALUE, nullptr},
    {"model", VALUE, nullptr},
    {"serial", VALUE, nullptr},
    {"firmware", VALUE, nullptr},
    {"vendor_id", VALUE, nullptr},
    {"lbads", VALUE, nullptr},
    {"namespace_blocks", VALUE, nullptr},
    {"eui64", VALUE, nullptr},
    {"firmware_slots", VALUE, nullptr},
    {"slot1_read_only", VALUE, nullptr},
    {"reset_required", VALUE, nullptr},
    {"activation_without_reset", VALUE, nullptr},
    {"firmware_commands", VALUE, nullptr},
    {"layout", VALUE, nullptr},
    {"files", VALUE, nullptr},
    {"health", NESTED, &kNvmeHealth},
    {"namespaces", NESTED, &kNvmeNamespace},
    {"fail_nth", NESTED, &kNvmeFailNth},
    {"commit_ignored", VALUE, nullptr},
    {"resetting", VALUE, nullptr},
    {"resetting_ms", VALUE, nullptr},
    {"activation_reset_ms", VALUE, nullptr},
    {"mtfa", VALUE, nullptr},
    {"dead", VALUE, nullptr},
}};

const Kind kNvmeSubsystem{"an NVMe subsystem", {
    {"controllers", VALUE, nullptr},
    {"number", VALUE, nullptr},
    {"nqn", VALUE, nullptr},
    {"model", VALUE, nullptr},
    {"serial", VALUE, nullptr},
    {"firmware", VALUE, nullptr},
    {"vendor_id", VALUE, nullptr},
    {"namespaces", NESTED, &kNvmeNamespace},
}};

// --- cciss and PCI functions -----------------------------------------------

const Kind kCcissDrive{"a cciss drive", {
    {"unique_id", VALUE, nullptr},
    {"lun_id", VALUE, nullptr},
    {"raid_level", VALUE, nullptr},
    {"usage_count", VALUE, nullptr},
    {"files", VALUE, nullptr},
    {"block", NESTED, &kBlock},
}, {&kDisk}};

// A drive here takes the disk keys beside its own through kCcissDrive's include, so "blocks" and
// "raid_level" stand in the same object.
const Kind kCciss{"a cciss controller", {
    {"controller", VALUE, nullptr},
    {"index", VALUE, nullptr},
    {"drives", NESTED, &kCcissDrive},
}};

const Kind kVirtioDevice{"a virtio device", {
    {"name", VALUE, nullptr},
    {"device", VALUE, nullptr},
    {"driver", VALUE, nullptr},
}};

// Hosts, NVMe controllers, cciss controllers and virtio devices hang below the function they
// belong to, which gives paths such as pci[0].hosts[0].devices[3].block.
const Kind kPciFunction{"a PCI function", {
    {"address", VALUE, nullptr},
    {"vendor", VALUE, nullptr},
    {"device", VALUE, nullptr},
    {"subsystem_vendor", VALUE, nullptr},
    {"subsystem_device", VALUE, nullptr},
    {"class", VALUE, nullptr},
    {"revision", VALUE, nullptr},
    {"driver", VALUE, nullptr},
    {"bridge", VALUE, nullptr},
    {"files", VALUE, nullptr},
    {"hosts", NESTED, &kHost},
    {"nvme", NESTED, &kNvme},
    {"cciss", NESTED, &kCciss},
    {"virtio", NESTED, &kVirtioDevice},
}};

// --- files of the machine --------------------------------------------------

const Kind kMount{"a mount", {
    {"device", VALUE, nullptr},
    {"dir", VALUE, nullptr},
    {"type", VALUE, nullptr},
    {"options", VALUE, nullptr},
    {"dump", VALUE, nullptr},
    {"pass", VALUE, nullptr},
}};

const Kind kMounts{"the mounts object", {
    {"mtab", NESTED, &kMount},
    {"fstab", NESTED, &kMount},
}};

const Kind kPciIdsSubsystem{"a pci.ids subsystem", {
    {"id", VALUE, nullptr},
    {"name", VALUE, nullptr},
}};

const Kind kPciIdsDevice{"a pci.ids device", {
    {"id", VALUE, nullptr},
    {"name", VALUE, nullptr},
    {"subsystems", NESTED, &kPciIdsSubsystem},
}};

const Kind kPciIdsVendor{"a pci.ids vendor", {
    {"id", VALUE, nullptr},
    {"name", VALUE, nullptr},
    {"devices", NESTED, &kPciIdsDevice},
}};

// Both "text" and "vendors" are accepted, even together; the vendors are checked down through
// their devices to the subsystems, while the text is not looked into.
const Kind kPciIds{"the pci_ids object", {
    {"path", VALUE, nullptr},
    {"text", VALUE, nullptr},
    {"vendors", NESTED, &kPciIdsVendor},
}};

const Kind kSmbiosStructure{"an SMBIOS structure", {
    {"type", VALUE, nullptr},
    {"formatted", VALUE, nullptr},
    {"strings", VALUE, nullptr},
}};

const Kind kSmbios{"the smbios object", {
    {"structures", NESTED, &kSmbiosStructure},
}};

const Kind kMalformed{"a malformed file", {
    {"path", VALUE, nullptr},
    {"kind", VALUE, nullptr},
    {"length", VALUE, nullptr},
    {"text", VALUE, nullptr},
    {"target", VALUE, nullptr},
}};

// --- script steps (simscript.cpp) ------------------------------------------

const Kind kScriptPhysical{"a remove_physical or add_physical action", {
    {"controller", VALUE, nullptr},
    {"drive", VALUE, nullptr},
}};

const Kind kScriptCsmiStatus{"a csmi_status action", {
    {"adapter", VALUE, nullptr},
    {"status", VALUE, nullptr},
    {"fails", VALUE, nullptr},
}};

const Kind kScriptAdapterBusy{"an adapter_busy action", {
    {"adapter", VALUE, nullptr},
    {"requests", VALUE, nullptr},
}};

const Kind kScriptDiskRevision{"a disk_revision action", {
    {"disk", VALUE, nullptr},
    {"revision", VALUE, nullptr},
}};

const Kind kScriptExpanderPhy{"an expander_phy action", {
    {"expander", VALUE, nullptr},
    {"phy", VALUE, nullptr},
    {"sas", VALUE, nullptr},
}};

const Kind kScriptDiskFault{"a disk_fault action", {
    {"disk", VALUE, nullptr},
    {"sense", VALUE, nullptr},
    {"lasting", VALUE, nullptr},
    {"opcode", VALUE, nullptr},
    {"times", VALUE, nullptr},
    {"host", VALUE, nullptr},
}};

// A fault in the machine sits inside its controller's bmic; an action has no such surroundings, so
// it names the controller beside the fault's own keys.
const Kind kScriptBmicFault{"a bmic_fault action", {
    {"controller", VALUE, nullptr},
}, {&kBmicFault}};

// The includes form a chain: "opcode" is found neither here nor in kBmicReply but in kBmicAddress,
// which FindKey reaches by recursion.
const Kind kScriptBmicReply{"a bmic_reply action", {
    {"controller", VALUE, nullptr},
}, {&kBmicReply}};

const Kind kScriptPciRemove{"a pci_remove action", {
    {"address", VALUE, nullptr},
}};

const Kind kScriptRenumber{"a renumber_nodes action", {
    {"sg", VALUE, nullptr},
}};

const Kind kScriptRecreateLogical{"a recreate_logical action", {
    {"controller", VALUE, nullptr},
    {"drive", VALUE, nullptr},
    {"unique_id", VALUE, nullptr},
    {"serial", VALUE, nullptr},
}};

const Kind kScriptSwapDisk{"a swap_disk action", {
    {"disk", VALUE, nullptr},
    {"serial", VALUE, nullptr},
    {"wwid", VALUE, nullptr},
}};

const Kind kScriptSwapBackplane{"a swap_backplane action", {
    {"controller", VALUE, nullptr},
    {"box", VALUE, nullptr},
    {"serial", VALUE, nullptr},
}};

const Kind kScriptSwapController{"a swap_controller action", {
    {"controller", VALUE, nullptr},
    {"serial", VALUE, nullptr},
    {"sas", VALUE, nullptr},
}};

const Kind kScriptSwapExpander{"a swap_expander action", {
    {"expander", VALUE, nullptr},
    {"sas", VALUE, nullptr},
}};

const Kind kScriptSwapCacheModule{"a swap_cache_module action", {
    {"controller", VALUE, nullptr},
    {"serial", VALUE, nullptr},
}};

const Kind kScriptRecreateNamespace{"a recreate_namespace action", {
    {"nvme", VALUE, nullptr},
    {"eui64", VALUE, nullptr},
}};

// One table for two actions, so a key added for hold_node is accepted for release_node as well.
const Kind kScriptNode{"a hold_node or release_node action", {
    {"node", VALUE, nullptr},
}};

const Kind kScriptNvmeReset{"an nvme_reset action", {
    {"nvme", VALUE, nullptr},
    {"ms", VALUE, nullptr},
    {"at", VALUE, nullptr},
    {"dead", VALUE, nullptr},
}};

const Kind kScriptNvmeTeardown{"an nvme_teardown action", {
    {"nvme", VALUE, nullptr},
    {"stage", VALUE, nullptr},
}};

// With no rows, {"kill_process": {}} passes and any key inside the object is refused. A plain
// value such as true passes too, since Walk looks into objects and lists alone.
const Kind kScriptKill{"a kill_process action", {}};

// A step is one action or a list of them; an action is an object of one
// key, the action's name.
const Kind kScriptAction{"a script action", {
    {"remove_physical", NESTED, &kScriptPhysical},
    {"add_physical", NESTED, &kScriptPhysical},
    {"csmi_status", NESTED, &kScriptCsmiStatus},
    {"adapter_busy", NESTED, &kScriptAdapterBusy},
    {"disk_revision", NESTED, &kScriptDiskRevision},
    {"expander_phy", NESTED, &kScriptExpanderPhy},
    {"disk_fault", NESTED, &kScriptDiskFault},
    {"bmic_fault", NESTED, &kScriptBmicFault},
    {"bmic_reply", NESTED, &kScriptBmicReply},
    {"pci_remove", NESTED, &kScriptPciRemove},
    {"renumber_nodes", NESTED, &kScriptRenumber},
    {"recreate_logical", NESTED, &kScriptRecreateLogical},
    {"swap_disk", NESTED, &kScriptSwapDisk},
    {"swap_backplane", NESTED, &kScriptSwapBackplane},
    {"swap_controller", NESTED, &kScriptSwapController},
    {"swap_expander", NESTED, &kScriptSwapExpander},
    {"swap_cache_module", NESTED, &kScriptSwapCacheModule},
    {"recreate_namespace", NESTED, &kScriptRecreateNamespace},
    {"hold_node", NESTED, &kScriptNode},
    {"release_node", NESTED, &kScriptNode},
    {"nvme_reset", NESTED, &kScriptNvmeReset},
    {"nvme_teardown", NESTED, &kScriptNvmeTeardown},
    {"kill_process", NESTED, &kScriptKill},
}};

// --- the machine -----------------------------------------------------------

const Kind kMachine{"a machine", {
    {"name", VALUE, nullptr},
    {"kernel", VALUE, nullptr},
    {"kernel_series", VALUE, nullptr},
    {"aac_major", VALUE, nullptr},
    {"controllers", NESTED, &kController},
    {"csmi", NESTED, &kCsmi},
    {"mpt3ctl", NESTED, &kMpt3Ctl},
    {"aacraid", NESTED, &kAacraid},
    {"pci", NESTED, &kPciFunction},
    {"nvme_subsystems", NESTED, &kNvmeSubsystem},
    {"hosts", NESTED, &kPlatformHost},
    {"mounts", NESTED, &kMounts},
    {"pci_ids", NESTED, &kPciIds},
    {"proc_devices", VALUE, nullptr},
    {"smbios", NESTED, &kSmbios},
    {"files", VALUE, nullptr},
    {"malformed", NESTED, &kMalformed},
    {"script", NESTED, &kScriptAction},
    {"firmware_kept", VALUE, nullptr},
    {"held_exclusively", VALUE, nullptr},
}};

// ---------------------------------------------------------------------------

const Key* FindKey(const Kind& kind, const std::string& name, const json& object)
{
    // Own rows are tried first. "inquiry_type" stands both in kPhysicalEntry and in kDisk, and is
    // found here without asking pick, which is why an absent entry may still hold it.
    for (const Key& key : kind.keys)
        if (name == key.name)
            return &key;
    // The same object is passed down, so an included kind with a pick of its own would choose by
    // the whole object and not by a part of it.
    for (const Kind* included : kind.includes)
        if (const Key* key = FindKey(*included, name, object))
            return key;
    // The pick sees the object and not the name, so whether a key is accepted can depend on its
    // siblings, but not on their order. This is the last resort, so its answer, null included, is
    // final.
    if (kind.pick)
        if (const Kind* picked = kind.pick(object))
            return FindKey(*picked, name, object);
    // Null means that the key is unknown; CheckObject turns it into the exception.
    return nullptr;
}

// The kind's name for the message; where the object's own keys narrowed
// what it takes, that narrower kind ("a SCSI device that is a controller").
std::string KindName(const Kind& kind, const json& object)
{
    // Only the pick of the outer kind is asked; those of included kinds do not change the name.
    const Kind* picked = kind.pick ? kind.pick(object) : nullptr;
    // kDisk is the general case and narrows nothing, so a slip on a SCSI device described in place
    // is reported for "a SCSI device". If the device has "controller", the narrower name is used,
    // as that key is what closed the others.
    return picked && picked != &kDisk ? picked->name : kind.name;
}

// CheckObject and Walk call each other, one for the keys of an object and the other for the values
// below them.
void Walk(const json& value, const Kind& kind, const std::string& path);

// Checks one object and descends into each value before going on to the next key. It throws at the
// first unknown key, so one run reports one mistake. As nlohmann::json keeps its keys sorted, that
// is the first in key order, not in the order of the text.
void CheckObject(const json& object, const Kind& kind, const std::string& path)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        // The whole object goes along with the key because the pick may need its other members.
        const Key* key = FindKey(kind, it.key(), object);
        // The path grows by one step per level: "pci[0]" and the key "hosts" give "pci[0].hosts".
        // At the top the path is empty, and the test avoids a leading dot.
        const std::string at = path.empty() ? it.key() : path + "." + it.key();
        // The message gives the path of the object and not of the key, for example
        // "controllers[0].bmic: unknown key 'pcislot' for a controller's bmic". At the top level
        // the prefix is left out.
        if (!key)
            throw std::runtime_error((path.empty() ? std::string() : path + ": ") + "unknown key '" + it.key() +
                                     "' for " + KindName(kind, object));
        // A VALUE key falls through both branches. For MAP the free name becomes part of the path,
        // so a list under "log_pages" with the name "a" is walked as log_pages.a[0],
        // log_pages.a[1] and so on.
        if (key->nest == NESTED)
            Walk(it.value(), *key->kind, at);
        else if (key->nest == MAP && it.value().is_object())
            for (auto entry = it.value().begin(); entry != it.value().end(); ++entry)
                Walk(entry.value(), *key->kind, at + "." + entry.key());
    }
}

// An object of the kind, or a list (of lists) of them; anything else is
// the loader's to judge.
void Walk(const json& value, const Kind& kind, const std::string& path)
{
    // An empty object passes, since there is no key to refuse.
    if (value.is_object()) {
        CheckObject(value, kind, path);
    } else if (value.is_array()) {
        // The kind stays the same at each level of lists, so a list within a list is checked alike
        // and reported with both indexes, as in phys[0][1].
        for (std::size_t i = 0; i < value.size(); ++i)
            Walk(value[i], kind, path + "[" + std::to_string(i) + "]");
    }
}

} // namespace

// The names come in table order from the rows that the check itself uses, so the list cannot drift
// from what a script may say; a new action's row shows up here by itself.
std::vector<std::string> ScriptActionNames()
{
    std::vector<std::string> names;
    for (const Key& key : kScriptAction.keys)
        names.push_back(key.name);
    return names;
}

// Starts the walk with an empty path at kMachine. It returns quietly when the keys are known and
// lets the std::runtime_error of CheckObject through when one is not. The description is not
// changed.
void CheckMachineKeys(const json& description)
{
    // A description that is a list or a plain value has no keys to look up, so it is not refused
    // here.
    if (description.is_object())
        CheckObject(description, kMachine, "");
}

namespace {

// Set by DescriptionBeingRead and read by PlaceOf. It does not own the description, and being per
// thread it keeps descriptions read at the same time on different threads apart.
thread_local const json* t_description = nullptr;

// The root has an empty path, so its members are named without a leading dot: "controllers", not
// ".controllers".
std::string Inside(const std::string& path, const std::string& key)
{
    return path.empty() ? key : path + "." + key;
}

// The path of `node` below `at` (at's own path `path`); a member's value
// is placed at the object holding it.
bool Find(const json& at, const json* node, const std::string& path, std::string& found)
{
    // Nodes are compared by address, not by content, so two equal values in different places are
    // told apart. The node must therefore be a reference into this very tree; a copy of it is not
    // found.
    if (&at == node) {
        found = path;
        return true;
    }
    if (at.is_object()) {
        for (auto it = at.begin(); it != at.end(); ++it) {
            // This has to come before the recursive call, whose first test would match the same
            // node and give the path with the key added. A number, text or list that is a member
            // thus gets its holder's path: for "nth" in a fail_nth list the answer ends in
            // fail_nth[0]. A member that is itself an object gets its full path from the
            // recursion.
            if (&it.value() == node && !it.value().is_object()) {
                found = path;
                return true;
            }
            if (Find(it.value(), node, Inside(path, it.key()), found))
                return true;
        }
    } else if (at.is_array()) {
        // Elements of a list get their index even when they are plain values, so the third entry
        // of "protocols" is placed at protocols[2].
        for (std::size_t i = 0; i < at.size(); ++i)
            if (Find(at[i], node, path + "[" + std::to_string(i) + "]", found))
                return true;
    }
    // On failure `found` is left as it was, and the search goes on with the next sibling one level
    // up.
    return false;
}

} // namespace

// Makes the description the one PlaceOf searches on this thread for as long as this object lives.
// The address alone is kept, so the description must outlive the object and must not be a
// temporary.
DescriptionBeingRead::DescriptionBeingRead(const json& description) : m_previous(t_description)
{
    t_description = &description;
}

// Puts back the previous description, so such objects can be nested if they end in reverse order
// on the thread that made them. This also happens when an exception unwinds the stack, so a
// message needing a place must be put together before the unwinding gets here.
DescriptionBeingRead::~DescriptionBeingRead()
{
    t_description = m_previous;
}

// Returns a prefix ready to stand before a message, such as "pci[0].nvme: ", or an empty text when
// there is no place to name. The tree is searched from the root on each call, so it suits error
// messages better than steady use.
std::string PlaceOf(const json& node)
{
    std::string found;
    // The null test must come first, as the next operand dereferences the pointer. An empty path
    // means the root itself, or a plain value or list directly in it; without that test the
    // message would begin with a bare ": ".
    if (t_description == nullptr || !Find(*t_description, &node, "", found) || found.empty())
        return std::string();
    return found + ": ";
}

} // namespace Sim
