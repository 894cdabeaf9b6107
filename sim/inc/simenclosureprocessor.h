// An enclosure processor: the disk model's WRITE BUFFER with enclosure
// images (kind ENCLOSURE), which also takes its image as Motorola S-record
// text (as some enclosure products are flashed).
//
// A download piece (modes 07h, 0Eh) whose data is S-record text, not an
// image piece, is kept by its offset as text; a piece at offset 2 or below
// starts a new text. The text kept, joined without a gap from its first
// piece, is read line by line: S1, S2 and S3 records (2-, 3- and 4-byte
// addresses) put their data at their address, S0 and S5 to S9 are passed
// over. Once that data is a whole image (from address 0, the length its
// header gives) it goes down as if it had been downloaded in one piece at
// offset 0 with the same mode: 0Eh keeps it for 0Fh, 07h activates it
// (refused as any other image would be). Until then, or when a line is
// not a well-formed record (checksum included), the text is only kept and
// nothing activates.
#ifndef VORN_SIM_SIMENCLOSUREPROCESSOR_H
#define VORN_SIM_SIMENCLOSUREPROCESSOR_H

#include "simscsidisk.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Sim {

class EnclosureProcessorModel : public ScsiDisk
{
public:
    explicit EnclosureProcessorModel(const Identity& identity);

    // The image the S-record text kept so far describes (from address 0,
    // while the records join without a gap); empty when a line is not a
    // well-formed record.
    static bool DecodeSRecords(const std::string& text, std::vector<std::uint8_t>& image);

protected:
    ScsiReply Execute(const ScsiCommand& command) override;

private:
    std::map<std::uint32_t, std::string> m_text;   // S-record pieces by offset
};

} // namespace Sim

#endif
