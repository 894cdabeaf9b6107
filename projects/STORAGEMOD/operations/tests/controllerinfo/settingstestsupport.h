// Byte fixtures and controller-model helpers for the tests of the settings
// publishers of the controller information read (subsystem, parameters,
// power mode, out-of-band, encryption, managed SED, reboot status).
#ifndef VORN_OPERATIONS_TESTS_SETTINGSTESTSUPPORT_H
#define VORN_OPERATIONS_TESTS_SETTINGSTESTSUPPORT_H

#include <gtest/gtest.h>

#include <cstring>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "controllerinfonames.h"
#include "controllersettingsnames.h"
#include "infoservertest.h"
#include "readarraycontrollerinfo.h"
#include "replyreader.h"

namespace SettingsTest {

typedef Operations::ReadArrayControllerInfo::Identify Identify;
typedef Operations::ReadArrayControllerInfo::SenseFeature SenseFeature;
typedef std::map<std::string, std::string> Expected;
const std::string ABSENT = "-";

inline std::string yes(const std::string& name, bool flag)
{
    return "ATTR_VALUE_" + name.substr(10) + (flag ? "_TRUE" : "_FALSE");
}

inline Identify identifyOf(const std::function<void(_IDENTIFY_CONTROLLER&)>& fill)
{
    Identify identify;
    std::memset(identify.bytes(), 0, sizeof(_IDENTIFY_CONTROLLER));
    identify->dwFixedStructureLength = 1024;
    fill(*identify);
    return identify;
}

// A reply of `size` zero bytes (a sense reply's 512 unless told) with the
// given bytes set, read as the controller returned it.
struct ReplyBytes {
    std::vector<unsigned char> bytes;
    ReplyBytes(std::initializer_list<std::pair<std::size_t, unsigned char>> set, std::size_t size = 512) : bytes(size, 0)
    {
        for (const auto& b : set)
            bytes.at(b.first) = b.second;
    }
    Common::ReplyReader reader() const { return Common::ReplyReader(bytes.data(), bytes.size()); }
};

// A sense-feature reply built page by page (each page's length is the
// length of its data).
struct Pages {
    std::vector<unsigned char> bytes = std::vector<unsigned char>(4, 0);
    Pages& add(unsigned char page, unsigned char subPage, const std::vector<unsigned char>& data,
               int declaredLength = -1)
    {
        const unsigned int length = declaredLength < 0 ? static_cast<unsigned int>(data.size()) : declaredLength;
        bytes.push_back(page);
        bytes.push_back(subPage);
        bytes.push_back(static_cast<unsigned char>(length));
        bytes.push_back(static_cast<unsigned char>(length >> 8));
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }
    SenseFeature features() const
    {
        SenseFeature f;
        std::memset(f.bytes(), 0, sizeof(_SENSE_FEATURE));
        std::memcpy(f.bytes(), bytes.data(), bytes.size());
        f.bytes()[2] = static_cast<unsigned char>(bytes.size());
        f.bytes()[3] = static_cast<unsigned char>(bytes.size() >> 8);
        return f;
    }
};

inline void check(const Core::Device& device, const Expected& expected, const std::string& what)
{
    for (const auto& attribute : expected) {
        if (attribute.second == ABSENT)
            EXPECT_FALSE(device.hasAttribute(attribute.first))
                << what << ": " << attribute.first << " = " << device.getValueFor(attribute.first);
        else
            EXPECT_EQ(device.getValueFor(attribute.first), attribute.second) << what << ": " << attribute.first;
    }
}

inline void set(Core::Device& device, const std::string& name, const std::string& value)
{
    device.Receive(Core::Attribute(name, Core::AttributeValue(value)));
}
inline void setTrue(Core::Device& device, const std::string& name, bool flag = true)
{
    set(device, name, yes(name, flag));
}

// The info server with helpers for sub-command replies, faults and logs.
class Settings : public ControllerInfoTest::InfoServer {
protected:
    // A reply to `opcode` with this 32-bit parameter (CDB bytes 2-5).
    void reply(const std::string& id, unsigned int opcode, long long parameter, const char* layout,
               const nlohmann::json& fields)
    {
        nlohmann::json entry = {{"opcode", opcode}, {"layout", layout}, {"fields", fields}};
        if (parameter >= 0)
            entry["parameter"] = parameter;
        std::vector<Sim::BmicReplySpec>& replies = machine->Controller(id)->Bmic().replies;
        replies.insert(replies.begin(), Sim::ReadBmicReply(entry));
    }
    void replyHex(const std::string& id, unsigned int opcode, long long parameter, const char* layout,
                  const std::string& hex)
    {
        nlohmann::json entry = {{"opcode", opcode}, {"layout", layout}, {"hex", hex}};
        if (parameter >= 0)
            entry["parameter"] = parameter;
        std::vector<Sim::BmicReplySpec>& replies = machine->Controller(id)->Bmic().replies;
        replies.insert(replies.begin(), Sim::ReadBmicReply(entry));
    }
    // Every read of the opcode with this parameter fails.
    void failAt(const std::string& id, unsigned int opcode, long long parameter)
    {
        nlohmann::json entry = {{"opcode", opcode}, {"kind", "command_status"}, {"times", 0}};
        if (parameter >= 0)
            entry["parameter"] = parameter;
        machine->Controller(id)->Bmic().faults.push_back(Sim::ReadBmicFault(entry));
    }
    // The parameters (CDB bytes 2-5) of the reads of one opcode, in order.
    std::vector<unsigned int> parameters(const std::string& id, unsigned int opcode) const
    {
        std::vector<unsigned int> found;
        for (const Sim::CommandRecord& record : records(id, opcode))
            found.push_back((unsigned(record.cdb[2]) << 24) | (unsigned(record.cdb[3]) << 16) |
                            (unsigned(record.cdb[4]) << 8) | unsigned(record.cdb[5]));
        return found;
    }
    // A fresh controller device on info-a's node, its model's log empty.
    Schema::ArrayController& fresh(const std::string& id = "info-a")
    {
        Schema::ArrayController& c = controller(id, 32, 128);
        machine->Controller(id)->Log().clear();
        return c;
    }
};

}  // namespace SettingsTest

#endif
