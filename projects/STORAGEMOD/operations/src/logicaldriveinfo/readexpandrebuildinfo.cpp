/*
 * Refreshes just the expand and rebuild progress of a logical drive from a single status read. The
 * filter first judges, from attributes already on the drive, whether there is any progress to
 * refresh; the visit then clears the old progress values, sends the status command, publishes the
 * new status and picks a branch by it. Progress values go on the drive and into the returned
 * result alike. The block totals and the fault tolerance count behind the percentages are not read
 * here, so an earlier read must have left them on the drive.
 */
#include "readexpandrebuildinfo.h"

#include "attributepublish.h"
#include "attributepublisher.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "conversion.h"
#include "devicecommandreturn.h"
#include "discoveryhelpers.h"
#include "drivemaps.h"
#include "filter.h"
#include "logicaldrive.h"
#include "logicaldriveinfonames.h"
#include "logicaldrivenames.h"
#include "recoveryprogress.h"
#include "replyreader.h"
#include "vornmodnames.h"

namespace Operations {

namespace LD = Interface::StorageMod::LogicalDrive;

namespace {

using AttributePublish::numberOf;
using AttributePublish::percentText;

// On the drive, then in the result.
void both(Schema::LogicalDrive& drive, Core::OperationReturn& result, const char* name, const std::string& value)
{
    AttributePublish::publishText(drive, name, value);
    AttributePublish::publishText(result, name, value);
}

}  // namespace

ReadExpandRebuildInfo::ReadExpandRebuildInfo() : Core::DeviceOperation(MODIFIER_NONE) {}
ReadExpandRebuildInfo::~ReadExpandRebuildInfo() {}
std::string ReadExpandRebuildInfo::nameImpl() const { return LD::OPERATION_READ_EXPAND_REBUILD_INFO; }
Core::DeviceOperation::EnType ReadExpandRebuildInfo::eTypeImpl() const { return READ; }

// A drive qualifies when its status and both block totals are present and at least one of the two
// blocks-left values is too. Otherwise the verdict is "not applicable".
Common::shared_ptr<Core::Filter> ReadExpandRebuildInfo::pFilterImpl() const
{
    class ReadExpandRebuildInfoFilter : public Core::Filter {
    public:
        virtual ~ReadExpandRebuildInfoFilter() {}
        virtual Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const
        {
            Core::FilterReturn verdict;
            const bool totals = device && device->hasAttribute(LD::ATTR_NAME_STATUS) &&
                                device->hasAttribute(LD::ATTR_NAME_BLOCKS_PER_DRIVE) &&
                                device->hasAttribute(LD::ATTR_NAME_USEABLE_BLOCKS);
            // A null device makes totals false, so the condition is settled before the device is
            // used again.
            if (!totals || (!device->hasAttribute(LD::ATTR_NAME_BLOCKS_LEFT_TO_EXPAND) &&
                            !device->hasAttribute(LD::ATTR_NAME_BLOCKS_LEFT_TO_REBUILD)))
                verdict = Interface::VORNMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;
            return verdict;
        }
    };
    return Common::shared_ptr<Core::Filter>(new ReadExpandRebuildInfoFilter());
}

Core::OperationReturn ReadExpandRebuildInfo::visit(Schema::LogicalDrive& drive)
{
    const Discovery::PassReads passReads(*this);
    static const char* const progress[] = {LD::ATTR_NAME_BLOCKS_LEFT_TO_EXPAND, LD::ATTR_NAME_BLOCKS_LEFT_TO_REBUILD,
                                           LD::ATTR_NAME_EXPAND_PERCENT_COMPLETE, LD::ATTR_NAME_REBUILD_PERCENT_COMPLETE,
                                           LD::ATTR_NAME_REBUILD_FAULT_TOLERANCE_PERCENT_COMPLETE};
    // Cleared before the command goes out, as the branches below publish only the values of the
    // current status. A drive that went from expanding to recovering would otherwise still show
    // its expand percentage.
    for (const char* name : progress)
        drive.Clear(name);
    SenseLogicalDriveCommand<SenseLogicalDriveStatusTrait> command(drive.logicalDriveNumber());
    command.PassThrough(true);
    Core::OperationReturn result(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    BMICDevice& bmic = drive;
    // A failed command leaves its failure in the result and ends the visit before anything is
    // decoded from the reply.
    if (!DeviceCommandReturn::executeCommand(command, bmic, result))
        return result;
    Core::AttributePublisher::Publish(
        drive, Core::Attribute(LD::ATTR_NAME_STATUS, Core::AttributeValue(Schema::LogicalDrive::volumeStatus(command.m_buffer))),
        false);
    const Common::ReplyReader r(command.m_buffer);
    const BlocksLeft left = blocksLeftToRecover(r);
    const unsigned long long blocksLeft = left.blocks;
    const bool known = left.known;
    // Reads back the status published just above, so that publishing has to come first; the
    // branches compare attribute texts, not reply codes.
    const std::string status = drive.getValueFor(LD::ATTR_NAME_STATUS);
    double percent = 0;
    if (status == LD::ATTR_VALUE_STATUS_RECOVERING) {
        // No percentage from a zero total, unknown blocks left or more left
        // than the total; the blocks left are still given.
        const bool have = progressPercent(numberOf(drive, LD::ATTR_NAME_BLOCKS_PER_DRIVE), blocksLeft, known, percent);
        // Its count of replacement drives, with the drives kept for fault tolerance, turns the
        // rebuild percentage into the fault tolerance one. Without a rebuild percentage that
        // second value is not worked out either.
        const ReplacementDriveMap replacement(bmic, command.m_buffer);
        double share = 0;
        if (have && faultTolerancePercent(numberOf(drive, LD::ATTR_NAME_DRIVES_FOR_FAULT_TOLERANCE),
                                          replacement.count(), percent, share))
            both(drive, result, LD::ATTR_NAME_REBUILD_FAULT_TOLERANCE_PERCENT_COMPLETE, percentText(share));
        if (have)
            both(drive, result, LD::ATTR_NAME_REBUILD_PERCENT_COMPLETE, percentText(percent));
        both(drive, result, LD::ATTR_NAME_BLOCKS_LEFT_TO_REBUILD, Conversion::toString(blocksLeft));
    } else if (status == LD::ATTR_VALUE_STATUS_READY_FOR_RECOVERY) {
        // The rebuild has not begun, so the percentage is a fixed 0 and no blocks left are given.
        both(drive, result, LD::ATTR_NAME_REBUILD_PERCENT_COMPLETE, percentText(0));
    } else if (status == LD::ATTR_VALUE_STATUS_EXPANDING || status == LD::ATTR_VALUE_STATUS_ENCRYPTED_VOLUME_REKEYING ||
               status == LD::ATTR_VALUE_STATUS_ENCRYPTION_MIGRATION) {
        // Expansion, rekeying and encryption migration are measured against the useable blocks of
        // the volume, while a rebuild is measured against the blocks of one drive.
        if (progressPercent(numberOf(drive, LD::ATTR_NAME_USEABLE_BLOCKS), blocksLeft, known, percent))
            both(drive, result, LD::ATTR_NAME_EXPAND_PERCENT_COMPLETE, percentText(percent));
        both(drive, result, LD::ATTR_NAME_BLOCKS_LEFT_TO_EXPAND, Conversion::toString(blocksLeft));
    } else if (status == LD::ATTR_VALUE_STATUS_QUEUED_FOR_EXPANSION) {
        both(drive, result, LD::ATTR_NAME_EXPAND_PERCENT_COMPLETE, percentText(0));
    }
    return result;
}

}  // namespace Operations
