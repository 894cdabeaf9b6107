// Per-drive bitmaps and arrays inside controller buffers. A map owns a copy
// of its bytes and knows where in its buffer structure it lies: a 4-byte
// map for 32 drives, a larger fixed map (16 bytes, 128 drives), or an
// extended map anywhere in the buffer, found through an offset field. The
// form is chosen at construction from the controller's limits or from the
// buffer itself. Bit n (element n) stands for drive number n.
//
// Maps trust the offsets the controller put in a buffer only as far as the
// buffer reaches: a map that would lie beyond the buffer's real size reads
// as all clear and is not written.
#ifndef VORN_COMMANDMOD_DRIVEMAPS_H
#define VORN_COMMANDMOD_DRIVEMAPS_H

#include "bmiccommand.h"
#include "bufferlayouts.h"
#include "copyptr.h"

#include <cstddef>
#include <cstring>

class DriveMap
{
public:
    DriveMap();
    DriveMap(const DriveMap& other);
    DriveMap& operator=(const DriveMap& other);
    virtual ~DriveMap();

    // The number of drives the map covers.
    virtual unsigned long long size() const;

    // Releases the bytes held and allocates `length` zero bytes.
    void InitializeDriveMap();
    // The number of drives whose bit is set.
    unsigned long long count() const;
    // Moves `length` bytes by the copy rule: byte by byte, or as one value
    // of 1, 2, 4 or 8 bytes when copyAsValue is set (other lengths: nothing).
    void CopyData(const unsigned char* source, unsigned char* destination) const;
    bool isSet(unsigned long long drive) const;
    void set(unsigned long long drive);
    DriveMap& operator|=(const DriveMap& other);
    DriveMap& operator&=(const DriveMap& other);
    bool operator==(const DriveMap& other) const;
    bool operator!=(const DriveMap& other) const { return !(*this == other); }

    const unsigned char* bytes() const { return length ? data.bytes() : nullptr; }

    Common::copy_ptr<unsigned char> data;
    unsigned long long offset;
    unsigned long long length;
    unsigned char copyAsValue;
    unsigned char offsetWidth;
};

// Free-standing maps of one controller's drives.
class PhysicalDriveMap : public DriveMap
{
public:
    explicit PhysicalDriveMap(const BMICDevice& controller);
    ~PhysicalDriveMap() override;
};

class LogicalDriveMap : public DriveMap
{
public:
    explicit LogicalDriveMap(const BMICDevice& controller);
    ~LogicalDriveMap() override;
};

namespace DriveMapDetail {

unsigned long long ReadLittle(const unsigned char* at, unsigned int width);
// Zeroes `count` bytes at `at` when they lie within the buffer.
void Zero(unsigned char* buffer, unsigned long long bufferSize, unsigned long long at, unsigned long long count);

} // namespace DriveMapDetail

// A map bound to places in buffers of one structure (B is a copy_ptr of it).
template <class B>
class DriveMapTemplateBase : public DriveMap
{
public:
    enum Element { BITS, BYTES, WORDS, DWORDS, BYTES_OR_WORDS };

    ~DriveMapTemplateBase() override {}

    unsigned long long size() const override
    {
        switch (m_element) {
        case BITS: return length * 8;
        case BYTES: return length;
        case WORDS: return length / 2;
        case DWORDS: return length / 4;
        case BYTES_OR_WORDS: return m_extended ? length / 2 : length;
        }
        return 0;
    }

    // Element n (little-endian), 0 beyond size(); on a bit map, drive n's
    // bit (1 or 0).
    unsigned int at(unsigned long long n) const
    {
        if (n >= size())
            return 0;
        if (m_element == BITS)
            return isSet(n) ? 1u : 0u;
        const unsigned int width = ElementWidth();
        const unsigned char* p = data.bytes() + n * width;
        return static_cast<unsigned int>(DriveMapDetail::ReadLittle(p, width));
    }

    void ReadFrom(const B& buffer) const
    {
        DriveMap& self = const_cast<DriveMapTemplateBase&>(*this);
        if (length == 0)
            return;
        std::memset(self.data.bytes(), 0, length);
        unsigned long long at = 0;
        if (!Locate(buffer.bytes(), buffer.byteSize(), at))
            return;
        CopyData(buffer.bytes() + at, self.data.bytes());
    }

    // Clears, in the raw buffer, the forms the map does not use.
    virtual void WriteToPreProcess(unsigned char* buffer) const = 0;

    // Stores the map in the buffer; false when it has no place there (an
    // extended map whose offset field is 0, or a place beyond the buffer).
    bool WriteTo(B& buffer)
    {
        unsigned char* start = buffer.bytes();
        const unsigned long long size = buffer.byteSize();
        WriteToPreProcess(start);
        if (length == 0)
            return false;
        if (m_forms > 1) {
            const unsigned long long v = FieldValue(start, size);
            if (v != 0) {
                bool stored = false;
                if (Fits(v, size)) {
                    CopyData(data.bytes(), start + v);
                    stored = true;
                }
                if (offsetWidth == 0 && Fits(offset, size)) {
                    CopyData(data.bytes(), start + offset);
                    stored = true;
                }
                return stored;
            }
        }
        unsigned long long at = 0;
        if (!Locate(start, size, at))
            return false;
        CopyData(data.bytes(), start + at);
        return true;
    }

    bool Extended() const { return m_extended; }

protected:
    DriveMapTemplateBase(Element element, int forms, unsigned long long fieldOffset, unsigned int fieldWidth)
        : m_element(element), m_forms(forms), m_fieldOffset(fieldOffset), m_fieldWidth(fieldWidth), m_extended(false)
    {
    }

    void Extend(unsigned long long bytes)
    {
        m_extended = true;
        offset = m_fieldOffset;
        offsetWidth = static_cast<unsigned char>(m_fieldWidth);
        Fixed(offset, bytes);
        offsetWidth = static_cast<unsigned char>(m_fieldWidth);
    }
    void Fixed(unsigned long long at, unsigned long long bytes, bool asValue = false)
    {
        offset = at;
        offsetWidth = 0;
        length = bytes;
        copyAsValue = asValue ? 1 : 0;
        InitializeDriveMap();
    }
    void Empty()
    {
        m_extended = false;
        offset = 0;
        offsetWidth = 0;
        length = 0;
        InitializeDriveMap();
    }
    // The extended form for `drives` drives: a bit or an element each.
    void ExtendFor(unsigned long long drives)
    {
        m_extended = true;
        Extend(m_element == BITS ? (drives + 7) / 8 : drives * ElementWidth());
    }
    // Rule A: a controller with more than 128 physical drives uses the
    // extended form; false (nothing chosen) for a smaller one.
    bool ExtendBeyond128(unsigned long long drives)
    {
        if (drives <= 128)
            return false;
        ExtendFor(drives);
        return true;
    }

    // Zeroes `count` bytes at `at` of a raw buffer of the structure.
    static void ZeroIn(unsigned char* buffer, unsigned long long at, unsigned long long count)
    {
        DriveMapDetail::Zero(buffer, sizeof(*B().get()), at, count);
    }
    // An extended map clears the fixed form it does not use.
    void ZeroFixedWhenExtended(unsigned char* buffer, unsigned long long fixedOffset,
                               unsigned long long fixedBytes) const
    {
        if (m_extended)
            ZeroIn(buffer, fixedOffset, fixedBytes);
    }
    // Clears the form the map does not use: the fixed one when extended,
    // else the extended place the buffer's offset field names.
    void ZeroUnusedForm(unsigned char* buffer, unsigned long long fixedOffset, unsigned long long fixedBytes) const
    {
        if (m_extended) {
            ZeroIn(buffer, fixedOffset, fixedBytes);
        } else {
            const unsigned long long v = FieldValue(buffer, sizeof(*B().get()));
            if (v != 0)
                ZeroIn(buffer, v, length);
        }
    }

    // The value of the buffer's offset field, 0 when it lies beyond it.
    unsigned long long FieldValue(const unsigned char* start, unsigned long long size) const
    {
        if (m_fieldWidth == 0 || m_fieldOffset + m_fieldWidth > size)
            return 0;
        return DriveMapDetail::ReadLittle(start + m_fieldOffset, m_fieldWidth);
    }

    bool Fits(unsigned long long at, unsigned long long size) const { return at <= size && length <= size - at; }

    // Where the map lies in the buffer; false when it has no place there.
    bool Locate(const unsigned char* start, unsigned long long size, unsigned long long& at) const
    {
        if (start == nullptr)
            return false;
        at = offset;
        const unsigned int width = offsetWidth;
        if (width == 1 || width == 2 || width == 4 || width == 8) {
            if (offset + width > size)
                return false;
            at = DriveMapDetail::ReadLittle(start + offset, width);
            if (at == 0)
                return false;   // an extended map with no place
        }
        return Fits(at, size);
    }

    unsigned int ElementWidth() const
    {
        switch (m_element) {
        case WORDS: return 2;
        case DWORDS: return 4;
        case BYTES_OR_WORDS: return m_extended ? 2 : 1;
        default: return 1;
        }
    }

    Element m_element;
    int m_forms;
    unsigned long long m_fieldOffset;
    unsigned int m_fieldWidth;
    bool m_extended;
};

// Rule A: the controller's physical limit chooses the form.
template <class B, unsigned long SmallOffset, unsigned long SmallBytes, unsigned long FixedOffset,
          unsigned long FixedBytes, unsigned long FieldOffset, unsigned long FieldWidth>
class PhysicalDriveDriveMapTemplate3 : public DriveMapTemplateBase<B>
{
    typedef DriveMapTemplateBase<B> Base;

public:
    explicit PhysicalDriveDriveMapTemplate3(const BMICDevice& controller) : Base(Base::BITS, 3, FieldOffset, FieldWidth)
    {
        if (!this->ExtendBeyond128(controller.maxPhysicalUnits()))
            this->Fixed(FixedOffset, FixedBytes);
    }
    PhysicalDriveDriveMapTemplate3(const BMICDevice& controller, const B& buffer)
        : PhysicalDriveDriveMapTemplate3(controller)
    {
        this->ReadFrom(buffer);
    }
    void WriteToPreProcess(unsigned char* buffer) const override
    {
        Base::ZeroIn(buffer, SmallOffset, SmallBytes);
        this->ZeroUnusedForm(buffer, FixedOffset, FixedBytes);
    }
};

template <class B, unsigned long FixedOffset, unsigned long FixedBytes, unsigned long FieldOffset,
          unsigned long FieldWidth>
class PhysicalDriveByteArrayTemplate2 : public DriveMapTemplateBase<B>
{
    typedef DriveMapTemplateBase<B> Base;

public:
    explicit PhysicalDriveByteArrayTemplate2(const BMICDevice& controller)
        : Base(Base::BYTES, 2, FieldOffset, FieldWidth)
    {
        const unsigned long long m = controller.maxPhysicalUnits();
        if (!this->ExtendBeyond128(m))
            this->Fixed(FixedOffset, m < FixedBytes ? m : FixedBytes);
    }
    PhysicalDriveByteArrayTemplate2(const BMICDevice& controller, const B& buffer)
        : PhysicalDriveByteArrayTemplate2(controller)
    {
        this->ReadFrom(buffer);
    }
    void WriteToPreProcess(unsigned char* buffer) const override
    {
        this->ZeroUnusedForm(buffer, FixedOffset, FixedBytes);
    }
};

template <class B, unsigned long FieldOffset, unsigned long FieldWidth>
class PhysicalDriveByteArrayTemplate1 : public DriveMapTemplateBase<B>
{
    typedef DriveMapTemplateBase<B> Base;

public:
    explicit PhysicalDriveByteArrayTemplate1(const BMICDevice& controller)
        : Base(Base::BYTES, 1, FieldOffset, FieldWidth)
    {
        if (!this->ExtendBeyond128(controller.maxPhysicalUnits()))
            this->Empty();
    }
    PhysicalDriveByteArrayTemplate1(const BMICDevice& controller, const B& buffer)
        : PhysicalDriveByteArrayTemplate1(controller)
    {
        this->ReadFrom(buffer);
    }
    void WriteToPreProcess(unsigned char*) const override {}
};

template <class B, unsigned long SmallOffset, unsigned long SmallBytes, unsigned long FixedOffset,
          unsigned long FixedBytes, unsigned long FieldOffset, unsigned long FieldWidth>
class PhysicalDriveByteByteWordArrayTemplate3 : public DriveMapTemplateBase<B>
{
    typedef DriveMapTemplateBase<B> Base;

public:
    explicit PhysicalDriveByteByteWordArrayTemplate3(const BMICDevice& controller)
        : Base(Base::BYTES_OR_WORDS, 3, FieldOffset, FieldWidth)
    {
        if (!this->ExtendBeyond128(controller.maxPhysicalUnits()))
            this->Fixed(FixedOffset, FixedBytes);
    }
    PhysicalDriveByteByteWordArrayTemplate3(const BMICDevice& controller, const B& buffer)
        : PhysicalDriveByteByteWordArrayTemplate3(controller)
    {
        this->ReadFrom(buffer);
    }
    void WriteToPreProcess(unsigned char* buffer) const override
    {
        Base::ZeroIn(buffer, SmallOffset, SmallBytes);
        this->ZeroFixedWhenExtended(buffer, FixedOffset, FixedBytes);
    }
};

template <class B, unsigned long FieldOffset, unsigned long FieldWidth>
class LogicalDriveByteArrayTemplate1 : public DriveMapTemplateBase<B>
{
    typedef DriveMapTemplateBase<B> Base;

public:
    explicit LogicalDriveByteArrayTemplate1(const BMICDevice& controller)
        : Base(Base::BYTES, 1, FieldOffset, FieldWidth)
    {
        this->ExtendFor(controller.maxLogicalUnits());
    }
    LogicalDriveByteArrayTemplate1(const BMICDevice& controller, const B& buffer)
        : LogicalDriveByteArrayTemplate1(controller)
    {
        this->ReadFrom(buffer);
    }
    void WriteToPreProcess(unsigned char*) const override {}
};

// Rule B: the buffer says whether it carries the extended form (its fixed
// part reaches beyond the offset field), and how many drives it covers.
namespace DriveMapDetail {

template <class B>
bool BufferExtended(const B& buffer, unsigned long fieldOffset)
{
    return buffer->dwFixedStructureLength > fieldOffset;
}

} // namespace DriveMapDetail

// A logical-drive map with a fixed form and an extended one.
template <class B, unsigned long FixedOffset, unsigned long FixedBytes, unsigned long FieldOffset,
          unsigned long FieldWidth>
class LogicalDriveTwoFormTemplate : public DriveMapTemplateBase<B>
{
    typedef DriveMapTemplateBase<B> Base;

public:
    void WriteToPreProcess(unsigned char* buffer) const override
    {
        this->ZeroFixedWhenExtended(buffer, FixedOffset, FixedBytes);
    }

protected:
    // A fixed bit map is copied as one value.
    LogicalDriveTwoFormTemplate(typename Base::Element element, const B& buffer)
        : Base(element, 2, FieldOffset, FieldWidth)
    {
        if (DriveMapDetail::BufferExtended(buffer, FieldOffset))
            this->ExtendFor(buffer->wMaximumLogicalDevicesSupported);
        else
            this->Fixed(FixedOffset, FixedBytes, element == Base::BITS);
        this->ReadFrom(buffer);
    }
};

template <class B, unsigned long FixedOffset, unsigned long FixedBytes, unsigned long FieldOffset,
          unsigned long FieldWidth>
class LogicalDriveDriveMapTemplate2
    : public LogicalDriveTwoFormTemplate<B, FixedOffset, FixedBytes, FieldOffset, FieldWidth>
{
    typedef LogicalDriveTwoFormTemplate<B, FixedOffset, FixedBytes, FieldOffset, FieldWidth> Base;

public:
    LogicalDriveDriveMapTemplate2(const BMICDevice&, const B& buffer) : Base(Base::BITS, buffer) {}
};

template <class B, unsigned long FixedOffset, unsigned long FixedBytes, unsigned long FieldOffset,
          unsigned long FieldWidth>
class LogicalDriveDWordArrayTemplate2
    : public LogicalDriveTwoFormTemplate<B, FixedOffset, FixedBytes, FieldOffset, FieldWidth>
{
    typedef LogicalDriveTwoFormTemplate<B, FixedOffset, FixedBytes, FieldOffset, FieldWidth> Base;

public:
    LogicalDriveDWordArrayTemplate2(const BMICDevice&, const B& buffer) : Base(Base::DWORDS, buffer) {}
};

// Words in the extended form, bytes in the fixed one.
template <class B, unsigned long FixedOffset, unsigned long FixedBytes, unsigned long FieldOffset,
          unsigned long FieldWidth>
class LogicalDriveByteWordArrayTemplate2
    : public LogicalDriveTwoFormTemplate<B, FixedOffset, FixedBytes, FieldOffset, FieldWidth>
{
    typedef LogicalDriveTwoFormTemplate<B, FixedOffset, FixedBytes, FieldOffset, FieldWidth> Base;

public:
    LogicalDriveByteWordArrayTemplate2(const BMICDevice&, const B& buffer) : Base(Base::BYTES_OR_WORDS, buffer) {}
};

// A word map with only an extended form: a buffer without one holds no
// map. `Maximum` is the buffer's count of the drives it covers.
template <class B, unsigned long FieldOffset, unsigned long FieldWidth,
          std::uint16_t B::element_type::*Maximum>
class DriveWordArrayTemplate1 : public DriveMapTemplateBase<B>
{
    typedef DriveMapTemplateBase<B> Base;

public:
    DriveWordArrayTemplate1(const BMICDevice&, const B& buffer) : Base(Base::WORDS, 1, FieldOffset, FieldWidth)
    {
        if (DriveMapDetail::BufferExtended(buffer, FieldOffset))
            this->ExtendFor(buffer.get()->*Maximum);
        else
            this->Empty();
        this->ReadFrom(buffer);
    }
    void WriteToPreProcess(unsigned char*) const override {}
};

template <class B, unsigned long FieldOffset, unsigned long FieldWidth>
class PhysicalDriveWordArrayTemplate1
    : public DriveWordArrayTemplate1<B, FieldOffset, FieldWidth, &B::element_type::wMaximumPhysicalDevicesSupported>
{
public:
    using DriveWordArrayTemplate1<B, FieldOffset, FieldWidth,
                                  &B::element_type::wMaximumPhysicalDevicesSupported>::DriveWordArrayTemplate1;
};

template <class B, unsigned long FieldOffset, unsigned long FieldWidth>
class LogicalDriveWordArrayTemplate1
    : public DriveWordArrayTemplate1<B, FieldOffset, FieldWidth, &B::element_type::wMaximumLogicalDevicesSupported>
{
public:
    using DriveWordArrayTemplate1<B, FieldOffset, FieldWidth,
                                  &B::element_type::wMaximumLogicalDevicesSupported>::DriveWordArrayTemplate1;
};

// ---- the maps of the controller's buffers --------------------------------

#define VORN_CHECK_AT(Layout, member, expected) \
    static_assert(offsetof(Layout, member) == (expected), #Layout "." #member " lies where the map expects it");

typedef Common::copy_ptr<_IDENTIFY_CONTROLLER> IdentifyControllerBuffer;
typedef Common::copy_ptr<_LOGICAL_DRIVE_CONFIG> LogicalDriveConfigBuffer;
typedef Common::copy_ptr<_LOGICAL_DRIVE_STATUS> LogicalDriveStatusBuffer;
typedef Common::copy_ptr<_SENSE_BUS_PARAMETERS> SenseBusParametersBuffer;
typedef Common::copy_ptr<_CACHE_CONFIG_STATUS> CacheConfigStatusBuffer;
typedef Common::copy_ptr<_MAINTENANCE_OPERATION> MaintenanceOperationBuffer;
typedef Common::copy_ptr<_ERASE_STATE> EraseStateBuffer;
typedef Common::copy_ptr<_SURFACE_STATUS> SurfaceStatusBuffer;

#define VORN_PD_MAP3(Name, Buffer, Layout, small, fixed, field)                                           \
    typedef PhysicalDriveDriveMapTemplate3<Buffer, offsetof(Layout, small), sizeof(Layout::small),       \
                                           offsetof(Layout, fixed), sizeof(Layout::fixed),               \
                                           offsetof(Layout, field), sizeof(Layout::field)>               \
        Name;

VORN_PD_MAP3(DrivePresentMap, IdentifyControllerBuffer, _IDENTIFY_CONTROLLER, dwDrivePresentMap,
             pbBigDrivePresentMap, wOffsetToExtendedDrivePresentMap)
VORN_PD_MAP3(ExternalDriveMap, IdentifyControllerBuffer, _IDENTIFY_CONTROLLER, dwExternalDriveMap,
             pbBigExternalDriveMap, wOffsetToExtendedExternalDriveMap)
VORN_PD_MAP3(NonDiskMap, IdentifyControllerBuffer, _IDENTIFY_CONTROLLER, dwNonDiskMap, pbBigNonDiskMap,
             wOffsetToExtendedNonDiskMap)
VORN_PD_MAP3(DriveAssignmentMap, LogicalDriveConfigBuffer, _LOGICAL_DRIVE_CONFIG, dwDriveAssignmentMap,
             pbBigDriveAssignmentMap, wOffsetToExtendedDriveAssignmentMap)
VORN_PD_MAP3(SpareAssignmentMap, LogicalDriveConfigBuffer, _LOGICAL_DRIVE_CONFIG, dwSpareAssignmentMap,
             pbBigSpareAssignmentMap, wOffsetToExtendedSpareAssignmentMap)
VORN_PD_MAP3(DriveFailureMap, LogicalDriveStatusBuffer, _LOGICAL_DRIVE_STATUS, dwDriveFailureMap,
             pbBigDriveFailureMap, wOffsetToExtendedDriveFailureMap)
VORN_PD_MAP3(ReplacementDriveMap, LogicalDriveStatusBuffer, _LOGICAL_DRIVE_STATUS, dwReplacementDriveMap,
             pbBigReplacementDriveMap, wOffsetToExtendedReplacementDriveMap)
VORN_PD_MAP3(ActiveSpareMap, LogicalDriveStatusBuffer, _LOGICAL_DRIVE_STATUS, dwActiveSpareMap,
             pbBigActiveSpareMap, wOffsetToExtendedActiveSpareMap)
VORN_PD_MAP3(InstalledDriveMap, SenseBusParametersBuffer, _SENSE_BUS_PARAMETERS, dwInstalledDriveMap,
             pbBigInstalledDriveMap, wOffsetToExtendedInstalledDriveMap)
VORN_PD_MAP3(BusDriveMap, SenseBusParametersBuffer, _SENSE_BUS_PARAMETERS, dwBusMap, pbBigBusMap,
             wOffsetToExtendedBusMap)

typedef LogicalDriveDriveMapTemplate2<CacheConfigStatusBuffer, offsetof(_CACHE_CONFIG_STATUS, dwCacheDisabledMap),
                                      sizeof(_CACHE_CONFIG_STATUS::dwCacheDisabledMap),
                                      offsetof(_CACHE_CONFIG_STATUS, wOffsetToExtendedCacheDisabledMap),
                                      sizeof(_CACHE_CONFIG_STATUS::wOffsetToExtendedCacheDisabledMap)>
    CacheDisabledMap;
typedef PhysicalDriveByteArrayTemplate1<LogicalDriveStatusBuffer,
                                        offsetof(_LOGICAL_DRIVE_STATUS, wOffsetToDriveRebuildPercentage),
                                        sizeof(_LOGICAL_DRIVE_STATUS::wOffsetToDriveRebuildPercentage)>
    DriveRebuildPercentage;
typedef PhysicalDriveByteArrayTemplate2<MaintenanceOperationBuffer, offsetof(_MAINTENANCE_OPERATION, pbMaintenanceFlags),
                                        sizeof(_MAINTENANCE_OPERATION::pbMaintenanceFlags),
                                        offsetof(_MAINTENANCE_OPERATION, wOffsetToExtendedMaintenanceFlags),
                                        sizeof(_MAINTENANCE_OPERATION::wOffsetToExtendedMaintenanceFlags)>
    MaintenanceFlags;
// The spare-to-replace and the two erase-state maps are offered to callers
// of the library; no read of the product uses them. A map reads the whole
// buffer, zeros past the reply included, where a read must stop at the
// length the controller's reply reports: the erase-state words are read by
// the sanitize module's one reader (EraseWord::Read), which does.
typedef PhysicalDriveByteByteWordArrayTemplate3<
    LogicalDriveStatusBuffer, offsetof(_LOGICAL_DRIVE_STATUS, bSpareToReplaceMap),
    sizeof(_LOGICAL_DRIVE_STATUS::bSpareToReplaceMap), offsetof(_LOGICAL_DRIVE_STATUS, pbBigSpareToReplaceMap),
    sizeof(_LOGICAL_DRIVE_STATUS::pbBigSpareToReplaceMap),
    offsetof(_LOGICAL_DRIVE_STATUS, wOffsetToExtendedSpareToReplaceMap),
    sizeof(_LOGICAL_DRIVE_STATUS::wOffsetToExtendedSpareToReplaceMap)>
    SpareToReplaceMap;
typedef PhysicalDriveWordArrayTemplate1<EraseStateBuffer, offsetof(_ERASE_STATE, wOffsetToPhysicalDriveEraseState),
                                        sizeof(_ERASE_STATE::wOffsetToPhysicalDriveEraseState)>
    PhysicalDriveEraseState;
typedef LogicalDriveWordArrayTemplate1<EraseStateBuffer, offsetof(_ERASE_STATE, wOffsetToLogicalDriveEraseState),
                                       sizeof(_ERASE_STATE::wOffsetToLogicalDriveEraseState)>
    LogicalDriveEraseState;
typedef LogicalDriveByteArrayTemplate1<SurfaceStatusBuffer,
                                       offsetof(_SURFACE_STATUS, dwOffsetToExtendedInitializationPercentComplete),
                                       sizeof(_SURFACE_STATUS::dwOffsetToExtendedInitializationPercentComplete)>
    InitializationPercentComplete;
typedef LogicalDriveByteWordArrayTemplate2<SurfaceStatusBuffer, offsetof(_SURFACE_STATUS, pbBigSurfaceAnalysisStatus),
                                           sizeof(_SURFACE_STATUS::pbBigSurfaceAnalysisStatus),
                                           offsetof(_SURFACE_STATUS, dwOffsetToExtendedSurfaceAnalysisStatus),
                                           sizeof(_SURFACE_STATUS::dwOffsetToExtendedSurfaceAnalysisStatus)>
    SurfaceAnalysisStatus;
#define VORN_LD_DWORDS(Name, fixed, field)                                                                    \
    typedef LogicalDriveDWordArrayTemplate2<SurfaceStatusBuffer, offsetof(_SURFACE_STATUS, fixed),            \
                                            sizeof(_SURFACE_STATUS::fixed), offsetof(_SURFACE_STATUS, field), \
                                            sizeof(_SURFACE_STATUS::field)>                                   \
        Name;
VORN_LD_DWORDS(SurfaceAnalysisPassTime, pdwSurfaceAnalysisPassTime, dwOffsetToExtendedSurfaceAnalysisPassTime)
VORN_LD_DWORDS(SurfaceAnalysisPassCount, pdwSurfaceAnalysisPassCount, dwOffsetToExtendedSurfaceAnalysisPassCount)
VORN_LD_DWORDS(BlocksReassigned, pdwBlocksReassigned, dwOffsetToExtendedBlocksReassigned)
// The completion dates and times have no fixed array: their fixed form is
// the 4 bytes of the date field itself.
VORN_LD_DWORDS(SurfaceScanPassCompletionDate, dwOffsetToSurfaceScanPassCompletionDateArray,
               dwOffsetToSurfaceScanPassCompletionDateArray)
typedef LogicalDriveDWordArrayTemplate2<SurfaceStatusBuffer,
                                        offsetof(_SURFACE_STATUS, dwOffsetToSurfaceScanPassCompletionDateArray),
                                        sizeof(_SURFACE_STATUS::dwOffsetToSurfaceScanPassCompletionDateArray),
                                        offsetof(_SURFACE_STATUS, dwOffsetToSurfaceScanPassCompletionTimeArray),
                                        sizeof(_SURFACE_STATUS::dwOffsetToSurfaceScanPassCompletionTimeArray)>
    SurfaceScanPassCompletionTime;

// The places, as the controller's buffers define them.
VORN_CHECK_AT(_IDENTIFY_CONTROLLER, dwDrivePresentMap, 18)
VORN_CHECK_AT(_IDENTIFY_CONTROLLER, pbBigDrivePresentMap, 54)
VORN_CHECK_AT(_IDENTIFY_CONTROLLER, wOffsetToExtendedDrivePresentMap, 162)
VORN_CHECK_AT(_IDENTIFY_CONTROLLER, dwExternalDriveMap, 22)
VORN_CHECK_AT(_IDENTIFY_CONTROLLER, pbBigExternalDriveMap, 70)
VORN_CHECK_AT(_IDENTIFY_CONTROLLER, wOffsetToExtendedExternalDriveMap, 164)
VORN_CHECK_AT(_IDENTIFY_CONTROLLER, dwNonDiskMap, 31)
VORN_CHECK_AT(_IDENTIFY_CONTROLLER, pbBigNonDiskMap, 86)
VORN_CHECK_AT(_IDENTIFY_CONTROLLER, wOffsetToExtendedNonDiskMap, 166)
VORN_CHECK_AT(_LOGICAL_DRIVE_CONFIG, dwDriveAssignmentMap, 46)
VORN_CHECK_AT(_LOGICAL_DRIVE_CONFIG, pbBigDriveAssignmentMap, 98)
VORN_CHECK_AT(_LOGICAL_DRIVE_CONFIG, wOffsetToExtendedDriveAssignmentMap, 250)
VORN_CHECK_AT(_LOGICAL_DRIVE_CONFIG, dwSpareAssignmentMap, 52)
VORN_CHECK_AT(_LOGICAL_DRIVE_CONFIG, pbBigSpareAssignmentMap, 114)
VORN_CHECK_AT(_LOGICAL_DRIVE_CONFIG, wOffsetToExtendedSpareAssignmentMap, 252)
VORN_CHECK_AT(_LOGICAL_DRIVE_STATUS, dwDriveFailureMap, 1)
VORN_CHECK_AT(_LOGICAL_DRIVE_STATUS, pbBigDriveFailureMap, 539)
VORN_CHECK_AT(_LOGICAL_DRIVE_STATUS, wOffsetToExtendedDriveFailureMap, 1004)
VORN_CHECK_AT(_LOGICAL_DRIVE_STATUS, dwReplacementDriveMap, 490)
VORN_CHECK_AT(_LOGICAL_DRIVE_STATUS, pbBigReplacementDriveMap, 811)
VORN_CHECK_AT(_LOGICAL_DRIVE_STATUS, wOffsetToExtendedReplacementDriveMap, 1006)
VORN_CHECK_AT(_LOGICAL_DRIVE_STATUS, dwActiveSpareMap, 494)
VORN_CHECK_AT(_LOGICAL_DRIVE_STATUS, pbBigActiveSpareMap, 827)
VORN_CHECK_AT(_LOGICAL_DRIVE_STATUS, wOffsetToExtendedActiveSpareMap, 1008)
VORN_CHECK_AT(_LOGICAL_DRIVE_STATUS, bSpareToReplaceMap, 499)
VORN_CHECK_AT(_LOGICAL_DRIVE_STATUS, pbBigSpareToReplaceMap, 843)
VORN_CHECK_AT(_LOGICAL_DRIVE_STATUS, wOffsetToExtendedSpareToReplaceMap, 1012)
VORN_CHECK_AT(_LOGICAL_DRIVE_STATUS, wOffsetToDriveRebuildPercentage, 1016)
VORN_CHECK_AT(_SENSE_BUS_PARAMETERS, dwInstalledDriveMap, 37)
VORN_CHECK_AT(_SENSE_BUS_PARAMETERS, pbBigInstalledDriveMap, 216)
VORN_CHECK_AT(_SENSE_BUS_PARAMETERS, wOffsetToExtendedInstalledDriveMap, 405)
VORN_CHECK_AT(_SENSE_BUS_PARAMETERS, dwBusMap, 200)
VORN_CHECK_AT(_SENSE_BUS_PARAMETERS, pbBigBusMap, 232)
VORN_CHECK_AT(_SENSE_BUS_PARAMETERS, wOffsetToExtendedBusMap, 407)
VORN_CHECK_AT(_CACHE_CONFIG_STATUS, dwCacheDisabledMap, 0)
VORN_CHECK_AT(_CACHE_CONFIG_STATUS, wOffsetToExtendedCacheDisabledMap, 9)
VORN_CHECK_AT(_CACHE_CONFIG_STATUS, wMaximumLogicalDevicesSupported, 20)
VORN_CHECK_AT(_CACHE_CONFIG_STATUS, dwFixedStructureLength, 24)
VORN_CHECK_AT(_MAINTENANCE_OPERATION, pbMaintenanceFlags, 8)
VORN_CHECK_AT(_MAINTENANCE_OPERATION, wOffsetToExtendedMaintenanceFlags, 264)
VORN_CHECK_AT(_ERASE_STATE, wOffsetToPhysicalDriveEraseState, 0)
VORN_CHECK_AT(_ERASE_STATE, wOffsetToLogicalDriveEraseState, 4)
VORN_CHECK_AT(_ERASE_STATE, wMaximumPhysicalDevicesSupported, 8)
VORN_CHECK_AT(_ERASE_STATE, wMaximumLogicalDevicesSupported, 10)
VORN_CHECK_AT(_ERASE_STATE, dwFixedStructureLength, 16)
VORN_CHECK_AT(_SURFACE_STATUS, dwOffsetToExtendedInitializationPercentComplete, 1442)
VORN_CHECK_AT(_SURFACE_STATUS, pbBigSurfaceAnalysisStatus, 1230)
VORN_CHECK_AT(_SURFACE_STATUS, dwOffsetToExtendedSurfaceAnalysisStatus, 1394)
VORN_CHECK_AT(_SURFACE_STATUS, pdwSurfaceAnalysisPassTime, 270)
VORN_CHECK_AT(_SURFACE_STATUS, dwOffsetToExtendedSurfaceAnalysisPassTime, 1398)
VORN_CHECK_AT(_SURFACE_STATUS, pdwSurfaceAnalysisPassCount, 398)
VORN_CHECK_AT(_SURFACE_STATUS, dwOffsetToExtendedSurfaceAnalysisPassCount, 1402)
VORN_CHECK_AT(_SURFACE_STATUS, pdwBlocksReassigned, 590)
VORN_CHECK_AT(_SURFACE_STATUS, dwOffsetToExtendedBlocksReassigned, 1410)
VORN_CHECK_AT(_SURFACE_STATUS, dwOffsetToSurfaceScanPassCompletionDateArray, 1458)
VORN_CHECK_AT(_SURFACE_STATUS, dwOffsetToSurfaceScanPassCompletionTimeArray, 1462)
VORN_CHECK_AT(_SURFACE_STATUS, wMaximumLogicalDevicesSupported, 1426)
VORN_CHECK_AT(_SURFACE_STATUS, dwFixedStructureLength, 1430)

#undef VORN_CHECK_AT
#undef VORN_PD_MAP3
#undef VORN_LD_DWORDS

#endif
