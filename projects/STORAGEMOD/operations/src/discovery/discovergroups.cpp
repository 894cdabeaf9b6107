/*
 * Works out the parity groups and mirror groups of a logical drive from the controller's table of
 * pair words. Both operations call readPairsAt, which checks the RAID level and has readPairs
 * collect the array's data drives with one word for each. That word means different things by
 * level: the partner drive at the two-way mirrored levels, a set or group number at the others.
 * The groups are built completely in memory before the first is published, so a table that does
 * not fit its level publishes none.
 */
#include "discovergroups.h"

#include <deque>

#include "array.h"
#include "arraynames.h"
#include "attributevalue.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "devicefinder.h"
#include "discoveryhelpers.h"
#include "list.h"
#include "logicaldrive.h"
#include "logicaldrivenames.h"
#include "map.h"
#include "mirrorgroup.h"
#include "pair.h"
#include "paritygroup.h"
#include "replyreader.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace LD = Interface::StorageMod::LogicalDrive;
// pwPairedDrive: one word per drive 0-255 at the reply's start.
const unsigned int PAIR_WORDS = 256;
const unsigned int MIRROR_SETS = 96;

// True as soon as one of the given levels matches the drive's RAID attribute; the callers pass the
// levels at which their kind of group exists.
bool raidIs(Schema::LogicalDrive& drive, const char* const* levels, unsigned int count)
{
    for (unsigned int i = 0; i < count; ++i)
        if (drive.hasAttributeAndIs(LD::ATTR_NAME_RAID, levels[i]))
            return true;
    return false;
}

Core::OperationReturn success()
{
    return Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
}

// The pairs could not be read: the groups listed before stay.
Core::OperationReturn unanswered()
{
    return Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_FAILURE);
}

}  // namespace

namespace {

// The pairs of a logical drive at one of the four levels. False when there
// are no groups to list, with the operation's result in `done`: success for
// a drive at another level or one without an array, failure when the pairs
// did not come back.
bool readPairsAt(Schema::LogicalDrive& drive, BMICDevice& bmic, const char* const (&levels)[4], PairReading& reading,
                 Core::OperationReturn& done)
{
    // Set in advance because most ways out without groups are successes; an unanswered command
    // alone changes it to failure.
    done = success();
    if (!raidIs(drive, levels, 4))
        return false;
    bool answered = true;
    if (!readPairs(drive, bmic, reading, answered)) {
        if (!answered)
            done = unanswered();
        return false;
    }
    return true;
}

}  // namespace

// A false return has two meanings, told apart by answered: true means there are no groups to list,
// false that the command failed. The reading should come in fresh, since drives are appended to
// its list, and it may be partly filled when the return is false.
bool readPairs(Schema::LogicalDrive& drive, BMICDevice& bmic, PairReading& reading, bool& answered)
{
    answered = true;
    Core::DeviceFinder finder(drive.getDevicePtr());
    finder.AddAttribute(Common::pair<std::string, Core::AttributeValue>(
        Interface::VORNMod::Device::ATTR_NAME_TYPE,
        Core::AttributeValue(std::string(Interface::StorageMod::Array::ATTR_VALUE_TYPE_ARRAY))));
    Common::shared_ptr<Core::Device> found = finder.find(Core::DeviceFinder::DIRECTION_UP);
    Schema::Array* array = dynamic_cast<Schema::Array*>(found.get());
    // A logical drive without an array above it has no data drives to pair, which is not a
    // failure.
    if (!array)
        return false;
    SenseLogicalDriveCommand<MirrorDrivePairInfoTrait> pairs(drive.logicalDriveNumber());
    if (!pairs(bmic)) {
        answered = false;
        return false;
    }
    const Common::ReplyReader reply(pairs.m_buffer);
    const PhysicalDriveMap& data = array->dataDriveList();
    reading.mapBits = data.size();
    // Always 256 words, with zeros for drives outside the data list, so a data drive's number can
    // index the table directly.
    reading.pairWord.assign(PAIR_WORDS, 0);
    for (unsigned long long d = 0; d < reading.mapBits; ++d) {
        if (!data.isSet(d))
            continue;
        // The table's layout for drives from 256 on is not known: such a
        // logical drive gets no group rather than words read from the
        // header that follows the table.
        if (d >= PAIR_WORDS || !reply.holds(2 * d, 2))
            return false;
        reading.dataDrives.push_back(static_cast<unsigned short>(d));
        // The word of drive d starts at byte 2 * d, so drive 5 uses bytes 10 and 11.
        reading.pairWord[d] = static_cast<unsigned short>(reply.u16(2 * d));
    }
    return true;
}

DiscoverParityGroup::DiscoverParityGroup() : Core::DeviceOperation(MODIFIER_DEFAULT) {}
DiscoverParityGroup::~DiscoverParityGroup() {}
std::string DiscoverParityGroup::nameImpl() const { return LD::OPERATION_DISCOVER_PARITY_GROUPS; }
Core::DeviceOperation::EnType DiscoverParityGroup::eTypeImpl() const { return DISCOVER; }

Common::shared_ptr<Core::Filter> DiscoverParityGroup::pFilterImpl() const
{
    return Discovery::ofaStatusFilter();
}

Core::OperationReturn DiscoverParityGroup::visit(Schema::LogicalDrive& drive)
{
    const Discovery::PassReads passReads(*this);
    // The logical drive serves both as the device that gets the groups and as the one that carries
    // the command.
    return discover(drive, drive);
}

Core::OperationReturn DiscoverParityGroup::discover(Schema::LogicalDrive& drive, BMICDevice& bmic)
{
    static const char* const levels[] = {LD::ATTR_VALUE_RAID_50, LD::ATTR_VALUE_RAID_60, LD::ATTR_VALUE_RAID_10,
                                         LD::ATTR_VALUE_RAID_10RIR};
    PairReading reading;
    Core::OperationReturn done;
    if (!readPairsAt(drive, bmic, levels, reading, done))
        return done;
    Common::map<unsigned char, Common::list<unsigned short> > groups;
    // RAID 10 needs its own branch because its words name partner drives, not group numbers. If 0
    // pairs with 2 and 1 with 3, the walk gives group 0 the drives 0 and 2, and group 1 the drives
    // 1 and 3.
    if (drive.hasAttributeAndIs(LD::ATTR_NAME_RAID, LD::ATTR_VALUE_RAID_10)) {
        // Pair walk: each mirrored pair is one group, numbered by its
        // lower drive.
        std::vector<bool> open(reading.pairWord.size(), false);
        for (unsigned short d : reading.dataDrives)
            open[d] = true;
        // At most 256 data drives get this far, so the group numbers fit in one byte.
        unsigned char k = 0;
        for (unsigned short d : reading.dataDrives) {
            if (!open[d])
                continue;
            const unsigned short partner = reading.pairWord[d];
            groups[k].push_back(d);
            groups[k].push_back(partner);
            open[d] = false;
            // The partner comes straight from the reply and may lie beyond the 256 flags, so it is
            // checked before it is used as an index. Closing it keeps the pair from being listed
            // again when the walk reaches the partner.
            if (partner < open.size())
                open[partner] = false;
            ++k;
        }
    } else {
        // At the other levels the low byte of the word is the group number: drives with the words
        // 0x0102 and 0x0002 both join group 2.
        for (unsigned short d : reading.dataDrives)
            groups[static_cast<unsigned char>(reading.pairWord[d] & 0xFF)].push_back(d);
    }
    for (Common::map<unsigned char, Common::list<unsigned short> >::iterator it = groups.begin(); it != groups.end(); ++it)
        publish(drive, Common::shared_ptr<Core::Device>(new Schema::ParityGroup(it->first, it->second)));
    return success();
}

DiscoverMirrorGroup::DiscoverMirrorGroup() : Core::DeviceOperation(MODIFIER_DEFAULT) {}
DiscoverMirrorGroup::~DiscoverMirrorGroup() {}
std::string DiscoverMirrorGroup::nameImpl() const { return LD::OPERATION_DISCOVER_MIRROR_GROUPS; }
Core::DeviceOperation::EnType DiscoverMirrorGroup::eTypeImpl() const { return DISCOVER; }

Core::OperationReturn DiscoverMirrorGroup::visit(Schema::LogicalDrive& drive)
{
    const Discovery::PassReads passReads(*this);
    return discover(drive, drive);
}

Core::OperationReturn DiscoverMirrorGroup::discover(Schema::LogicalDrive& drive, BMICDevice& bmic)
{
    static const char* const levels[] = {LD::ATTR_VALUE_RAID_1, LD::ATTR_VALUE_RAID_1RIR, LD::ATTR_VALUE_RAID_10,
                                         LD::ATTR_VALUE_RAID_10RIR};
    PairReading reading;
    Core::OperationReturn done;
    if (!readPairsAt(drive, bmic, levels, reading, done))
        return done;
    std::vector<Common::list<unsigned short> > lists;
    // The two RIR levels keep three copies and their words hold set numbers; the others here keep
    // two copies and their words name partners.
    const bool threeWay = drive.hasAttributeAndIs(LD::ATTR_NAME_RAID, LD::ATTR_VALUE_RAID_1RIR) ||
                          drive.hasAttributeAndIs(LD::ATTR_NAME_RAID, LD::ATTR_VALUE_RAID_10RIR);
    if (!threeWay) {
        Common::list<unsigned short> first, second;
        // A drive already listed as someone's partner is skipped, so each pair is entered once.
        // With 0 paired to 2 and 1 to 3, the first list becomes 0, 1 and the second 2, 3; equal
        // positions in the two lists mirror each other.
        for (unsigned short d : reading.dataDrives) {
            bool taken = false;
            for (unsigned short s : second)
                taken = taken || s == d;
            if (taken)
                continue;
            first.push_back(d);
            second.push_back(reading.pairWord[d]);
        }
        lists.push_back(first);
        lists.push_back(second);
    } else {
        std::vector<std::deque<unsigned short> > sets(MIRROR_SETS);
        unsigned int count = 0;
        for (unsigned short d : reading.dataDrives) {
            const unsigned short s = reading.pairWord[d];
            // A set number of 96 or more cannot index the sets, and the drive then gets no groups,
            // reported as success.
            if (s >= MIRROR_SETS)
                return success();
            sets[s].push_back(d);
            ++count;
        }
        // Three copies require a multiple of three drives; any other total ends without groups.
        if (count % 3 != 0)
            return success();
        Common::list<unsigned short> thirds[3];
        bool failed = false;
        // With n complete sets the numbers must run from 0 to n - 1. Each of these must supply
        // three drives, and as the total is 3n, none can hold more. Six drives split four and two
        // leave set 1 short, and nothing is published.
        for (unsigned int i = 0; i < count / 3 && i < MIRROR_SETS; ++i) {
            // Filled from the last group down: a set of drives 0, 1 and 2 puts 0 in group 2, 1 in
            // group 1 and 2 in group 0. Each group thus gets one drive from every set, in set
            // order.
            for (int take = 2; take >= 0; --take) {
                if (sets[i].empty()) {
                    failed = true;
                    continue;
                }
                thirds[take].push_back(sets[i].front());
                sets[i].pop_front();
            }
        }
        if (failed)
            return success();
        for (int i = 0; i < 3; ++i)
            lists.push_back(thirds[i]);
    }
    // The position in the list becomes the group number: 0 and 1 for two copies, 0 to 2 for three.
    for (unsigned int i = 0; i < lists.size(); ++i)
        publish(drive, Common::shared_ptr<Core::Device>(new Schema::MirrorGroup(static_cast<unsigned char>(i), lists[i])));
    return success();
}

}  // namespace Operations
