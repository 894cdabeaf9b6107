#ifndef VORN_OPERATIONS_READEXTENDEDINFO_H
#define VORN_OPERATIONS_READEXTENDEDINFO_H

#include <string>

#include "atacommand.h"
#include "bitset.h"
#include "deviceoperation.h"
#include "nvmecommand.h"
#include "operationreturn.h"
#include "scsicommand.h"
#include "sharedptr.h"
#include "visitornonveldraphysicaldrive.h"
#include "visitorphysicaldrive.h"

namespace Core {
class Device;
}

namespace Operations {

// How worn and how used a solid-state drive is: which log pages it offers,
// its power-on hours, the share of its rated endurance already used, the
// days left until it wears out and the wear warnings; for NVMe drives also
// the health warnings and temperature of the SMART / health log. Drives
// behind array controllers are read when they are SAS or SATA SSDs, drives
// behind host bus adapters by their interface or adapter kind. Everything
// is published on the drive; the run itself always succeeds.
class ReadExtendedInfo : public Schema::VisitorPhysicalDrive,
                         public Schema::VisitorNonVeldraPhysicalDrive,
                         public Core::DeviceOperation {
public:
    ReadExtendedInfo();
    virtual ~ReadExtendedInfo();
    virtual Core::OperationReturn visit(Schema::PhysicalDrive& drive);
    virtual Core::OperationReturn visit(Schema::NonVeldraPhysicalDrive& drive);
    using Core::DeviceOperation::visit;
    virtual std::string nameImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;
    virtual Common::shared_ptr<Core::Filter> pFilterImpl() const;

    // The interface readers.
    void PublishLogInfoSAS(Core::Device& drive, SCSIDevice& scsi);
    void PublishLogInfoSATA(Core::Device& drive, ATADevice& ata);
    void PublishLogInfoNVME(Core::Device& drive, NVMEDevice& nvme, SCSIDevice& scsi);

    // Remaining days and the two wear warnings; the warnings fall back to
    // "none" when the days cannot be computed.
    void PublishDaysUntilWearout(Core::Device& drive, double usedPercent, double powerOnHours);
    // Remaining days and the two wear warnings, only when both figures are
    // above 0.
    static void PublishWearoutValues(double usedPercent, unsigned long long powerOnHours, Core::Device& drive);

    // ATA device statistics (log 04h): power-on hours (page 01h) and the
    // percentage of endurance used (page 07h, at most 100). `read` says
    // whether the page was read; a failed read answers 0.
    static unsigned int ReadStandardPagePowerOnHours(ATADevice& ata, bool& read);
    static unsigned int ReadStandardPagePowerOnHours(ATADevice& ata);
    static unsigned char ReadStandardPageUsage(ATADevice& ata, bool& read);
    static unsigned char ReadStandardPageUsage(ATADevice& ata);

    // The wear of a SAS SSD, one source for both readers (the drive read and
    // this one): the standard solid-state media (11h: share of endurance
    // used) and background scan (15h: power-on minutes) log pages; the
    // maker's wear-leveling page (36h) only for a drive that lists it and
    // not both standard pages. Without a list (`listed` null) only the
    // standard pages are read. The share used is at most 100.
    struct SASWear {
        bool usedRead = false;
        bool hoursRead = false;
        bool logFullRead = false;
        double used = 0.0;
        unsigned int hours = 0;
        bool logFull = false;
    };
    static SASWear ReadSASWear(SCSIDevice& scsi, const Common::bitset<256ul>* listed);
    // Publishes what was read: power-on hours, utilization, log full.
    static void PublishSASWear(Core::Device& drive, const SASWear& wear);

    // How many bytes of a LOG SENSE reply of `size` bytes lie inside the
    // page the drive describes (its 4-byte header and page length).
    static unsigned int LogPageEnd(const unsigned char* page, unsigned int size);

    // One rule for every route: the share of endurance used is published
    // at most 100 (a drive may count past its rated endurance).
    static double CappedUsage(double used);

    // The days left at the rate used so far, truncated (at most 2^32 - 1);
    // a use above 100 counts as 100.
    static unsigned int RemainingDays(double usedPercent, double powerOnHours);
};

}  // namespace Operations

#endif
