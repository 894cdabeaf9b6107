/*
 * Reads a block of configuration data that a physical drive keeps on its own media and picks out
 * fields such as the controller's serial number and this drive's box and bay. Construction does
 * all the I/O: the identify reply gives the start block, block count and block size, and the whole
 * range is then read into one buffer that the object owns. The getters only decode that buffer and
 * don't check its signature or checksum, so callers need IsValidRIS to tell whether the values
 * mean anything. Byte 0 of the data is the drive's index, which selects its record in the table.
 */
#include "ris.h"

#include <cstring>
#include <zlib.h>

#include "device.h"
#include "devicecommandreturn.h"
#include "operationreturn.h"
#include "optionalread.h"
#include "physicaldrive.h"
#include "readphysicaldriveinfo.h"
#include "replyreader.h"
#include "scsicommand.h"
#include "standardscsicommands.h"
#include "storagefinders.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

const char ris_signature[] = "TKRX_RIS";

// Folds bytes in most significant first, so 01 02 with width 2 gives 0x0102, or 258. A width above
// 8 would shift the leading bytes out.
unsigned long long be(const unsigned char* p, unsigned int width)
{
    unsigned long long value = 0;
    for (unsigned int i = 0; i < width; ++i)
        value = (value << 8) | p[i];
    return value;
}

}  // namespace

RIS::RIS(Schema::PhysicalDrive* drive)
    : mDriveIndex(255), mDrive(drive),
      mIdentify(Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>::allocate(sizeof(_PHYSICAL_DRIVE_STATUS))), mData(nullptr),
      mDataLength(0)
{
    if (!drive)
        return;
    mDevice = drive->getDevicePtr();
    mStorageSystem = storageSystemFinder(mDevice);
    Initialize();
}

// A device that is not a physical drive makes the cast null. Nothing is read then: the index stays
// 255, the buffer stays null and the getters return empty strings or 0.
RIS::RIS(Common::shared_ptr<Core::Device> device)
    : mDriveIndex(255), mDevice(device), mDrive(dynamic_cast<Schema::PhysicalDrive*>(device.get())),
      mIdentify(Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>::allocate(sizeof(_PHYSICAL_DRIVE_STATUS))), mData(nullptr),
      mDataLength(0)
{
    if (!mDrive)
        return;
    mStorageSystem = storageSystemFinder(mDevice);
    Initialize();
}

RIS::~RIS() { delete[] mData; }

void RIS::Initialize()
{
    Common::copy_ptr<_PHYSICAL_DRIVE_STATUS> reply = Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>::placeholder();
    Schema::PhysicalDrive::identifyPhysicalDrive(mDevice, *mDrive, ReadPhysicalDriveInfo::commandNumber(*mDrive),
                                                 reply, mDrive->lun());
    // If no reply came back, the block allocated by the constructor stays in place, so ReadRIS
    // still has a structure to look at.
    if (reply.bytes())
        mIdentify = reply;
    // The result is dropped here; a failed read shows up later through IsValidRIS.
    ReadRIS();
}

// The result is a block address, not a byte offset, and 0 also stands for a drive that reports no
// data.
unsigned long long RIS::getDataLocation(Common::copy_ptr<_PHYSICAL_DRIVE_STATUS> const& identify)
{
    const Common::ReplyReader r(identify);
    return r.u32(offsetof(_PHYSICAL_DRIVE_STATUS, dwRISSize)) != 0
               ? r.u64(offsetof(_PHYSICAL_DRIVE_STATUS, qwRISStartingLBA))
               : 0;
}

unsigned int RIS::getDataSize(Common::copy_ptr<_PHYSICAL_DRIVE_STATUS> const& identify)
{
    return Common::ReplyReader(identify).u32(offsetof(_PHYSICAL_DRIVE_STATUS, dwRISSize));
}

bool RIS::ReadRIS()
{
    const Common::ReplyReader r(mIdentify);
    if (r.u8(offsetof(_PHYSICAL_DRIVE_STATUS, bKRVSupport)) != 0)
        return false;
    const unsigned long long start = getDataLocation(mIdentify);
    // This counts blocks, while b is bytes per block. A 32-bit count times a 16-bit size stays
    // below 2^48, so the product cannot overflow.
    const unsigned long long n = getDataSize(mIdentify);
    const unsigned long long b = r.u16(offsetof(_PHYSICAL_DRIVE_STATUS, wLogicalBlockSize));
    // The drive's reply sets the size: a range that is empty or larger
    // than we are prepared to hold is not read.
    if (n == 0 || b == 0 || n * b > MAX_DATA_BYTES)
        return false;
    SCSIDevice* scsi = dynamic_cast<SCSIDevice*>(mDevice.get());
    if (!scsi)
        return false;
    const unsigned long long bytes = n * b;
    unsigned char* data = new unsigned char[bytes];
    // The loop stops at the first failed read, so blocks that were never reached must hold zeros,
    // not heap leftovers.
    std::memset(data, 0, bytes);
    // Eight blocks go per command only when the count divides evenly, so no short last read is
    // needed. With 512-byte blocks, 64 blocks take 8 reads of 4096 bytes, while 65 blocks take 65
    // reads of 512.
    const unsigned long long perRead = (n % 8 == 0) ? 8 : 1;
    const unsigned long long reads = n / perRead;
    const bool wide = start > 0xFFFFFFFFULL;
    const unsigned int chunk = static_cast<unsigned int>(perRead * b);
    unsigned long long lba = start;
    bool ok = true;
    for (unsigned long long i = 0; i < reads && ok; ++i) {
        unsigned char* into = data + i * chunk;
        if (wide) {
            SCSIRead16 read(lba, into, chunk, static_cast<unsigned short>(b));
            read.NoCache(true);
            read.PassThrough(true);
            ok = optionalRead(read, *scsi);
        } else {
            const unsigned int low = static_cast<unsigned int>(lba & 0xFFFFFFFFULL);
            SCSIRead10 read(low, into, chunk, static_cast<unsigned short>(b));
            read.NoCache(true);
            read.PassThrough(true);
            ok = optionalRead(read, *scsi);
        }
        lba += perRead;
    }
    // The new buffer replaces the old one even after a failed read; only the return value tells
    // the two apart.
    delete[] mData;
    mData = data;
    mDataLength = bytes;
    // Byte 0 exists because a zero count or block size was turned away above. It must be set
    // before recordOffset is used.
    mDriveIndex = mData[0];
    return ok;
}

bool RIS::IsValidRIS() const
{
    if (!mData || mDataLength < LENGTH_OFFSET + 4)
        return false;
    // Exactly 8 characters are compared, without the string's terminator.
    if (std::memcmp(mData + SIGNATURE_OFFSET, ris_signature, 8) != 0)
        return false;
    const unsigned int v = static_cast<unsigned int>(be(mData + VERSION_OFFSET, 2));
    // One unsigned comparison checks both ends and accepts versions 9 to 259: 8 wraps to 65535 and
    // 260 gives 251, both above 250.
    if (static_cast<unsigned short>(v - 9) > 250)
        return false;
    // The stored length counts from the start of the buffer, while the checksum starts at the
    // signature, hence the subtraction below.
    const unsigned long long length = be(mData + LENGTH_OFFSET, 4);
    // Every field a getter reads must lie inside what was read.
    if (length < SIGNATURE_OFFSET || length > mDataLength)
        return false;
    if (mDataLength < SERIAL_OFFSET + SERIAL_LENGTH || mDataLength < recordOffset() + RECORD_LENGTH)
        return false;
    const unsigned long crc =
        crc32(0L, reinterpret_cast<const Bytef*>(mData + SIGNATURE_OFFSET), static_cast<uInt>(length - SIGNATURE_OFFSET));
    return crc == be(mData + CRC_OFFSET, 4);
}

// Records are fixed in size and lie back to back, so index 2 starts two record lengths past the
// table's start. The index comes from the drive, so the result has to be compared with
// mDataLength.
unsigned long long RIS::recordOffset() const
{
    return RECORDS_OFFSET + static_cast<unsigned long long>(RECORD_LENGTH) * mDriveIndex;
}

std::string RIS::GetCtrlSerialNumber() const
{
    if (!mData || mDataLength < SERIAL_OFFSET + SERIAL_LENGTH)
        return std::string();
    return Common::ReplyReader(mData, mDataLength).text(SERIAL_OFFSET, SERIAL_LENGTH);
}

unsigned char RIS::GetBoxIndex() const
{
    return mData ? Common::ReplyReader(mData, mDataLength).u8(recordOffset() + 21) : 0;
}

unsigned char RIS::GetBayInBox() const
{
    return mData ? Common::ReplyReader(mData, mDataLength).u8(recordOffset() + 22) : 0;
}

unsigned char RIS::GetDriveIndex() const { return mDriveIndex; }

std::string RIS::GetDeviceID() const
{
    if (!mData || mDataLength < recordOffset() + 20)
        return std::string();
    // The explicit length keeps all 20 bytes, including padding or embedded zeros, so the result
    // can differ from a trimmed identifier.
    return std::string(reinterpret_cast<const char*>(mData + recordOffset()), 20);
}

}  // namespace Operations
