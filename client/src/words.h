#ifndef VORN_CLIENT_WORDS_H
#define VORN_CLIENT_WORDS_H

// The one table by which text output turns the system's constants into
// words: device types, attribute names (short labels) and attribute values.
// JSON output and --attributes keep the constants as they are.

#include <string>

namespace Client {
namespace Words {

// "ATTR_VALUE_TYPE_PHYSICAL_DRIVE" -> "physical drive".
std::string typeWord(const std::string& type);

// "ATTR_NAME_SERIAL_NUMBER" -> "Serial number"; a name that is not a
// constant is returned as it is.
std::string label(const std::string& name);

// The value of attribute `name` in words: "ATTR_VALUE_STATUS_OK" of
// "ATTR_NAME_STATUS" -> "ok". A value that is not a constant is returned as
// it is.
std::string valueWord(const std::string& name, const std::string& value);

// The kind of an event of the tree-delta source: "added", "removed",
// "changed".
std::string eventWord(const std::string& qualifier);

// A SCSI status byte: "02h check condition".
std::string scsiStatusText(unsigned int status);

// A sense key in words: 4 -> "hardware error".
std::string senseKeyWord(unsigned int key);

// The standard meaning of an additional sense code and qualifier
// ("internal target failure"); "" for a pair not in the table.
std::string senseMeaning(unsigned int asc, unsigned int ascq);

// Sense as key/ASC/ASCQ in hexadecimal with its meaning (the sense key's
// words where the pair is not in the table): "4/44h/00h internal target
// failure".
std::string senseText(unsigned int key, unsigned int asc, unsigned int ascq);

// An NVMe completion status (status code type in bits 10:8, status code in
// bits 7:0, do-not-retry in bit 14) in words: "type 1h (command specific),
// code 07h: invalid firmware image".
std::string nvmeStatusText(unsigned int status);

}  // namespace Words
}  // namespace Client

#endif
