// SG_IO with a version-3 header (SCSI generic nodes) or a version-4 header
// (block SCSI generic nodes), shared by the SCSI and CISS transports.
#ifndef VORN_SYSMOD_SGIOREQUEST_H
#define VORN_SYSMOD_SGIOREQUEST_H

#include "sysmodrequests.h"

#include <cstdint>
#include <string>

namespace Core {
namespace SysMod {

struct SgIoOutcome
{
    unsigned int error = 0;          // errno of a failed ioctl; EIO for a transport failure
    bool ioctlSucceeded = false;
    std::uint8_t scsiStatus = 0;     // status (v3) or low 8 bits of device_status (v4)
    std::uint32_t senseStored = 0;   // sb_len_wr (v3) or response_len (v4), bounded by the buffer
    std::uint32_t hostStatus = 0;    // host_status (v3) or transport_status (v4)
    std::uint32_t driverStatus = 0;
    // Data bytes that came back: dxfer_len - resid (v3) or din_xfer_len -
    // din_resid (v4), never more than the buffer; 0 for a command that
    // receives none.
    std::uint32_t dataReceived = 0;
};

// Time-out in milliseconds: seconds x 1000 + 1, without overflow. A
// time-out of 0 means the transport's default (60 s); a shorter one than
// the kernel's own floor on block and bsg nodes (7 s) is raised to it, so
// that a SCSI generic node, which takes the time-out as given, never
// aborts (and resets) a device that is merely slow to answer.
std::uint32_t SgTimeoutMilliseconds(std::uint32_t seconds);

// The smartpqi driver's pass-through carries a 16-bit buffer size and has
// no big pass-through.
const std::uint32_t kSmartPqiPassthruLimit = 65535;

// The hpsa and cciss drivers' big pass-through takes the data in at most 32
// chunks of 128000 bytes (MAX_KMALLOC_SIZE); this layer cuts it into 31.
const std::uint32_t kCissBigPassthruChunks = 31;
const std::uint32_t kCissBigPassthruChunkLimit = 128000;
const std::uint32_t kCissBigPassthruLimit = kCissBigPassthruChunks * kCissBigPassthruChunkLimit;

// The largest transfer the host behind the SCSI node at `nodePath` maps in
// one command, in bytes, for every node kind: the disk queue's
// max_hw_sectors_kb and max_segments where the device has a disk, and the
// host's sg_tablesize (and max_sectors where its driver shows it) for all,
// a segment counted as one page of the caller's buffer on block and bsg
// nodes (less one, for a buffer that does not start on a page boundary) and
// as one of the SCSI generic driver's elements on its nodes. 0 when the
// system says nothing (no attribute readable).
std::uint32_t HostTransferLimit(const std::string& nodePath);

// The largest data transfer one aacraid raw SRB carries for the adapter
// whose PCI function folder is `adapterFolder`, in bytes. aac_send_raw_srb
// copies each scatter-gather entry into a buffer of its own (kmalloc: 4 MiB
// at most, else ENOMEM) and refuses an entry longer than the host's
// max_sectors on adapters of the new interface, 64 KiB on the others
// (EINVAL): the host's max_segment_size says which, as its disks' queues
// show it. 64 KiB when the adapter has no disk to show it.
std::uint32_t AacraidSrbLimit(const std::string& adapterFolder);

// The largest data transfer one CSMI SSP pass-through carries for the
// adapter whose PCI function folder is `adapterFolder`: the driver hands it
// to the adapter's SCSI host as one command, which maps no more than the
// host's sg_tablesize pages and its disks' max_hw_sectors_kb. 0 when the
// adapter has no SCSI host to say so.
std::uint32_t CsmiTransferLimit(const std::string& adapterFolder);

// True when the host/transport or driver status says the request did not
// complete (a driver status that only reports sense data is no failure).
bool SgTransportFailed(std::uint32_t hostStatus, std::uint32_t driverStatus);

// True when the sense is a device's refusal of the command: status CHECK
// CONDITION, or 00h where the adapter's driver dropped it (vmw_pvscsi), with
// at least 8 bytes of sense in a standard form (response code 70h to 73h)
// whose key says the command did not complete (not NO SENSE, RECOVERED
// ERROR or COMPLETED).
bool SgDeviceRefused(std::uint8_t scsiStatus, const unsigned char* sense, std::uint32_t senseStored);

// The one judgement of an SG_IO answer the kernel handed back, for every
// node kind and transport: true when the request completed, whatever the
// device answered. Clean host and driver statuses complete it. A host
// status that carries the device's sense (DID_ERROR, as vmw_pvscsi gives a
// refused command: status 00h, the sense in the sense buffer, DRIVER_SENSE
// on a SCSI generic node) beside the device's refusal is its answer: the
// host status is logged and cleared and the status set to CHECK CONDITION,
// so that every caller reads the refusal as the device gave it. Anything
// else, sense or not, is a transport fault: false, error EIO.
bool JudgeSgAnswer(SgIoOutcome& outcome, const unsigned char* sense);

// Both return true only when the ioctl succeeded and JudgeSgAnswer says the
// request completed; the CDB length must be 1 to 16 (checked by the
// callers). Version 4 refuses a transfer in both directions with data
// (error EOPNOTSUPP, no ioctl): the bsg driver does not carry them.
bool SendSgIoV4(int fd, Interface::SysMod::Command::EnTransferType transfer, unsigned char* cdb,
                unsigned int cdbLength, unsigned char* data, unsigned int dataLength, unsigned char* sense,
                unsigned int senseLength, std::uint32_t timeoutMilliseconds, SgIoOutcome& outcome);
bool SendSgIoV3(int fd, Interface::SysMod::Command::EnTransferType transfer, unsigned char* cdb,
                unsigned int cdbLength, unsigned char* data, unsigned int dataLength, unsigned char* sense,
                unsigned int senseLength, std::uint32_t timeoutMilliseconds, SgIoOutcome& outcome);

} // namespace SysMod
} // namespace Core

#endif
