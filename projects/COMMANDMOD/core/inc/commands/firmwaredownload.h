// Firmware downloads: WRITE BUFFER (drives, tape drives, enclosure
// processors) and ATA DOWNLOAD MICROCODE in ATA PASS-THROUGH(16) (SATA
// drives), and the flash commands that cut an image into pieces and send
// one CDB per piece. The image belongs to the caller and must outlive the
// run. A piece whose fields do not fit the CDB (24 bits of bytes for WRITE
// BUFFER; whole 512-byte blocks and 16 bits of blocks for the ATA command),
// a chunk size of 0 with an image, and a flash type the class does not
// handle send nothing and fail. Each CDB of a drive or tape download or
// activation answered by UNIT ATTENTION (a drive reports new microcode so to
// the next command) is sent once more; a second one fails it. A chunked
// download tells the send gate which of its pieces is the last (a download
// with offsets that activates acts on that one); S-record groups do not, so
// each group of one that activates is taken as activating.
#ifndef VORN_COMMANDMOD_FIRMWAREDOWNLOAD_H
#define VORN_COMMANDMOD_FIRMWAREDOWNLOAD_H

#include "processmutex.h"
#include "scsicommand.h"

#include <cstdint>
#include <vector>

class SCSIWriteBuffer : public ScsiCommand
{
public:
    SCSIWriteBuffer(unsigned char mode, unsigned char* data, unsigned int const& length, unsigned char bufferId);
    ~SCSIWriteBuffer() override;

    // Points the request at one piece. Returns false, and leaves the command
    // unable to send until a piece fits, when the offset or the length does
    // not fit the CDB's 24 bits.
    bool setIOBuffer(unsigned char* data, unsigned int const& length, unsigned int offset);
    bool sendCommand(SCSIDevice& device) override;

protected:
    unsigned char m_cdb[10];
    bool m_pieceFits;
};

class SCSIATADownloadMicrocode : public ScsiCommand
{
public:
    enum { BLOCK_SIZE = 512 };
    SCSIATADownloadMicrocode(unsigned char mode, unsigned char* data, unsigned int const& length);
    ~SCSIATADownloadMicrocode() override;

    // Offset in bytes; the block fields are derived. False (and unable to
    // send) for a piece or offset that is not whole blocks or whose block
    // numbers exceed 16 bits.
    bool setIOBuffer(unsigned char* data, unsigned int const& length, unsigned int offset);
    bool sendCommand(SCSIDevice& device) override;

protected:
    unsigned char m_cdb[16];
    bool m_pieceFits;
};

// One piece of an image: its offset and length.
struct FirmwarePiece
{
    unsigned int offset;
    unsigned int length;
};

// A chunked download: whole chunks, then the rest; nothing for an image of
// size 0. `First` is false for a chunk size of 0 with an image; `Next`
// steps to the following piece. `LastOffset` and `LongestPiece` bound every
// piece, so a download can be checked whole before anything is sent.
class FirmwareChunks
{
public:
    FirmwareChunks(unsigned int imageSize, unsigned int chunkSize) : m_size(imageSize), m_chunk(chunkSize) {}
    bool Valid() const { return m_size == 0 || m_chunk != 0; }
    bool Empty() const { return m_size == 0; }
    FirmwarePiece First() const { return Piece(0); }
    // False after the last piece.
    bool Next(FirmwarePiece& piece) const;
    bool Last(FirmwarePiece piece) const;
    unsigned int LastOffset() const;
    unsigned int LongestPiece() const { return m_size < m_chunk ? m_size : m_chunk; }
    // The length of the last piece when it is shorter than a chunk, else 0.
    unsigned int Remainder() const { return m_size < m_chunk ? m_size : m_size % m_chunk; }

private:
    FirmwarePiece Piece(unsigned int offset) const;
    unsigned int m_size;
    unsigned int m_chunk;
};

class FlashPhysicalDriveFirmware : public SCSIWriteBuffer
{
public:
    enum EnFlashType
    {
        FLASH_VENDOR_SPECIFIC = 0x01,
        FLASH_DOWNLOAD_ACTIVATE = 0x04,
        FLASH_DOWNLOAD_SAVE_ACTIVATE = 0x05,
        FLASH_OFFSETS_ACTIVATE = 0x06,
        FLASH_OFFSETS_SAVE_ACTIVATE = 0x07,
        FLASH_OFFSETS_SAVE_DEFER = 0x0E,
        FLASH_ACTIVATE_DEFERRED = 0x0F
    };
    FlashPhysicalDriveFirmware(EnFlashType const& type, unsigned char* image, unsigned int const& imageSize,
                               unsigned int const& chunkSize, unsigned char bufferId);
    ~FlashPhysicalDriveFirmware() override;
    bool sendCommand(SCSIDevice& device) override;

private:
    std::uint32_t m_type;
    unsigned char* m_image;
    unsigned int m_imageSize;
    unsigned int m_chunkSize;
};

class FlashATAPhysicalDriveFirmware : public SCSIATADownloadMicrocode
{
public:
    enum EnFlashType
    {
        FLASH_OFFSETS_SAVE = 0x03,
        FLASH_SAVE = 0x07,
        FLASH_OFFSETS_SAVE_DEFER = 0x0E,
        FLASH_ACTIVATE_DEFERRED = 0x0F
    };
    FlashATAPhysicalDriveFirmware(EnFlashType const& type, unsigned char* image, unsigned int const& imageSize,
                                  unsigned int const& chunkSize);
    // Type 03h.
    FlashATAPhysicalDriveFirmware(unsigned char* image, unsigned int const& imageSize, unsigned int const& chunkSize);
    ~FlashATAPhysicalDriveFirmware() override;
    bool sendCommand(SCSIDevice& device) override;

private:
    std::uint32_t m_type;
    unsigned char* m_image;
    unsigned int m_imageSize;
    unsigned int m_chunkSize;
};

// Enclosure-processor downloads. Chunks of types 01h, 07h and 0Eh are sent
// under the process-wide flashMutex (resends included) and followed, once
// the lock is released, by a 50 ms pause, so parallel downloads interleave
// chunk by chunk. S-record images (107h, 10Eh) go as groups of whole
// records. Unit attentions and TASK SET FULL answers are resent. A piece
// not carried after its resends ends the download, and sendCommand fails.
class FlashSESFirmware : public SCSIWriteBuffer
{
public:
    enum EnFlashType
    {
        FLASH_VENDOR_SPECIFIC = 0x01,
        FLASH_DOWNLOAD_SAVE_ACTIVATE = 0x05,
        FLASH_OFFSETS_SAVE_ACTIVATE = 0x07,
        FLASH_OFFSETS_SAVE_DEFER = 0x0E,
        FLASH_ACTIVATE_DEFERRED = 0x0F,
        FLASH_SRECORD_SAVE_ACTIVATE = 0x107,
        FLASH_SRECORD_SAVE_DEFER = 0x10E
    };
    enum
    {
        PAUSE_MILLISECONDS = 50,
        MAX_UNIT_ATTENTIONS = 10,
        MAX_QUEUE_FULL = 12000,
        SRECORD_GROUP_LIMIT = 0x2BFF
    };

    FlashSESFirmware(EnFlashType const& type, unsigned char* image, unsigned int const& imageSize,
                     unsigned int const& chunkSize, unsigned char const& bufferId);
    ~FlashSESFirmware() override;

    bool sendCommand(SCSIDevice& device) override;
    void lock();
    void unlock();
    bool trySendCommand(SCSIDevice& device);
    // The INFORMATION field of the sense of the last give-up (0 if none).
    std::uint32_t addtionalStatus() const { return m_additionalStatus; }

    // The record groups of an S-record image as (offset, length), or false
    // when the image is malformed (nothing is to be sent then).
    static bool SRecordGroups(unsigned char const* image, unsigned int size, std::vector<FirmwarePiece>& groups);

    static Common::Synchronization::ProcessMutex flashMutex;

private:
    bool sendChunks(SCSIDevice& device);
    bool sendRecordGroups(SCSIDevice& device);

    std::uint32_t m_type;
    unsigned char* m_image;
    unsigned int m_imageSize;
    unsigned int m_chunkSize;
    std::uint32_t m_additionalStatus;
    // The run's sense area and its size, restored before every resend.
    unsigned char* m_senseArea;
    std::uint32_t m_senseCapacity;
    unsigned char m_ownSense[SENSE_BUFFER_SIZE];
};

// The INFORMATION field of sense data by its format: bytes 3-6 of fixed
// sense (70h/71h), the low 32 bits of an information descriptor (00h) of
// descriptor sense (72h/73h); 0 otherwise. Reads only `length` bytes.
std::uint32_t SenseInformation(unsigned char const* sense, std::uint32_t length);

#endif
