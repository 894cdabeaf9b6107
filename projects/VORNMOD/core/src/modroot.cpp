/*
 * Implements the root of the device tree: its identity, its lifetime and a text dump of everything
 * below it. Each root carries its own reference count, so getDevicePtr can produce owning pointers
 * from the bare object, and the last of them destroys the root through releaseSelf. Clones keep
 * the unique id, and with it equality, but get a count of their own. DumpOperations re-enumerates
 * the tree, then prints the devices of each type registered through AddDumpSection.
 */
#include "modroot.h"

#include <cctype>
#include <ctime>
#include <vector>

#include "conversion.h"
#include "devicefinder.h"
#include "filterreturn.h"
#include "operationreturn.h"
#include "sort.h"
#include "vornmodinterface.h"
#include "vornmodnames.h"

namespace Schema {

namespace {

// Number of the next new root: "MR:0", then "MR:1". Copies keep their original's id and do not
// advance it.
unsigned int s_instance = 0;

// Keeps the low eight bits only: 258 becomes "2".
std::string decimal(unsigned int value) { return std::to_string(value & 0xFFu); }

} // namespace

ModRoot::ModRoot() : m_self(nullptr), m_selfCount(nullptr), m_releasedThroughCount(false)
{
    m_uniqueId = "MR:" + std::to_string(s_instance);
    ++s_instance;
    makeSelfReference();
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                            Core::AttributeValue(std::string(Interface::VORNMod::ModRoot::ATTR_VALUE_TYPE_MOD_ROOT))));
    // The event poller finds the watched device's counterpart in its private copy by this
    // attribute, so it must survive cloning unchanged.
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID, Core::AttributeValue(m_uniqueId)));
    Receive(Core::Attribute(Interface::VORNMod::ModRoot::ATTR_NAME_VORNMOD_VERSION,
                            Core::AttributeValue(versionText())));
}

// The self pointer and the count are not taken from the original: sharing them would make pointers
// to the copy keep alive, and finally delete, the original.
ModRoot::ModRoot(const ModRoot& other)
    : Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, ModRoot>(other),
      DeviceOperationRegistry<ModRoot>(other),
      m_uniqueId(other.m_uniqueId),
      m_self(nullptr),
      m_selfCount(nullptr),
      m_releasedThroughCount(false)
{
    makeSelfReference();
}

// Reached through releaseSelf or by direct destruction; the flag tells the two apart, as the count
// alone may not.
ModRoot::~ModRoot()
{
    // A root never handed out through getDevicePtr frees its count block
    // itself; otherwise the last holder frees it after this destructor.
    if (!m_releasedThroughCount && m_selfCount != nullptr && m_selfCount->count == 0)
        delete m_selfCount;
}

void ModRoot::makeSelfReference()
{
    m_self = this;
    m_selfCount = new Common::SharedCount;
    // The root does not count itself as a holder, so the count is zero until getDevicePtr hands
    // out a pointer.
    m_selfCount->count = 0;
    m_selfCount->release = &ModRoot::releaseSelf;
    // Stored as a ModRoot pointer, because releaseSelf casts the void pointer back to exactly that
    // type; a pointer to a base class could have another address.
    m_selfCount->object = this;
}

void ModRoot::releaseSelf(void* object)
{
    ModRoot* root = static_cast<ModRoot*>(object);
    // Set before the delete, so that the destructor leaves the count block to the holder still
    // using it.
    root->m_releasedThroughCount = true;
    delete root;
}

// Equal unique ids make roots equal, so a clone equals its original; a device of another type
// never does.
bool ModRoot::operator==(const Core::Device& other) const
{
    const ModRoot* root = dynamic_cast<const ModRoot*>(&other);
    return root != nullptr && root->m_uniqueId == m_uniqueId;
}

// Every pointer made here shares the one count. After the first is handed out, the root lives only
// as long as some holder does, so it must have been created with new.
Common::shared_ptr<Core::Device> ModRoot::getDevicePtr() const
{
    return Common::shared_ptr<Core::Device>(static_cast<Core::Device*>(m_self), m_selfCount);
}

std::string ModRoot::toStringImpl() const { return m_uniqueId; }

Common::shared_ptr<Core::Device> ModRoot::cloneImpl() const
{
    ModRoot* copy = new ModRoot(*this);
    // The new copy has no holder yet; the returned pointer becomes its first and owns it.
    return copy->getDevicePtr();
}

Core::OperationReturn ModRoot::performImpl(Core::VisitorDevice& visitor)
{
    Core::OperationReturn result(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);
    // A visitor that does not handle roots is no error: the caller gets the "not reachable" status
    // set above.
    VisitorModRoot* rootVisitor = dynamic_cast<VisitorModRoot*>(&visitor);
    if (rootVisitor != nullptr)
        result = rootVisitor->visit(*this);
    return result;
}

std::string ModRoot::versionText()
{
    return decimal(Interface::VORNMod::VersionMajor()) + "." + decimal(Interface::VORNMod::VersionMinor()) + "." +
           decimal(Interface::VORNMod::VersionBuild()) + "." + decimal(Interface::VORNMod::VersionInternal()) + " " +
           Interface::VORNMod::BuildDate();
}

namespace {

// A name constant made readable: prefix dropped, "_" as blank, first
// character upper case, a character after a blank as it is, every other
// lower case; stops at the first non-printable character.
std::string readableName(const std::string& name)
{
    // At most one prefix is dropped. "ATTR_NAME_UNIQUE_ID" becomes "UNIQUE_ID" and then "Unique
    // Id": the "I" after the blank stays, the "D" is lowered.
    static const char* const prefixes[] = {"ATTR_NAME_", "ATTR_VALUE_", "OPERATION_"};
    std::string text = name;
    for (const char* prefix : prefixes) {
        const std::string p(prefix);
        if (text.compare(0, p.size(), p) == 0) {
            text = text.substr(p.size());
            break;
        }
    }
    std::string out;
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        // The character functions are undefined for negative values, which a plain char above 127
        // may have.
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isprint(c))
            break;
        if (c == '_')
            c = ' ';
        // Each pass appends exactly one character, so out[i - 1] is the one before this and exists
        // whenever i is not 0.
        if (i == 0)
            c = static_cast<unsigned char>(std::toupper(c));
        else if (out[i - 1] != ' ')
            c = static_cast<unsigned char>(std::tolower(c));
        out += static_cast<char>(c);
    }
    return out;
}

std::string readableValue(const std::string& value)
{
    // The two arrays pair up by index, and "&" must stay first: "<" becomes "&lt;", whose
    // ampersand a later "&" pass would turn into "&amp;lt;".
    static const char* const from[] = {"&", "<", ">", "\"", "'", "/", "%", "|"};
    static const char* const to[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&#x27;", "&#x2F;", "&#x25;", "&#x7C;"};
    std::string text = value;
    for (unsigned int k = 0; k < sizeof(from) / sizeof(from[0]); ++k) {
        const std::string f(from[k]);
        const std::string t(to[k]);
        std::string::size_type at = 0;
        while ((at = text.find(f, at)) != std::string::npos) {
            text.replace(at, f.size(), t);
            // Continues behind the inserted text. The replacement for "&" itself contains "&", so
            // searching from the same place would never end.
            at += t.size();
        }
    }
    return text;
}

struct NameOrder {
    bool operator()(const std::string& a, const std::string& b) const { return a < b; }
};

std::vector<ModRoot::DumpSection>& dumpSections()
{
    // Built on the first call, so sections can be added even while other units' static objects are
    // being initialised.
    static std::vector<ModRoot::DumpSection> sections;
    return sections;
}

// Appends one device's block: title, attributes, associations with their members' ids, then
// supported and unsupported operations. Empty pointers in the lists are skipped. The device is not
// changed here; it shows what the last enumeration left.
void appendSection(std::string& output, Core::Device& device, const ModRoot::DumpSection& section)
{
    const bool server = section.server;
    // A server has no slot, so slotName is used for controllers only.
    if (server) {
        output += "Server:    " + readableValue(device.getValueFor(section.titleName)) + "\n";
    } else {
        output += "Controller:    " + readableValue(device.getValueFor(section.titleName)) + "\tSlot:" +
                  readableValue(device.getValueFor(section.slotName)) + "\n";
    }
    output += std::string(80, '=') + "\n";
    output += server ? "Server Attributes\n" : "Controller Attributes\n";
    for (Core::AttributeSource::const_iterator it = device.beginAttribute(); it != device.endAttribute(); ++it)
        output += "\t" + readableName(it->first) + ": " + readableValue(it->second.getText()) + "\n";

    output += "\tDevice Associations\n";
    for (Core::Device::AssociationIterator it = device.beginAssociation(); it != device.endAssociation(); ++it) {
        if (!*it)
            continue;
        output += "\t\t" + readableName((*it)->name()) + "\n";
        for (Core::DeviceList::const_iterator member = (*it)->beginDevice(); member != (*it)->endDevice(); ++member) {
            if (*member)
                output += "\t\t\t" +
                          readableValue((*member)->getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID)) +
                          "\n";
        }
    }

    // Names are collected first because they are sorted in their readable form; the other lists
    // keep the device's own order.
    Common::list<std::string> supported;
    for (Core::Device::OperationIterator it = device.beginOperation(); it != device.endOperation(); ++it) {
        if (*it)
            supported.push_back(readableName((*it)->name()));
    }
    Common::sort(supported.begin(), supported.end(), NameOrder());
    output += " Supported Operations\n";
    for (Common::list<std::string>::iterator it = supported.begin(); it != supported.end(); ++it)
        output += "\t\t" + *it + "\n";

    output += "\tUnsupported Operations\n";
    for (Core::Device::UnavailableReasonIterator it = device.beginUnavailableOperationReason();
         it != device.endUnavailableOperationReason(); ++it) {
        if (!*it)
            continue;
        // One line per refused operation, such as "Name: Reason", both made readable from their
        // constants.
        output += "\t\t" + readableName((*it)->getValueFor(Interface::VORNMod::OperationReturn::ATTR_NAME_OPERATION_NAME)) +
                  ": " + readableName((*it)->getValueFor(
                             Interface::VORNMod::UnavailableOperationReason::ATTR_NAME_UNAVAILABLE_REASON)) +
                  "\n";
        const std::string comment = (*it)->getValueFor(Core::FilterReturn::ATTR_NAME_UNAVAILABLE_REASON_COMMENT);
        if (!comment.empty())
            output += "\t\t\tComment: " + readableValue(comment) + "\n";
    }
    output += "\n";
}

} // namespace

void ModRoot::AddDumpSection(const DumpSection& section)
{
    // The first section registered for a type stays; a later one is ignored, so repeated
    // registration does not print a device twice.
    for (const DumpSection& known : dumpSections())
        if (known.type == section.type)
            return;
    dumpSections().push_back(section);
}

// The returned text is shared by all roots and overwritten by the next call, so a caller that
// keeps it must copy it.
const std::string& ModRoot::DumpOperations()
{
    static std::string output;
    // The caller must already hold a pointer to this root: otherwise this would be the last
    // holder, and its release on return would delete the root.
    Common::shared_ptr<Core::Device> self = getDevicePtr();
    // Comes before any output, so the dump shows the tree as it is now.
    Reenumerate(Core::Device::ReenumeratePredicate());

    std::time_t now = std::time(nullptr);
    char stamp[64] = {0};
    // ctime_r needs at least 26 bytes and ends its text with a newline, so the one added below
    // leaves a blank line.
    const char* text = ctime_r(&now, stamp);
    output = "Date captured: ";
    output += text != nullptr ? text : "";
    output += "\n";
    output += "RUZAVIZ Version: " + decimal(Interface::VORNMod::VersionMajor()) + "." +
              decimal(Interface::VORNMod::VersionMinor()) + "." + decimal(Interface::VORNMod::VersionBuild()) + "." +
              decimal(Interface::VORNMod::VersionInternal()) + "-" + Interface::VORNMod::SCMRevision() + " " +
              Interface::VORNMod::BuildDate() + "\n\n\n";

    // Output is grouped by type in order of registration, with a fresh search down from the root
    // for each section; a type with no devices prints nothing.
    for (const DumpSection& section : dumpSections()) {
        Core::DeviceFinder finder(self);
        finder.AddAttribute(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                            Core::AttributeValue(section.type)));
        Common::list<Common::shared_ptr<Core::Device> > found;
        finder.find(found, Core::DeviceFinder::DIRECTION_DOWN);
        for (Common::list<Common::shared_ptr<Core::Device> >::iterator it = found.begin(); it != found.end(); ++it) {
            if (*it)
                appendSection(output, **it, section);
        }
    }
    return output;
}

} // namespace Schema
