/*
 * Checks that the root device is built once and that the debug XML dump of the device tree has the
 * right text, escaping, permissions and refusals. A test registers scripted operations in static
 * lists, sets the children they report, turns the dump switch on and triggers a Reenumerate or
 * Refresh. It then reads the dump back from the working directory. The root, the operation lists
 * and the switch outlive a test, so the fixture clears, resets or switches them off around each
 * one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sys/sysmacros.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <expat.h>

#include "capabilityclass.h"
#include "device.h"
#include "devicefactory.h"
#include "deviceoperationregistry.h"
#include "modroot.h"
#include "recordingoutputstream.h"
#include "scriptedoperation.h"
#include "testdevice.h"
#include "visitordebugxml.h"
#include "vornmodnames.h"

namespace Interface {
namespace VORNMod {
// Global switch for the dump, defined elsewhere. Tests turn it on after their setup, and TearDown
// turns it off again.
extern bool m_enableDebugXMLFile;
}
} // namespace Interface

using Core::Device;
using TestSupport::ChildSpec;
using TestSupport::TestDiscoverOperation;

namespace {

typedef Common::shared_ptr<Device> DevicePtr;
// A relative name, so it resolves inside the temporary directory that SetUp changes into.
const char* const DUMP = "application.exe.xml";

ChildSpec spec(const std::string& type, const std::string& id,
               const std::vector<std::pair<std::string, std::string> >& attributes = {})
{
    ChildSpec child;
    child.type = type;
    child.id = id;
    child.attributes = attributes;
    return child;
}

// A missing file gives an empty string, not an error. A check that some text is absent therefore
// passes without a file, and needs a second check that the dump is there.
std::string readFile(const std::string& path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Number of elements when the text is well-formed XML; -1 otherwise.
int elementCount(const std::string& text)
{
    // With no encoding given, expat follows the document itself and falls back to UTF-8.
    XML_Parser parser = XML_ParserCreate(nullptr);
    int count = 0;
    XML_SetUserData(parser, &count);
    // The handlers are plain function pointers and cannot capture, so the counter travels as user
    // data. Only start tags count, and a self-closing element counts once.
    XML_SetElementHandler(
        parser, [](void* data, const XML_Char*, const XML_Char**) { ++*static_cast<int*>(data); },
        [](void*, const XML_Char*) {});
    // The final 1 marks the end of input, so unclosed elements and empty text are errors here and
    // end as -1.
    const bool ok = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok ? count : -1;
}

// A write whose arguments are described by one capability class.
class DescribedWrite : public TestSupport::TestWriteOperation {
public:
    DescribedWrite() : TestWriteOperation("OPERATION_TEST_WRITE") {}
    // The outer capability holds the one class subscribed to it, which the dump shows as
    // ATTR_NAME_CAPABILITY_CLASS nested in ATTR_NAME_CAPABILITY.
    virtual Common::shared_ptr<Core::Capability> getCapabilityPtr(DevicePtr)
    {
        Common::shared_ptr<Core::Capability> top(new Core::Capability());
        top->Subscribe(Common::shared_ptr<Core::Capability>(
            new CapabilityClass(Core::AttributeValue(std::string("ATTR_NAME_LEVEL")),
                                Core::AttributeValue(std::string("ATTR_VALUE_INSTANCE_TYPE_NUMERIC")),
                                Core::AttributeValue(std::string("ATTR_VALUE_CARDINALITY_SINGLE")),
                                Core::AttributeValue(std::string("ATTR_VALUE_ACTION_ABSOLUTE")),
                                Core::AttributeValue(std::string("ATTR_VALUE_INSTANCE_RANGE_CLOSED")))));
        return top;
    }
};

// Runs each test in a fresh temporary working directory, with the class
// lists of the root and the test devices emptied and the dump switch off.
class RootAndDump : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/vorn_root_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        // With a null buffer getcwd allocates the result itself, so the path is copied into a
        // string before it is freed.
        char* old = getcwd(nullptr, 0);
        m_oldDir = old;
        std::free(old);
        ASSERT_EQ(chdir(m_dir.c_str()), 0);
        clearLists();
    }
    void TearDown() override
    {
        // The switch goes off before the root is touched again, so the cleanup below does not run
        // with the dump enabled.
        Interface::VORNMod::m_enableDebugXMLFile = false;
        root()->Reset();
        clearLists();
        // The old working directory is restored before the temporary one, which held the dump, is
        // removed.
        EXPECT_EQ(chdir(m_oldDir.c_str()), 0);
        std::string command = "rm -rf '" + m_dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    static void clearLists()
    {
        TestSupport::clearRegisteredOperations();
        DeviceOperationRegistry<Schema::ModRoot>::sm_operations.clear();
    }
    // A temporary factory is enough, because the root outlives it and other factories return the
    // same one.
    static DevicePtr root() { return Core::DeviceFactory().pRoot(); }
    // Takes ownership of the raw pointer. The list entry and the returned pointer share one
    // object, so a test can go on scripting an operation, or read its run count, after registering
    // it.
    template <class Op>
    static Common::shared_ptr<Op> add(Core::RegisteredOperationList& list, Op* operation)
    {
        Common::shared_ptr<Op> held(operation);
        list.push_back(Common::shared_ptr<Core::DeviceOperation>(held));
        return held;
    }
    static Core::RegisteredOperationList& rootOps() { return DeviceOperationRegistry<Schema::ModRoot>::sm_operations; }
    static Core::RegisteredOperationList& deviceOps()
    {
        return DeviceOperationRegistry<TestSupport::TestDevice>::sm_operations;
    }

    std::string m_dir;
    std::string m_oldDir;
};

} // namespace

// Runs first in this binary: the root does not exist before it.
TEST_F(RootAndDump, FirstCallBuildsRootZeroRefreshesOnceAndDumps)
{
    // Must be registered before the first pRoot call, since that call does the refresh whose run
    // is counted below.
    Common::shared_ptr<TestSupport::TestReadOperation> read = add(rootOps(), new TestSupport::TestReadOperation());
    Interface::VORNMod::m_enableDebugXMLFile = true;

    Core::DeviceFactory factory;
    DevicePtr first = factory.pRoot();
    DevicePtr second = Core::DeviceFactory().pRoot();
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(first->toString(), "MR:0");
    // One run after two pRoot calls: the second call returned the existing root without refreshing
    // it.
    EXPECT_EQ(read->runCount(), 1u);
    EXPECT_EQ(read->runs()[0].deviceId, "MR:0");
    EXPECT_NE(readFile(DUMP).find("<ATTR_VALUE_TYPE_MOD_ROOT>\n"), std::string::npos);

    // The dump inside the first refresh built no second root.
    DevicePtr another = (new Schema::ModRoot())->getDevicePtr();
    // Root numbers count up as roots are built. Had the dump built one, it would have taken MR:1
    // and this root would be MR:2.
    EXPECT_EQ(another->toString(), "MR:1");
}

// Compares a whole three-level dump, root to CTRL to DRIVE, byte by byte, so a change in order,
// spacing or line breaks fails it.
TEST_F(RootAndDump, DumpOfSmallTreeMatchesGoldenText)
{
    Common::shared_ptr<TestDiscoverOperation> discover = add(rootOps(), new TestDiscoverOperation());
    // The same object serves the root and the test devices. Its children are keyed by parent id,
    // so one script describes the levels below both.
    deviceOps().push_back(Common::shared_ptr<Core::DeviceOperation>(discover));
    add(rootOps(), new DescribedWrite());
    Common::shared_ptr<TestSupport::TestReadOperation> read = add(deviceOps(), new TestSupport::TestReadOperation());
    // The read stays registered for DRIVE but is refused there, so d1 gets an UnavailableOperation
    // element while c1 gets a normal Operation.
    read->refuseTypes({"DRIVE"}, "ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE");
    // Read from the root instead of written as MR:0, so the text does not depend on which tests
    // ran before.
    const std::string rootId = root()->toString();
    discover->setChildren(rootId, {spec("CTRL", "c1")});
    discover->setChildren("CTRL:c1", {spec("DRIVE", "d1")});

    Interface::VORNMod::m_enableDebugXMLFile = true;
    root()->Reenumerate(Device::ReenumeratePredicate());
    // Spliced into the expected text so that a new version number does not break the comparison.
    const std::string version = Schema::ModRoot::versionText();
    // Within a device come its attributes, then its operations in registration order, then its
    // children. The two spaces after UnavailableOperation belong to the format. The root shows no
    // read operation because that one is registered for the test devices alone.
    const std::string golden =
        "<ATTR_VALUE_TYPE_MOD_ROOT>\n"
        "<Attribute ATTR_NAME_TYPE=\"ATTR_VALUE_TYPE_MOD_ROOT\" />\n"
        "<Attribute ATTR_NAME_UNIQUE_ID=\"" + rootId + "\" />\n"
        "<Attribute ATTR_NAME_VORNMOD_VERSION=\"" + version + "\" />\n"
        "<Operation Name=\"OPERATION_TEST_DISCOVER\"></Operation>\n"
        "<Operation Name=\"OPERATION_TEST_WRITE\"><ATTR_NAME_CAPABILITY>\n"
        "<ATTR_NAME_CAPABILITY_CLASS ATTR_NAME_ACTION=\"ATTR_VALUE_ACTION_ABSOLUTE\" "
        "ATTR_NAME_ATTRIBUTE_NAME=\"ATTR_NAME_LEVEL\" ATTR_NAME_CARDINALITY=\"ATTR_VALUE_CARDINALITY_SINGLE\" "
        "ATTR_NAME_INSTANCE_RANGE=\"ATTR_VALUE_INSTANCE_RANGE_CLOSED\" "
        "ATTR_NAME_INSTANCE_TYPE=\"ATTR_VALUE_INSTANCE_TYPE_NUMERIC\">\n"
        "</ATTR_NAME_CAPABILITY_CLASS>\n"
        "</ATTR_NAME_CAPABILITY>\n"
        "</Operation>\n"
        "<CTRL>\n"
        "<Attribute ATTR_NAME_TYPE=\"CTRL\" />\n"
        "<Attribute ATTR_NAME_UNIQUE_ID=\"CTRL:c1\" />\n"
        "<Operation Name=\"OPERATION_TEST_DISCOVER\"></Operation>\n"
        "<Operation Name=\"OPERATION_TEST_READ\"></Operation>\n"
        "<DRIVE>\n"
        "<Attribute ATTR_NAME_TYPE=\"DRIVE\" />\n"
        "<Attribute ATTR_NAME_UNIQUE_ID=\"DRIVE:d1\" />\n"
        "<Operation Name=\"OPERATION_TEST_DISCOVER\"></Operation>\n"
        "<UnavailableOperation  ATTR_NAME_OPERATION_NAME=\"OPERATION_TEST_READ\" "
        "ATTR_NAME_UNAVAILABLE_REASON=\"ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE\"/>\n"
        "</DRIVE>\n"
        "</CTRL>\n"
        "</ATTR_VALUE_TYPE_MOD_ROOT>\n";
    EXPECT_EQ(readFile(DUMP), golden);
}

TEST_F(RootAndDump, AssociationsAndEveryReenumerationRewriteTheFile)
{
    Common::shared_ptr<TestDiscoverOperation> discover = add(rootOps(), new TestDiscoverOperation());
    deviceOps().push_back(Common::shared_ptr<Core::DeviceOperation>(discover));
    Common::shared_ptr<TestSupport::TestAssociationOperation> associate =
        add(deviceOps(), new TestSupport::TestAssociationOperation());
    const std::string rootId = root()->toString();
    discover->setChildren(rootId, {spec("CTRL", "c1"), spec("CTRL", "c2")});
    Interface::VORNMod::m_enableDebugXMLFile = true;

    // The first pass creates c1 and c2. Association targets are device pointers, so they can be
    // set only once these exist.
    root()->Reenumerate(Device::ReenumeratePredicate());
    Core::DeviceList targets;
    for (Device::ChildIterator it = root()->beginChild(); it != root()->endChild(); ++it)
        targets.push_back(*it);
    associate->setTargets("ASSOCIATION_PEER", targets);
    root()->Reenumerate(Device::ReenumeratePredicate());
    std::string text = readFile(DUMP);
    // Matches the whole element, so both targets must appear, in the order they were set, with
    // nothing between them.
    EXPECT_NE(text.find("<Association name=\"ASSOCIATION_PEER\"><device ATTR_NAME_UNIQUE_ID=\"CTRL:c1\" />\n"
                        "<device ATTR_NAME_UNIQUE_ID=\"CTRL:c2\" />\n</Association>\n"),
              std::string::npos);
    // The targets are emptied before c2 goes. Otherwise its id could still appear in an
    // Association element and the search for CTRL:c2 below would find it.
    associate->setTargets("ASSOCIATION_PEER", Core::DeviceList());

    // Removing c2: only the second dump stays.
    discover->setChildren(rootId, {spec("CTRL", "c1")});
    root()->Reenumerate(Device::ReenumeratePredicate());
    text = readFile(DUMP);
    EXPECT_EQ(text.find("CTRL:c2"), std::string::npos);
    EXPECT_EQ(text.find("<ATTR_VALUE_TYPE_MOD_ROOT>"), 0u);

    // A refresh of a child also writes the whole tree from the root.
    ASSERT_EQ(unlink(DUMP), 0);
    // The old dump was just deleted, so a file found after this Refresh must come from it. Only c1
    // is left, so the first child is c1.
    DevicePtr c1 = *root()->beginChild();
    c1->Refresh();
    EXPECT_EQ(readFile(DUMP).find("<ATTR_VALUE_TYPE_MOD_ROOT>"), 0u);

    struct stat status;
    ASSERT_EQ(stat(DUMP, &status), 0);
    // The mask drops the file type bits, leaving read and write for the owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// SetUp gives a new empty directory, so a dump from an earlier test cannot be mistaken for one
// written here.
TEST_F(RootAndDump, NoFileWithTheSwitchOff)
{
    root()->Reenumerate(Device::ReenumeratePredicate());
    EXPECT_NE(access(DUMP, F_OK), 0);
}

// Texts reported by devices cannot change the structure of the file.
TEST_F(RootAndDump, ValuesAreEscapedAndNamesMadeValid)
{
    Common::shared_ptr<TestDiscoverOperation> discover = add(rootOps(), new TestDiscoverOperation());
    const std::string rootId = root()->toString();
    // Puts markup into each place a device can fill: the type, which becomes an element name, the
    // id, an attribute value and an attribute name.
    discover->setChildren(rootId, {spec("CT RL<x>", "c\"1'&",
                                        {{"ATTR_NAME_MODEL", "\"/><Injected a=\"1\"/><x y='&amp;'>\x01\xff"},
                                         {"1 bad name=\"x\"", "v"}})});
    Interface::VORNMod::m_enableDebugXMLFile = true;
    root()->Reenumerate(Device::ReenumeratePredicate());

    const std::string text = readFile(DUMP);
    EXPECT_EQ(text.find("<Injected"), std::string::npos);
    EXPECT_NE(text.find("<CT_RL_x_>\n"), std::string::npos);
    // The ampersand of an &amp; already in the value is escaped too, giving &amp;amp;, so a parser
    // returns the original characters. The bytes 01 and FF cannot be carried and give one '?'
    // each.
    EXPECT_NE(text.find("<Attribute ATTR_NAME_MODEL=\"&quot;/&gt;&lt;Injected a=&quot;1&quot;/&gt;&lt;x "
                        "y=&apos;&amp;amp;&apos;&gt;??\" />\n"),
              std::string::npos);
    // A name may not start with a digit, so '_' is put before the 1. The spaces, the equals sign
    // and the quotes each become one '_'.
    EXPECT_NE(text.find("<Attribute _1_bad_name__x_=\"v\" />\n"), std::string::npos);
    // root, 3 root attributes, one operation, the child with 4 attributes.
    EXPECT_EQ(elementCount(text), 1 + 3 + 1 + 1 + 4);

    // An element or attribute needs a name, so an empty one becomes a single underscore.
    EXPECT_EQ(VisitorDebugXML::xmlName(""), "_");
    EXPECT_EQ(VisitorDebugXML::xmlName("a-b.c_9"), "a-b.c_9");
    // The two bytes of the valid first character pass unchanged, while the three bytes of the
    // surrogate give one '?' each.
    EXPECT_EQ(VisitorDebugXML::escape("\xc3\xa9\xed\xa0\x80"), "\xc3\xa9???");  // a surrogate is no UTF-8
    // What XML 1.0 cannot carry even as a reference (C0 controls), and DEL,
    // as '?'; tab and line ends, and C1 controls, as references.
    EXPECT_EQ(VisitorDebugXML::escape("\x1b[2J\x7f\t\n\r\xc2\x9b"), "?[2J?&#x9;&#xA;&#xD;&#x9B;");
}

// A link planted under the dump's name does not redirect the write.
TEST_F(RootAndDump, PlantedLinksAreNotFollowed)
{
    {
        // The inner scope closes the stream, so the text is on disk before the dump runs.
        std::ofstream victim("victim");
        victim << "keep";
    }
    ASSERT_EQ(symlink("victim", DUMP), 0);
    Interface::VORNMod::m_enableDebugXMLFile = true;
    root()->Reenumerate(Device::ReenumeratePredicate());
    EXPECT_EQ(readFile("victim"), "keep");
    struct stat status;
    // lstat describes the link itself, where stat would follow it to the victim. The link must
    // still be there, not replaced by a file.
    ASSERT_EQ(lstat(DUMP, &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));

    ASSERT_EQ(unlink(DUMP), 0);
    // A hard link is harder to tell apart: lstat shows a regular file of the same owner, and only
    // its link count of 2 gives it away.
    ASSERT_EQ(link("victim", DUMP), 0);
    root()->Reenumerate(Device::ReenumeratePredicate());
    EXPECT_EQ(readFile("victim"), "keep");

    // An existing plain file is emptied, rewritten and made private.
    ASSERT_EQ(unlink(DUMP), 0);
    {
        std::ofstream old(DUMP);
        // Long filler, so that writing over the file without emptying it first would leave x
        // characters behind the new text.
        old << std::string(10000, 'x');
    }
    // Starts from a wider mode, so the 0600 below shows that an existing file is narrowed, not
    // just a new one created that way.
    ASSERT_EQ(chmod(DUMP, 0644), 0);
    root()->Reenumerate(Device::ReenumeratePredicate());
    EXPECT_EQ(readFile(DUMP).find("<ATTR_VALUE_TYPE_MOD_ROOT>"), 0u);
    // Works because the dump of this bare root has no lower-case x of its own. The check before it
    // rules out an empty file.
    EXPECT_EQ(readFile(DUMP).find('x'), std::string::npos);
    ASSERT_EQ(stat(DUMP, &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// What someone else planted under the dump's name is never opened: a file
// of another owner (held open to read root's dump), a device node and a
// FIFO are left as they are, the dump is reported as not written, and
// nothing blocks.
TEST_F(RootAndDump, PlantedFilesOfOthersAreRefusedAndLeftAlone)
{
    Interface::VORNMod::m_enableDebugXMLFile = true;
    const int foreignUid = 65534;
    // The temporary stream closes at the end of its statement, so the content is written before
    // the owner changes. Changing the owner needs root rights.
    auto makeForeign = [foreignUid]() {
        std::ofstream(DUMP) << "theirs";
        return chown(DUMP, foreignUid, foreignUid) == 0 && chmod(DUMP, 0644) == 0;
    };
    // One case: a label for failure messages, the action that plants the object, and the file type
    // that must still be there afterwards.
    struct Planted {
        const char* what;
        std::function<bool()> make;
        mode_t type;
    } planted[] = {
        {"a file of another owner", makeForeign, S_IFREG},
        {"a FIFO", []() { return mkfifo(DUMP, 0666) == 0; }, S_IFIFO},
        {"a character device", []() { return mknod(DUMP, S_IFCHR | 0666, makedev(1, 3)) == 0; }, S_IFCHR},
    };
    for (const Planted& p : planted) {
        if (geteuid() != 0 && p.type != S_IFIFO)
            continue;  // only root can plant these
        // The result is ignored because there is nothing to remove in the first round.
        unlink(DUMP);
        ASSERT_TRUE(p.make()) << p.what;
        // Without O_NONBLOCK, opening a FIFO for reading would wait for a writer. Holding the
        // reading end also matters: a non-blocking open for writing fails when there is no reader,
        // so the refusal cannot rest on that alone.
        const int held = open(DUMP, O_RDONLY | O_NONBLOCK);
        // The counter runs across tests, so it is compared with its value just before the dump and
        // not with a fixed number.
        const unsigned long before = VisitorDebugXML::dumpsWritten();
        root()->Reenumerate(Device::ReenumeratePredicate());
        EXPECT_EQ(VisitorDebugXML::dumpsWritten(), before) << p.what;
        EXPECT_NE(VisitorDebugXML::lastDumpError(), 0) << p.what;
        struct stat status;
        ASSERT_EQ(lstat(DUMP, &status), 0) << p.what;
        EXPECT_EQ(status.st_mode & S_IFMT, p.type) << p.what;
        // Content is read back for the regular file only, since reading the FIFO without a writer
        // would block.
        if (p.type == S_IFREG) {
            EXPECT_EQ(readFile(DUMP), "theirs");
            EXPECT_EQ(status.st_uid, static_cast<uid_t>(foreignUid));
            EXPECT_EQ(status.st_mode & 0777, 0644u);
        }
        // The open may have failed and returned -1, which the test accepts.
        if (held >= 0)
            close(held);
    }
    unlink(DUMP);
    // A free name gets a new private file, and the count says so.
    const unsigned long before = VisitorDebugXML::dumpsWritten();
    root()->Reenumerate(Device::ReenumeratePredicate());
    EXPECT_EQ(VisitorDebugXML::dumpsWritten(), before + 1);
    // The error left by the refusals above is cleared by a dump that succeeds.
    EXPECT_EQ(VisitorDebugXML::lastDumpError(), 0);
    struct stat status;
    ASSERT_EQ(stat(DUMP, &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(status.st_uid, geteuid());
}
