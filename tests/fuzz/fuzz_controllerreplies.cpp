// Controller replies with counts and offsets: the drive maps and per-drive
// arrays read out of identify, configuration, status, bus, erase-state and
// surface replies of any size and content (every element at and past the
// map's end), and the LUN lists read in two steps.
#include <type_traits>

#include "drivemaps.h"
#include "fuzzdevices.h"
#include "lunhostcommands.h"

namespace {

// Builds one reply of type Buffer from the fuzz input: a size is drawn first, then up to that many
// content bytes. Replies are drawn from the same input in turn, so reordering the calls changes
// which bytes reach which reply.
template <class Buffer>
Buffer bufferFrom(Fuzz::Input& in)
{
    typedef typename std::remove_reference<decltype(*Buffer().get())>::type Layout;
    // Never smaller than the fixed layout, so its fields exist; the tail adds 0 to 4095 bytes. A
    // drawn 5000 adds 904.
    const std::size_t size = sizeof(Layout) + in.u16() % 4096;
    Buffer buffer = Buffer::allocate(size);
    const std::vector<std::uint8_t> bytes = in.chunk(size);
    // An empty vector may hand memcpy a null pointer, which it must not get even for zero bytes.
    if (!bytes.empty())
        std::memcpy(buffer.bytes(), bytes.data(), bytes.size());
    return buffer;
}

// Reads a map through its public calls, going two elements past its end, where at() must answer 0.
// With 128 elements, i runs to 129, and 128 and 129 must read 0.
template <class Map>
void walk(const Map& map)
{
    const unsigned long long n = map.size();
    FUZZ_CHECK(n <= map.length * 8);
    // The cap bounds the time spent on one input; a map of 65536 or more elements is not read to
    // its end.
    for (unsigned long long i = 0; i < n + 2 && i < 0x10000; ++i) {
        const unsigned int value = map.at(i);
        if (i >= n)
            FUZZ_CHECK(value == 0);
        map.isSet(i);
    }
    map.count();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::Input in(data, size);
    Fuzz::BmicDevice controller(in, in.u16() % 1100, in.u16() % 1100);

    // One identify reply serves three maps here and is written to further down, once they have
    // been walked.
    IdentifyControllerBuffer identify = bufferFrom<IdentifyControllerBuffer>(in);
    walk(DrivePresentMap(controller, identify));
    walk(ExternalDriveMap(controller, identify));
    walk(NonDiskMap(controller, identify));
    LogicalDriveConfigBuffer config = bufferFrom<LogicalDriveConfigBuffer>(in);
    walk(DriveAssignmentMap(controller, config));
    walk(SpareAssignmentMap(controller, config));
    LogicalDriveStatusBuffer status = bufferFrom<LogicalDriveStatusBuffer>(in);
    walk(DriveFailureMap(controller, status));
    walk(ActiveSpareMap(controller, status));
    SenseBusParametersBuffer bus = bufferFrom<SenseBusParametersBuffer>(in);
    walk(InstalledDriveMap(controller, bus));
    CacheConfigStatusBuffer cache = bufferFrom<CacheConfigStatusBuffer>(in);
    walk(CacheDisabledMap(controller, cache));
    EraseStateBuffer erase = bufferFrom<EraseStateBuffer>(in);
    walk(PhysicalDriveEraseState(controller, erase));
    walk(LogicalDriveEraseState(controller, erase));
    SurfaceStatusBuffer surface = bufferFrom<SurfaceStatusBuffer>(in);
    walk(SurfaceAnalysisPassTime(controller, surface));
    walk(SurfaceAnalysisStatus(controller, surface));
    walk(SurfaceScanPassCompletionDate(controller, surface));

    // A map written back stays inside its buffer.
    DrivePresentMap present(controller, identify);
    // The index can be anything from 0 to 65535, so it may lie beyond the map.
    present.set(in.u16());
    present.WriteTo(identify);

    Fuzz::ScsiDevice device(in);
    ReportLogicalLuns logical;
    logical(device);
    FUZZ_CHECK(static_cast<std::size_t>(std::distance(logical.begin(), logical.end())) <= ReportLogicalLuns::MAX_ENTRIES);
    ReportLogicalLunsEx extended;
    extended(device);
    ReportPhysicalLunsType2 physical;
    physical(device);
    FUZZ_CHECK(static_cast<std::size_t>(std::distance(physical.begin(), physical.end())) <= ReportLogicalLuns::MAX_ENTRIES);
    return 0;
}
