#ifndef VORN_CLIENT_RENDER_H
#define VORN_CLIENT_RENDER_H

// Text and JSON forms of devices, their operations and operation results.
//
// Text is for people: one fact a line, names as the system spells them,
// control characters from device-reported texts shown as \xNN. JSON is for
// scripts; attribute values are texts, except lists (arrays), maps
// (objects) and grouped results (arrays of results).

#include <string>

#include <nlohmann/json.hpp>

#include "attributesource.h"
#include "attributevalue.h"
#include "device.h"
#include "operationreturn.h"

namespace Client {
namespace Render {

// JSON keeps its keys in the order they were written: id and type come
// before children, and the order is part of the documented shape.
typedef nlohmann::ordered_json Json;

// The version of every JSON shape printed; it grows when a shape changes in
// a way a script could notice (a key removed or renamed, a type changed).
const int JSON_FORMAT_VERSION = 1;

// The object every command's JSON starts with: "vorn_version" and
// "json_format_version".
Json document();

// The device tree below (and including) device: "<unique id>  <type>" a
// line, two blanks of indent per level, and with attributes every attribute
// of each device under it.
std::string treeText(Core::Device& device, bool attributes);
// {"id", "type", ["attributes"], "children": [...]}
Json treeJson(Core::Device& device, bool attributes);

// "NAME = VALUE" a line, in name order, each line after indent.
std::string attributesText(const Core::AttributeSource& attributes, const std::string& indent);
Json attributesJson(const Core::AttributeSource& attributes);
Json valueJson(const Core::AttributeValue& value);
// One value for people: a list or map in brackets ("[a, b]"), any other
// value in words (Words::valueWord of its name), control characters shown
// as \xNN.
std::string valueWords(const std::string& name, const Core::AttributeValue& value);

// {"id", "type", "attributes", "associations": {NAME: [unique ids]}}
Json deviceJson(Core::Device& device);

// The device's associations: "NAME:" a line, then the unique id of each
// device it holds, indented by two blanks.
std::string associationsText(Core::Device& device);
Json associationsJson(Core::Device& device);

// The operations the device offers (name and kind), then the unavailable
// ones with reason and comment, then those declared for its type that
// `vorn run` activates by name (JSON: "activated_by_run").
std::string operationsText(Core::Device& device);
Json operationsJson(Core::Device& device);

// Every attribute of the result; grouped sub-results nested below. Then,
// in words: "Status: failure", and where the result tells them "SCSI
// status: 02h check condition" and "Sense: 4/44h/00h internal target
// failure".
std::string resultText(const Core::OperationReturn& result);

// The result's status, SCSI status, sense, NVMe status and failure reason in
// words, one "Label: words" line each (those the result tells), indented.
std::string outcomeLines(const Core::OperationReturn& result, const std::string& indent);
// {"success", "status", "status_text", ["scsi_status_text"], ["sense_text"],
//  "attributes"}: the constants as they are, and the same words as the text.
Json resultJson(const Core::OperationReturn& result);

// The result's status in words ("failure"), its SCSI status ("02h check
// condition", "" when it tells none) and its sense ("5/20h/00h invalid
// command operation code", "" when it tells none or all zero).
std::string statusWords(const Core::OperationReturn& result);
std::string scsiStatusWords(const Core::OperationReturn& result);
std::string senseWords(const Core::OperationReturn& result);
// The NVMe completion status in words ("type 1h (command specific), code
// 07h: invalid firmware image"), "" when the result holds none; the failure
// reason without its name's prefix ("OFA_RUNNING"), "" when none.
std::string nvmeStatusWords(const Core::OperationReturn& result);
std::string failureReasonWords(const Core::OperationReturn& result);
// A request the driver kept answering "busy" through every retry (its
// low-level status EAGAIN: a SAS adapter's control node while another
// program's request holds the adapter) in words, "" for any other result.
std::string busyWords(const Core::OperationReturn& result);
// The status in words with the failure reason, sense and NVMe status after
// it: "failure: OFA_RUNNING (sense 4/44h/00h internal target failure)";
// printable.
std::string outcomeWords(const Core::OperationReturn& result);

// The JSON text printed: indented, invalid UTF-8 replaced rather than
// refused, C1 controls and invisible and direction characters escaped.
std::string dump(const Json& json);

// A text fit for a terminal: control characters as \xNN (a C1 control in
// UTF-8 as \xC2\xNN), invisible and direction characters (U+200B..U+200F,
// U+202A..U+202E, U+2066..U+2069, U+FEFF) as the \xNN of their UTF-8
// bytes, every byte that is not part of a valid UTF-8 sequence as \xNN.
std::string printable(const std::string& text);

// The text without the blanks (spaces, tabs) a device pads it with on
// either side.
std::string trimmed(const std::string& text);

// Input of the user repeated in a message: printable, and cut after 200
// characters ("..." marks the cut).
std::string echo(const std::string& text);

// A device's attributes for people: "Label  value" a line, labels and
// values in words (see words.h), then the associations.
std::string showText(Core::Device& device);

}  // namespace Render
}  // namespace Client

#endif
