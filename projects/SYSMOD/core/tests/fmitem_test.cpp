// File-system items: names, line reads, link targets and pattern searches.
#include "discoverytestsupport.h"
#include "fmitem.h"

#include <gtest/gtest.h>

using namespace Core::SysMod;

namespace {

// Sorted because directories are listed in no fixed order; use it where only the set of names
// matters.
std::vector<std::string> BaseNames(const Common::list<FMItem>& items)
{
    std::vector<std::string> names;
    for (Common::list<FMItem>::const_iterator it = items.begin(); it != items.end(); ++it)
        names.push_back(it->baseName());
    std::sort(names.begin(), names.end());
    return names;
}

class FMItemTest : public SysModTest::TreeTest
{
};

} // namespace

TEST(FMItemNames, BaseAndDirectoryNamesFollowPosix)
{
    // Trailing slashes are dropped before the name is split, so "/a/b/" and "/a/b" give the same
    // parts, and doubled slashes count as one: "a//b//" gives "b" and "a". Without any slash the
    // directory is ".", and the root is its own base and directory.
    struct Case
    {
        const char* path;
        const char* base;
        const char* dir;
    } cases[] = {
        {"", ".", "."},      {"/", "/", "/"},       {"/a/b/", "b", "/a"}, {"/a/b", "b", "/a"},
        {"name", "name", "."}, {"/usr/lib/", "lib", "/usr"}, {"/a", "a", "/"},  {"a//b//", "b", "a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FMItem::baseName(c.path), c.base) << c.path;
        EXPECT_EQ(FMItem::dirName(c.path), c.dir) << c.path;
    }
}

TEST_F(FMItemTest, MissingItemsFailQuietly)
{
    FMItem empty("");
    EXPECT_FALSE(empty.UpdateStatInfo(false));
    EXPECT_EQ(empty.canonicalName(), "");
    // An empty path has no canonical name, yet its depth is 1 and not 0; 0 is the depth of the
    // root.
    EXPECT_EQ(empty.canonicalDirDepth(), 1u);

    FMRegularFile missing("/nowhere/file");
    EXPECT_EQ(missing.ReadLine(), "");
    EXPECT_FALSE(missing.FindOpen());
    // The failed FindOpen leaves its error code in the item, where a caller can pick it up after
    // the plain false.
    EXPECT_NE(missing.lastError(), 0);
    FMDirectory none("/nowhere");
    Common::list<FMItem> children;
    EXPECT_EQ(none.GetChildren(children), 0u);
    EXPECT_EQ(none.FindFirstChild("*", true), "");
}

TEST_F(FMItemTest, DepthAndAncestorsOfCanonicalNames)
{
    // The folder has to exist, since canonical names are resolved against the tree.
    Dir("/sys/block/sda");
    EXPECT_EQ(FMItem("/").canonicalDirDepth(), 0u);
    EXPECT_EQ(FMItem("/sys/block/sda").canonicalDirDepth(), 3u);
    // The argument is the number of components to take off the end. More than there are stops at
    // the root, and 0 is a special case that gives the last component alone instead of the whole
    // path.
    EXPECT_EQ(FMItem("/sys/block/sda").canonicalDirName(1), "/sys/block");
    EXPECT_EQ(FMItem("/sys/block").canonicalDirName(5), "/");
    EXPECT_EQ(FMItem("/sys/block/sda").canonicalDirName(0), "sda");
}

TEST_F(FMItemTest, ReadLineIsBoundedAndDoesNotFollowLinks)
{
    // 101 characters with the newline. A read returns at most 79 of them, and since the newline
    // lies beyond that, the result has none; a short line such as "0" keeps its newline.
    File("/f/long", std::string(100, 'x') + "\n");
    File("/f/zero", "0\n");
    File("/f/empty", "");
    File("/f/words", "  first   second third\n");
    Link("/f/link", "zero");
    EXPECT_EQ(FMRegularFile("/f/long").ReadLine(), std::string(79, 'x'));
    EXPECT_EQ(FMRegularFile("/f/zero").ReadLine(), "0\n");
    EXPECT_EQ(FMRegularFile("/f/empty").ReadLine(), "");
    // The link's target holds "0", so the empty result shows that the link itself was refused.
    EXPECT_EQ(FMRegularFile("/f/link").ReadLine(), "");
    // Leading blanks are skipped first; otherwise the first word of this line would be empty.
    EXPECT_EQ(FMRegularFile("/f/words").ReadLineToFirstWhitespace(), "first");
    EXPECT_EQ(FMRegularFile("/f/long").ReadLineToFirstWhitespace(), std::string(79, 'x'));
}

TEST_F(FMItemTest, FindLineMatchesOnlyAtTheStartAndGoesOn)
{
    File("/f/devices", "Character devices:\n  1 mem\n 10 misc\n 10 other\nxmisc\n" + std::string(100, 'y') + "\n");
    FMRegularFile file("/f/devices");
    std::string line;
    EXPECT_FALSE(file.FindLine(" 10", line)) << "no search open";
    ASSERT_TRUE(file.FindOpen());
    // Each search goes on behind the line found last, which is why the same text finds "10 misc"
    // first and "10 other" next.
    EXPECT_TRUE(file.FindLine(" 10", line));
    EXPECT_EQ(line, " 10 misc\n");
    EXPECT_TRUE(file.FindLine(" 10", line));
    EXPECT_EQ(line, " 10 other\n");
    // The text occurs in two lines but starts neither. The failed search has run to the end of the
    // file, so the next call passes 0 to start again from the beginning.
    EXPECT_FALSE(file.FindLine("misc", line));
    EXPECT_TRUE(file.FindLine("Char", line, 0));
    // A long line arrives in pieces of at most 79 characters.
    EXPECT_TRUE(file.FindLine("yyy", line));
    EXPECT_EQ(line, std::string(79, 'y'));
    // The other 21 characters of the long line are still unread, so it is the empty search text
    // that is refused and not the end of the file.
    EXPECT_FALSE(file.FindLine("", line));
    EXPECT_EQ(file.FindClose(), 0);
    // Closing again, with no search open, also reports success.
    EXPECT_EQ(file.FindClose(), 0);
}

TEST_F(FMItemTest, ReadLinkGivesTheWholeTargetText)
{
    // 150 + 1 + 149 = 300 characters, longer than a single 256-byte step. The target doesn't
    // exist, which doesn't matter because only the link's text is read.
    const std::string target = std::string(150, 'a') + "/" + std::string(149, 'b');
    Link("/l/long", target);
    Link("/l/short", "../../devices/x");
    File("/l/file", "x");
    EXPECT_EQ(FMSymLink("/l/long").ReadLink(), target);
    EXPECT_EQ(FMSymLink("/l/short").ReadLink(), "../../devices/x");
    EXPECT_EQ(FMSymLink("/l/file").ReadLink(), "");
}

// sysfs reports its links with size 0 (as the simulated machine does): the
// first read takes 256 bytes and grows by 256 while the text fills it.
TEST_F(FMItemTest, ReadLinkOfSizeZeroLinksReadsInSteps)
{
    // Records the buffer size of each link read and passes the call on unchanged, so the growth
    // steps can be checked as well as the text.
    struct CountingPlatform : Sim::SimPlatform
    {
        using Sim::SimPlatform::SimPlatform;
        ssize_t ReadLink(const char* path, char* buffer, size_t size) override
        {
            sizes.push_back(size);
            return Sim::SimPlatform::ReadLink(path, buffer, size);
        }
        std::vector<size_t> sizes;
    };
    // The plain pointer gives access to the recorded sizes; the fixture's platform owns the
    // object, so it is valid only until the next reset.
    CountingPlatform* counting = new CountingPlatform(root);
    platform.reset(counting);
    platform->Install();

    // A read that fills its buffer completely can't be told from one that was cut, so it is
    // repeated with more room. That is why 255 characters need one read but 256 need two, and 600
    // need buffers of 256, 512 and 768.
    struct Case
    {
        std::size_t length;
        std::vector<size_t> reads;
    } cases[] = {
        {1, {256}}, {255, {256}}, {256, {256, 512}}, {257, {256, 512}}, {600, {256, 512, 768}},
    };
    for (const Case& c : cases) {
        std::string target = "../../devices/";
        // The prefix is 14 characters long. std::min keeps the unsigned subtraction from wrapping
        // for the length 1, where nothing is added and the resize below cuts the prefix to ".".
        target += std::string(c.length - std::min<std::size_t>(c.length, target.size()), 'x');
        target.resize(c.length, 'y');
        const std::string path = "/sys/block/l" + std::to_string(c.length);
        Link(path, target);
        struct stat info;
        ASSERT_EQ(platform->Lstat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_size, 0) << "sysfs links have no size";
        counting->sizes.clear();
        EXPECT_EQ(FMSymLink(path).ReadLink(), target) << c.length;
        EXPECT_EQ(counting->sizes, c.reads) << c.length;
    }
    // Outside sysfs and procfs a link's size is its text's length: one read.
    Link("/l/plain", std::string(300, 'p'));
    counting->sizes.clear();
    EXPECT_EQ(FMSymLink("/l/plain").ReadLink(), std::string(300, 'p'));
    // The buffer starts at the reported 300 and is filled exactly, so a second read with 300 + 256
    // = 556 confirms that nothing was cut.
    EXPECT_EQ(counting->sizes, (std::vector<size_t>{300, 556}));
}

TEST_F(FMItemTest, ChildrenAreBuiltOnTheCanonicalName)
{
    Dir("/devices/block/sda");
    Dir("/devices/block/sdb");
    // The target is relative to the link's own folder, "/sys", and so leads to "/devices/block".
    Link("/sys/block", "../devices/block");
    FMDirectory throughLink("/sys/block");
    Common::list<FMItem> children;
    // The item's own last component is a link: not a directory by lstat.
    EXPECT_EQ(throughLink.GetChildren(children), 0u);
    // Resolving the link first is how a caller lists a linked folder; the children then carry the
    // resolved path and not the one through "/sys".
    FMDirectory real(throughLink.canonicalName());
    EXPECT_EQ(real.GetChildren(children), 2u);
    EXPECT_EQ(children.begin()->path().compare(0, 15, "/devices/block/"), 0);
    FMDirectory notDirectory("/nowhere");
    // The list still holds the two children from before. That it is empty afterwards shows that
    // GetChildren clears it even on failure, unlike FindChildren, which appends.
    EXPECT_EQ(notDirectory.GetChildren(children), 0u);
    EXPECT_TRUE(children.empty());
}

TEST_F(FMItemTest, FindChildrenMatchesRecursesAndStopsAtFirst)
{
    Dir("/c/host0");
    Dir("/c/host1");
    Dir("/c/subsys/host7");
    // A match inside a match: host9 would be found only if host0 were entered. The link further
    // down plays the same part for host5.
    Dir("/c/host0/host9");
    Dir("/elsewhere/host5");
    Link("/c/linked", "../elsewhere");

    FMDirectory folder("/c");
    Common::list<FMItem> found;
    EXPECT_EQ(folder.FindChildren("host*", found, false, false), 2u);
    EXPECT_EQ(BaseNames(found), (std::vector<std::string>{"host0", "host1"}));

    found.clear();
    // Both host0 and host1 match, but the search stops at the first; which of them it is depends
    // on the listing order, so only the count is checked.
    EXPECT_EQ(folder.FindChildren("host*", found, false, true), 1u);

    // Matching folders are not entered; links are not followed.
    found.clear();
    EXPECT_EQ(folder.FindChildren("host*", found, true, false), 3u);
    EXPECT_EQ(BaseNames(found), (std::vector<std::string>{"host0", "host1", "host7"}));

    // The caller's list is appended to.
    EXPECT_EQ(folder.FindChildren("subsys", found, false, false), 1u);
    // Three from the recursive search plus the new one. The return value counts only what the call
    // itself added.
    EXPECT_EQ(found.size(), 4u);
}

TEST_F(FMItemTest, FindFirstChildPrefersDirectChildren)
{
    // Lies deeper than the plain file of the same name, so a search that went into folders before
    // it had looked at all direct children could return this one.
    Dir("/d/a/target");
    File("/d/target", "x");
    Dir("/d/b/deeper");
    FMDirectory folder("/d");
    EXPECT_EQ(folder.FindFirstChild("target", true), "/d/target");
    // Without recursion only direct children are looked at.
    EXPECT_EQ(folder.FindFirstChild("deeper", false), "");
    EXPECT_EQ(folder.FindFirstChild("deeper", true), "/d/b/deeper");
    EXPECT_EQ(folder.FindFirstChild("nothing", true), "");
}

namespace {

// Keeps the order in which the items were found, because the shared walk has to match the single
// searches in order too.
std::vector<std::string> Paths(const Common::list<FMItem>& items)
{
    std::vector<std::string> paths;
    for (Common::list<FMItem>::const_iterator it = items.begin(); it != items.end(); ++it)
        paths.push_back(it->path());
    return paths;
}

// Counts the calls a walk makes, and can hide the entry types readdir gives
// (as file systems without them do).
struct WalkCountingPlatform : Sim::SimPlatform
{
    using Sim::SimPlatform::SimPlatform;
    // A walk that builds child paths from an already resolved parent doesn't need this call for
    // each folder; the count shows whether it does.
    bool RealPath(const std::string& path, std::string& resolved) override
    {
        ++realPaths;
        return Sim::SimPlatform::RealPath(path, resolved);
    }
    int Lstat(const char* path, struct stat* info) override
    {
        ++lstats;
        return Sim::SimPlatform::Lstat(path, info);
    }
    struct dirent* ReadDir(DIR* directory) override
    {
        struct dirent* entry = Sim::SimPlatform::ReadDir(directory);
        // The entry is null at the end of a directory. An unknown type forces the walk to ask for
        // the entry's status instead.
        if (entry && hideTypes)
            entry->d_type = DT_UNKNOWN;
        return entry;
    }
    int realPaths = 0;
    int lstats = 0;
    bool hideTypes = false;
};

} // namespace

// Several searches over one walk find, each, what its own search finds, in
// the same order; with or without entry types from the listing. The walk
// resolves only its first directory and reads no status where the listing
// gives the type.
TEST_F(FMItemTest, SearchesSharingOneWalkFindWhatEachFindsAlone)
{
    Dir("/devices/h/t0/0:0/scsi_generic/sg0");
    Dir("/devices/h/t0/0:0/bsg/0:0");
    Dir("/devices/h/t0/0:0/block/sda/queue");
    Dir("/devices/h/t0/0:1/bsg/0:1");
    Dir("/devices/h/t0/0:1/deep/scsi_generic/sg9");
    Dir("/devices/h/t0/0:2/bsg/0:2");
    Dir("/elsewhere/scsi_generic/sg7");
    // Leads to a folder with a further "scsi_generic". It would raise the count from 2 to 3 if the
    // walk followed links.
    Link("/devices/h/t0/linked", "../../../elsewhere");
    Link("/sys/h", "../devices/h");

    for (bool hideTypes : {false, true}) {
        WalkCountingPlatform* counting = new WalkCountingPlatform(root);
        counting->hideTypes = hideTypes;
        platform.reset(counting);
        platform->Install();

        for (bool firstOnly : {true, false}) {
            Common::list<FMItem> generics, bsgs;
            // The single searches supply the expected paths. Even with firstOnly set they find 2
            // and 3 items: the flag ends the search within one directory, not the whole walk, and
            // here each match lies in a folder of its own.
            FMDirectory("/devices/h").FindChildren("scsi_generic", generics, true, firstOnly);
            FMDirectory("/devices/h").FindChildren("bsg", bsgs, true, firstOnly);
            EXPECT_EQ(generics.size(), 2u);
            EXPECT_EQ(bsgs.size(), 3u);

            FMSearch generic("scsi_generic", firstOnly);
            FMSearch bsg("bsg", firstOnly);
            std::vector<FMSearch*> searches = {&generic, &bsg};
            // The link is resolved beforehand, because a path that is itself a link doesn't count
            // as a directory, and so that the paths found can equal those of the single searches.
            FMDirectory folder(FMDirectory("/sys/h").canonicalName());
            // Cleared after the path is resolved and the single searches have run, so that only
            // the shared walk is counted.
            counting->realPaths = 0;
            counting->lstats = 0;
            // The sum over all searches, 2 + 3. The default-built stop holds no function, so the
            // walk runs to its end.
            EXPECT_EQ(folder.FindChildren(searches, FMSearchStop()), 5u);
            EXPECT_EQ(Paths(generic.found), Paths(generics)) << hideTypes << firstOnly;
            EXPECT_EQ(Paths(bsg.found), Paths(bsgs)) << hideTypes << firstOnly;
            EXPECT_EQ(counting->realPaths, 1);
            if (!hideTypes) {
                EXPECT_EQ(counting->lstats, 1) << "only the first directory's own status";
            }
        }

        // The stop ends the whole walk at the match it is told of.
        FMSearch generic("scsi_generic", true);
        FMSearch bsg("bsg", true);
        std::vector<FMSearch*> searches = {&generic, &bsg};
        std::size_t told = 0;
        // The callback gets the index of the search within the list, so 0 means a "scsi_generic"
        // match, and returning true ends the walk for both searches.
        FMDirectory("/devices/h").FindChildren(searches, [&told](std::size_t search, const FMItem&) {
            ++told;
            return search == 0;
        });
        EXPECT_EQ(generic.found.size(), 1u);
        // How many "bsg" folders come before the first "scsi_generic" depends on the listing
        // order, so the expected number is worked out from the result: one call for the match that
        // stopped the walk and one for each "bsg" found earlier.
        EXPECT_EQ(told, 1 + bsg.found.size());
    }
}

// Folders named as not to be walked are not read at all, by the shared walk
// and by the first-match search alike; an entry of that name still matches.
TEST_F(FMItemTest, WalksLeaveOutTheFoldersNamedNotToBeEntered)
{
    Dir("/devices/h/t0/0:0/scsi_generic/sg0");
    // Holds a "bsg" folder that can be reached only through "block"; the "power" branch below
    // hides a "scsi_generic" in the same way.
    Dir("/devices/h/t0/0:0/block/sda/queue/bsg");
    Dir("/devices/h/t0/0:0/power/scsi_generic/sg5");
    Dir("/devices/h/t0/0:1/bsg/0:1");
    Dir("/devices/h/block");
    WalkCountingPlatform* counting = new WalkCountingPlatform(root);
    platform.reset(counting);
    platform->Install();
    const std::vector<std::string> notInto = {"block", "power"};

    FMSearch generic("scsi_generic", false);
    FMSearch bsg("bsg", false);
    // Searches for a name that is also on the list of folders not to enter, to show that matching
    // and entering are decided separately.
    FMSearch block("block", false);
    std::vector<FMSearch*> searches = {&generic, &bsg, &block};
    // One "scsi_generic", one "bsg" and two "block" folders, the one directly below h and the one
    // in 0:0. The matches inside "block" and "power" are left out.
    EXPECT_EQ(FMDirectory("/devices/h").FindChildren(searches, FMSearchStop(), notInto), 4u);
    EXPECT_EQ(Paths(generic.found), std::vector<std::string>{"/devices/h/t0/0:0/scsi_generic"});
    EXPECT_EQ(Paths(bsg.found), std::vector<std::string>{"/devices/h/t0/0:1/bsg"});
    EXPECT_EQ(block.found.size(), 2u);

    Common::list<FMItem> all;
    FMDirectory("/devices/h").FindChildren("bsg", all, true, false);
    // The second match is the one below "block/sda/queue".
    EXPECT_EQ(all.size(), 2u) << "without the list every folder is walked";
    // The only sg5 lies below "power", so the list turns a hit into an empty result; the same call
    // without it finds the folder.
    EXPECT_EQ(FMDirectory("/devices/h").FindFirstChild("sg5", true, notInto), "");
    EXPECT_EQ(FMDirectory("/devices/h").FindFirstChild("sg5", true), "/devices/h/t0/0:0/power/scsi_generic/sg5");
}
