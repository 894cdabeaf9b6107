// Constants to words, for text output.
#include "words.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace Client {
namespace Words {

namespace {

// Turns attribute constants and SCSI and NVMe status numbers into text from fixed tables. A type,
// name or value constant is looked up whole first. Failing that, a well-formed one loses its
// prefix and lowerWords spells out the rest, while other text comes back unchanged. Numbers go
// another way: fields are masked out, printed in hexadecimal and followed by the table's words or,
// for sense data and NVMe, a fallback. The tables are constant and no call leaves state behind, so
// calls may come in any order, and a new wording usually needs only a new row.
struct Row {
    // The key, compared exactly and with its case. It is a full constant in the tables above
    // lowerWords, but a single lower-case word in kAcronyms.
    const char* constant;
    const char* word;
};

// Device types, as the TYPE column shows them.
const Row kTypes[] = {
    {"ATTR_VALUE_TYPE_MOD_ROOT", "root"},
    {"ATTR_VALUE_TYPE_SERVER", "server"},
    {"ATTR_VALUE_TYPE_ARRAY_CONTROLLER", "controller"},
    {"ATTR_VALUE_TYPE_EXTERNAL_ARRAY_CONTROLLER", "external controller"},
    {"ATTR_VALUE_TYPE_FAILED_ARRAY_CONTROLLER", "failed controller"},
    {"ATTR_VALUE_TYPE_HBA", "adapter"},
    {"ATTR_VALUE_TYPE_PORT", "port"},
    {"ATTR_VALUE_TYPE_PHY", "phy"},
    {"ATTR_VALUE_TYPE_PHYSICAL_DRIVE", "physical drive"},
    {"ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE", "physical drive"},
    {"ATTR_VALUE_TYPE_TAPE_DRIVE", "tape drive"},
    {"ATTR_VALUE_TYPE_LOGICAL_DRIVE", "logical drive"},
    {"ATTR_VALUE_TYPE_ARRAY", "array"},
    {"ATTR_VALUE_TYPE_PARITY_GROUP", "parity group"},
    {"ATTR_VALUE_TYPE_MIRROR_GROUP", "mirror group"},
    {"ATTR_VALUE_TYPE_REMOTE_VOLUME", "remote volume"},
    {"ATTR_VALUE_TYPE_STORAGE_ENCLOSURE", "enclosure"},
    {"ATTR_VALUE_TYPE_DRIVE_CAGE", "drive cage"},
    {"ATTR_VALUE_TYPE_SEP", "enclosure processor"},
    {"ATTR_VALUE_TYPE_UBM_BACKPLANE", "backplane"},
    {"ATTR_VALUE_TYPE_EXPANDER", "expander"},
    {"ATTR_VALUE_TYPE_SENSOR", "sensor"},
    {"ATTR_VALUE_TYPE_SLOT", "slot"},
    {"ATTR_VALUE_TYPE_TASK", "task"},
    {"ATTR_VALUE_TYPE_STORAGE_VOLUME", "volume"},
    {"ATTR_VALUE_TYPE_DISK_EXTENT", "extent"},
};

// Attribute names whose short label is not their own words.
const Row kLabels[] = {
    {"ATTR_NAME_UNIQUE_ID", "ID"},
    {"ATTR_NAME_TYPE", "Type"},
    {"ATTR_NAME_SERIAL_NUMBER", "Serial"},
    {"ATTR_NAME_DRIVE_MODEL", "Model"},
    {"ATTR_NAME_VOLUME_MODEL", "Model"},
    {"ATTR_NAME_VOLUME_SERIAL_NUMBER", "Serial"},
    {"ATTR_NAME_FIRMWARE_REVISION", "Firmware"},
    {"ATTR_NAME_FIRMWARE_VERSION", "Firmware"},
    {"ATTR_NAME_FIRMWARE_VERSION_PENDING", "Firmware pending"},
    {"ATTR_NAME_CONTROLLER_NAME", "Model"},
    {"ATTR_NAME_PCI_ADDRESS", "PCI address"},
    {"ATTR_NAME_VORNMOD_VERSION", "Library version"},
    {"ATTR_NAME_WWID", "WWID"},
    {"ATTR_NAME_SAS_ADDRESS", "SAS address"},
    {"ATTR_NAME_NOT_ANSWERING", "Answer"},
    {"ATTR_NAME_VALUES_FROM", "Values from"},
};

// Attribute values whose words are not their own.
const Row kValues[] = {
    {"ATTR_VALUE_NOT_ANSWERING_TRUE", "did not answer this look; values from an earlier look"},
    {"ATTR_VALUE_NOT_ANSWERING_NOT_READ", "did not answer this look: what it reads is not shown"},
    {"ATTR_VALUE_NOT_ANSWERING_NOT_READ_AND_LISTING",
     "did not answer this look: what it reads is not shown; a listing did not answer this look: the devices it "
     "lists are not shown, or shown as an earlier look found them"},
    {"ATTR_VALUE_NOT_ANSWERING_LISTING",
     "a listing did not answer this look: the devices it lists are not shown, or shown as an earlier look found them"},
    {"ATTR_VALUE_STATUS_NODE_HELD", "held by another program: not read this look"},
    {"ATTR_VALUE_STATUS_RESETTING", "resetting: not read this look"},
    {"ATTR_VALUE_STATUS_ADAPTER_BUSY", "busy with another program's request through every retry: not read this look"},
    {"ATTR_VALUE_STATUS_NOT_TOLD_APART",
     "not told apart from a SAS adapter at the same bus, device and function in another PCI domain: not reached "
     "this look"},
    {"ATTR_VALUE_STATUS_POWEROFF", "powered off"},
    {"ATTR_VALUE_STATUS_NOT_READ", "not read this look: the adapter did not answer its status request"},
    {"ATTR_VALUE_STATUS_CONTROLLER_DEAD",
     "dead: the kernel gave up on this NVMe controller (its reset failed, or it is being removed); its drive is "
     "not reachable"},
};

// Event qualifiers of the tree-delta source.
const Row kEvents[] = {
    {"ATTR_VALUE_EVENT_QUALIFIER_NEW_DEVICE", "added"},
    {"ATTR_VALUE_EVENT_QUALIFIER_DELETED_DEVICE", "removed"},
    {"ATTR_VALUE_EVENT_QUALIFIER_CHANGED_DEVICE", "changed"},
};

// SCSI status codes.
struct Code {
    unsigned int code;
    const char* word;
};

// The codes are distinct, so the order of rows does not matter. A status without a row is still
// printed, as its hexadecimal alone.
const Code kScsiStatuses[] = {
    {0x00, "good"},          {0x02, "check condition"},      {0x04, "condition met"},
    {0x08, "busy"},          {0x18, "reservation conflict"}, {0x28, "task set full"},
    {0x30, "ACA active"},    {0x40, "task aborted"},
};

// Sense keys.
const char* const kSenseKeys[16] = {
    "no sense",       "recovered error", "not ready",       "medium error",  "hardware error", "illegal request",
    "unit attention", "data protect",    "blank check",     "vendor specific", "copy aborted", "aborted command",
    "reserved",       "volume overflow", "miscompare",      "completed",
};

// Additional sense codes and qualifiers: those storage devices report most.
struct Sense {
    // Held as a byte but compared with an unsigned int, so a number above FFh matches no row;
    // senseText masks its arguments before it looks here.
    unsigned char asc;
    unsigned char ascq;
    const char* meaning;
};

// Both numbers have to match: a qualifier without a row does not fall back to the row with
// qualifier 00h. 29h/05h, for one, finds nothing although 29h/00h is listed, and senseText then
// uses the sense key's words.
const Sense kSenses[] = {
    {0x00, 0x00, "no additional sense information"},
    {0x00, 0x1D, "ATA pass through information available"},
    {0x04, 0x00, "logical unit not ready, cause not reportable"},
    {0x04, 0x01, "logical unit is in process of becoming ready"},
    {0x04, 0x02, "logical unit not ready, initializing command required"},
    {0x04, 0x03, "logical unit not ready, manual intervention required"},
    {0x04, 0x04, "logical unit not ready, format in progress"},
    {0x04, 0x07, "logical unit not ready, operation in progress"},
    {0x04, 0x09, "logical unit not ready, self-test in progress"},
    {0x04, 0x1B, "logical unit not ready, sanitize in progress"},
    {0x0C, 0x00, "write error"},
    {0x11, 0x00, "unrecovered read error"},
    {0x1A, 0x00, "parameter list length error"},
    {0x20, 0x00, "invalid command operation code"},
    {0x21, 0x00, "logical block address out of range"},
    {0x24, 0x00, "invalid field in cdb"},
    {0x25, 0x00, "logical unit not supported"},
    {0x26, 0x00, "invalid field in parameter list"},
    {0x27, 0x00, "write protected"},
    {0x28, 0x00, "not ready to ready change, medium may have changed"},
    {0x29, 0x00, "power on, reset, or bus device reset occurred"},
    {0x29, 0x01, "power on occurred"},
    {0x29, 0x02, "scsi bus reset occurred"},
    {0x2A, 0x01, "mode parameters changed"},
    {0x2C, 0x00, "command sequence error"},
    {0x31, 0x00, "medium format corrupted"},
    {0x3A, 0x00, "medium not present"},
    {0x3E, 0x01, "logical unit failure"},
    {0x3F, 0x01, "microcode has been changed"},
    {0x3F, 0x0E, "reported luns data has changed"},
    {0x44, 0x00, "internal target failure"},
    {0x47, 0x00, "scsi parity error"},
    {0x4E, 0x00, "overlapped commands attempted"},
    {0x5D, 0x00, "failure prediction threshold exceeded"},
};

// N is deduced from the array, so one scan serves each Row table whatever its length. The first
// equal row wins, which makes an earlier row hide a later one with the same key.
template <size_t N>
const char* find(const Row (&rows)[N], const std::string& constant)
{
    for (const Row& row : rows) {
        if (constant == row.constant)
            return row.word;
    }
    // A null pointer means "no row"; the callers test for it before making a string, since a
    // std::string must not be built from null.
    return nullptr;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    // compare clips the count to the length of text, so a text shorter than the prefix compares
    // unequal instead of reading past its end.
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Tells constants from free text by their characters: capitals, digits and underscores only.
// "SAS_2" passes, while "Disk 1" fails on its small letters and its space. The callers test the
// prefix as well, because a serial number in capitals would pass here.
bool isConstant(const std::string& text)
{
    if (text.empty())
        return false;
    for (char c : text) {
        // The cast matters: the <cctype> functions are undefined for negative values, which a
        // plain char holds for bytes above 7Fh where char is signed.
        if (!(std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_'))
            return false;
    }
    return true;
}

// Words written in capitals (or as their makers write them).
const Row kAcronyms[] = {
    {"id", "ID"},     {"pci", "PCI"},   {"nvme", "NVMe"}, {"hba", "HBA"}, {"sas", "SAS"},   {"sata", "SATA"},
    {"wwid", "WWID"}, {"kb", "KB"},     {"lun", "LUN"},   {"csmi", "CSMI"}, {"ssd", "SSD"},  {"hdd", "HDD"},
    {"scsi", "SCSI"}, {"ata", "ATA"},   {"fw", "FW"},     {"os", "OS"},   {"guid", "GUID"}, {"tbm", "TBM"},
    {"rom", "ROM"},   {"uuid", "UUID"}, {"ok", "OK"},
};

// "PHYSICAL_DRIVE" -> "physical drive", "PCI_BUS" -> "PCI bus".
std::string lowerWords(const std::string& text)
{
    std::string out;
    std::string word;
    // Runs one step past the last character so that the final word, which has no underscore after
    // it, is also written out.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '_') {
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
            continue;
        }
        // The word is already in lower case here, so the keys of kAcronyms must be too.
        // "NVME_SSD_SIZE" gives "nvme", "ssd" and "size", of which the first two are replaced:
        // "NVMe SSD size".
        if (const char* acronym = find(kAcronyms, word))
            word = acronym;
        // The space goes before each word but the first, so none trails. Text made only of
        // underscores leaves the result empty, which label allows for.
        out += (out.empty() ? "" : " ") + word;
        word.clear();
    }
    return out;
}

}  // namespace

std::string typeWord(const std::string& type)
{
    // The table goes first because its words can differ from the constant's own:
    // ATTR_VALUE_TYPE_HBA is "adapter" here, where lowerWords would give "HBA".
    if (const char* word = find(kTypes, type))
        return word;
    // A type without a row still reads as words. 16 is the length of "ATTR_VALUE_TYPE_", so a
    // change to the prefix needs a change to the number.
    if (startsWith(type, "ATTR_VALUE_TYPE_") && isConstant(type))
        return lowerWords(type.substr(16));
    return type;
}

std::string label(const std::string& name)
{
    // Short labels win over derived ones: ATTR_NAME_SERIAL_NUMBER gives "Serial" from its row, not
    // "Serial number".
    if (const char* word = find(kLabels, name))
        return word;
    // 10 is the length of "ATTR_NAME_". A name that is the bare prefix has nothing left to spell
    // out, so it is returned whole rather than as an empty label.
    if (!startsWith(name, "ATTR_NAME_") || !isConstant(name) || name.size() == 10)
        return name;
    std::string out = lowerWords(name.substr(10));
    // The check is needed for a remainder of underscores alone, which lowerWords turns into an
    // empty string. Only the first letter is raised: "MEDIA_TYPE" becomes "Media type", and a
    // leading acronym that starts with a capital stays as it is.
    if (!out.empty())
        out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

std::string valueWord(const std::string& name, const std::string& value)
{
    // Types have their own table, so this comes before the general steps; otherwise
    // ATTR_VALUE_TYPE_SEP would come out as "sep" instead of "enclosure processor".
    if (name == "ATTR_NAME_TYPE")
        return typeWord(value);
    if (!startsWith(value, "ATTR_VALUE_") || !isConstant(value))
        return value;
    // Looked up before any prefix is cut, since the rows hold full constants. Without its row,
    // ATTR_VALUE_STATUS_POWEROFF would read "poweroff".
    if (const char* word = find(kValues, value))
        return word;
    // The value's constant usually repeats its attribute's name:
    // ATTR_NAME_STATUS takes ATTR_VALUE_STATUS_OK.
    if (startsWith(name, "ATTR_NAME_")) {
        // The value's expected prefix is built from the attribute's name: ATTR_NAME_MEDIA_TYPE
        // gives "ATTR_VALUE_MEDIA_TYPE_", which leaves "SSD" of ATTR_VALUE_MEDIA_TYPE_SSD. The
        // closing underscore keeps the cut at a word's end.
        const std::string prefix = "ATTR_VALUE_" + name.substr(10) + "_";
        // The length test keeps a value equal to the prefix from becoming an empty string.
        if (startsWith(value, prefix) && value.size() > prefix.size())
            return lowerWords(value.substr(prefix.size()));
    }
    // The value does not repeat its attribute's name, so only "ATTR_VALUE_", 11 characters, is cut
    // and all the other words stay.
    return lowerWords(value.substr(11));
}

std::string scsiStatusText(unsigned int status)
{
    char hex[8];
    // The mask keeps the text to two digits and "h", which with the closing null fits the buffer.
    std::snprintf(hex, sizeof hex, "%02Xh", status & 0xFFu);
    for (const Code& row : kScsiStatuses) {
        if (row.code == status)
            return std::string(hex) + " " + row.word;
    }
    return hex;
}

std::string senseKeyWord(unsigned int key)
{
    // The sense key is four bits, and the mask keeps the index within the 16 entries for any
    // argument.
    return kSenseKeys[key & 0x0Fu];
}

std::string senseMeaning(unsigned int asc, unsigned int ascq)
{
    // The table is searched before the vendor test below, so a row added for a code of 80h or
    // above would take precedence over "vendor specific".
    for (const Sense& row : kSenses) {
        if (row.asc == asc && row.ascq == ascq)
            return row.meaning;
    }
    // Codes 80h and above are the device maker's own.
    if (asc >= 0x80 || ascq >= 0x80)
        return "vendor specific";
    // An empty string, not a placeholder, tells senseText to use the sense key's words instead.
    return std::string();
}

std::string senseText(unsigned int key, unsigned int asc, unsigned int ascq)
{
    char text[32];
    std::snprintf(text, sizeof text, "%X/%02Xh/%02Xh", key & 0x0Fu, asc & 0xFFu, ascq & 0xFFu);
    // Masked as the printed digits are, so the meaning belongs to the numbers shown. Key 3 with
    // 15h/00h has no row and gives "3/15h/00h medium error".
    std::string meaning = senseMeaning(asc & 0xFFu, ascq & 0xFFu);
    if (meaning.empty())
        meaning = senseKeyWord(key);
    return std::string(text) + " " + meaning;
}

namespace {

struct NvmeStatus {
    // The status code type. The same code means different things under different types (80h is
    // "LBA out of range" under 0, "write fault" under 2), so both fields form the key.
    unsigned int type;
    unsigned int code;
    const char* meaning;
};

const NvmeStatus kNvmeStatuses[] = {
    {0, 0x00, "successful completion"},
    {0, 0x01, "invalid command opcode"},
    {0, 0x02, "invalid field in command"},
    {0, 0x03, "command ID conflict"},
    {0, 0x04, "data transfer error"},
    {0, 0x05, "commands aborted due to power loss notification"},
    {0, 0x06, "internal error"},
    {0, 0x07, "command abort requested"},
    {0, 0x0B, "invalid namespace or format"},
    {0, 0x0D, "invalid SGL segment descriptor"},
    {0, 0x15, "operation denied"},
    {0, 0x1D, "sanitize in progress"},
    {0, 0x80, "LBA out of range"},
    {0, 0x81, "capacity exceeded"},
    {0, 0x82, "namespace not ready"},
    {3, 0x00, "internal path error"},
    {3, 0x01, "asymmetric access persistent loss"},
    {3, 0x02, "asymmetric access inaccessible"},
    {3, 0x03, "asymmetric access transition"},
    {3, 0x60, "controller pathing error"},
    {3, 0x70, "host pathing error: the command never reached the controller"},
    {3, 0x71, "command aborted by host"},
    {1, 0x02, "invalid log page"},
    {1, 0x06, "invalid firmware slot"},
    {1, 0x07, "invalid firmware image"},
    {1, 0x0B, "firmware activation requires conventional reset"},
    {1, 0x10, "firmware activation requires NVM subsystem reset"},
    {1, 0x11, "firmware activation requires controller level reset"},
    {1, 0x12, "firmware activation requires maximum time violation"},
    {1, 0x13, "firmware activation prohibited"},
    {1, 0x14, "overlapping range"},
    {2, 0x80, "write fault"},
    {2, 0x81, "unrecovered read error"},
    {2, 0x86, "access denied"},
};

// Indexed by the three-bit type, so it needs all eight entries, the reserved ones included.
const char* const kNvmeStatusTypes[8] = {"generic",  "command specific", "media and data integrity", "path related",
                                         "reserved", "reserved",         "reserved",                 "vendor specific"};

}  // namespace

std::string nvmeStatusText(unsigned int status)
{
    // For example, 4281h has type 2, code 81h and bit 14 set, and reads "type 2h (media and data
    // integrity), code 81h: unrecovered read error, do not retry".
    const unsigned int type = (status >> 8) & 0x07u;
    const unsigned int code = status & 0xFFu;
    char text[64];
    std::snprintf(text, sizeof text, "type %Xh (%s), code %02Xh", type, kNvmeStatusTypes[type], code);
    std::string meaning;
    // The loop runs on after a match, so the last equal row would win; each pair stands in the
    // table once, and the order of rows does not matter.
    for (const NvmeStatus& row : kNvmeStatuses)
        if (row.type == type && row.code == code)
            meaning = row.meaning;
    if (meaning.empty())
        meaning = type == 7 || code >= 0xC0 ? "vendor specific" : "not known";
    std::string out = std::string(text) + ": " + meaning;
    if (status & 0x4000u)
        out += ", do not retry";
    return out;
}

std::string eventWord(const std::string& qualifier)
{
    if (const char* word = find(kEvents, qualifier))
        return word;
    // Unlike types and values, a qualifier without a row is not spelled out in words but returned
    // as the constant it is.
    return qualifier;
}

}  // namespace Words
}  // namespace Client
