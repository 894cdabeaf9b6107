// File-system items: the small value types through which every sysfs and
// procfs walk of the operating-system layer reads.
//
// FMItem is one path with its cached status (taken with lstat, so symbolic
// links are never followed), the error of its last failed status read or
// listing, and its canonical name. FMRegularFile reads the first line or word
// of a file and searches it for a line by prefix; FMSymLink reads a link's
// target text; FMDirectory lists entries and finds entries by shell pattern.
// A recursive search resolves only its own directory's canonical name (the
// real subdirectories below it are canonical already) and takes each entry's
// type from the listing, reading its status only where the file system gives
// no type.
//
// Every file-system touch goes through the installed platform. Nothing here
// throws or logs: a failure gives the empty text, false or a count of 0, and
// the item keeps the operating-system error.
#ifndef VORN_SYSMOD_FMITEM_H
#define VORN_SYSMOD_FMITEM_H

#include "list.h"

#include <cstdio>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace Core {
namespace SysMod {

class FMItem
{
public:
    // An item of the empty path (as the lists' placeholders hold).
    FMItem();
    explicit FMItem(const std::string& path);
    FMItem(const FMItem& other);
    FMItem& operator=(const FMItem& other);
    ~FMItem();

    // Reads the status unless it is cached and `force` is false; true when
    // the item exists.
    bool UpdateStatInfo(bool force);
    bool Refresh() { return UpdateStatInfo(true); }
    // Replaces the path by the canonical name and reads the status again;
    // nothing changes when the item does not exist.
    FMItem& Canonicalize();

    // Absolute path with every link, "." and ".." resolved; empty when it
    // cannot be formed.
    std::string canonicalName() const;
    static std::string baseName(const std::string& path);
    static std::string dirName(const std::string& path);
    std::string baseName() const { return baseName(m_path); }
    std::string dirName() const { return dirName(m_path); }
    std::string canonicalBaseName() const { return baseName(canonicalName()); }
    unsigned long long canonicalDirDepth() const;
    std::string canonicalDirName(unsigned long n) const;

    // Type tests on the cached lstat status (read on first need).
    bool isRegularFile();
    bool isDirectory();
    bool isSymLink();
    bool isCharacterDevice();

    const std::string& path() const { return m_path; }
    int lastError() const { return m_lastError; }
    const struct stat& statInfo() const { return m_stat; }

protected:
    std::string m_path;
    int m_lastError;
    bool m_statValid;
    struct stat m_stat;
};

class FMRegularFile : public FMItem
{
public:
    explicit FMRegularFile(const std::string& path);
    FMRegularFile(const FMRegularFile& other);
    // A search still open is closed.
    ~FMRegularFile();

    FMRegularFile& operator=(const FMRegularFile&) = delete;

    // First line, at most 79 characters, line end kept when it fits.
    std::string ReadLine();
    // First blank-delimited word, at most 79 characters.
    std::string ReadLineToFirstWhitespace();

    // Line search: FindOpen (closing a search still open), any number of
    // FindLine, FindClose (0 also when none is open).
    bool FindOpen();
    // Reads on (from `offset` bytes when it is not -1) until a piece of at
    // most 79 characters begins with `prefix`; an empty prefix never matches.
    bool FindLine(const std::string& prefix, std::string& line, unsigned long offset = static_cast<unsigned long>(-1));
    int FindClose();

private:
    FILE* m_findFile;
};

class FMSymLink : public FMItem
{
public:
    explicit FMSymLink(const std::string& path) : FMItem(path) {}
    explicit FMSymLink(const FMItem& item) : FMItem(item) {}

    // The link's own text (not resolved); empty when it is not a link.
    std::string ReadLink();
};

// A link's own text, in one read (no status first); false when `path` is no
// link or its text is longer than a sysfs link's.
bool ReadLinkText(const std::string& path, std::string& text);

// Where the link at `path` leads, its canonical name, kept between calls:
// resolving a link costs a look at each folder on the way. A kept answer is
// used only while the link's own text is unchanged (sysfs writes that text
// from where the device sits now); otherwise, and for anything that is no
// link, the name is resolved again.
std::string ResolvedLink(const std::string& path);

// One search of a walk that runs several at once (FMDirectory::FindChildren
// below): its pattern, its firstOnly flag and what it found.
struct FMSearch
{
    FMSearch(const std::string& searchPattern, bool searchFirstOnly)
        : pattern(searchPattern), firstOnly(searchFirstOnly)
    {
    }
    std::string pattern;
    bool firstOnly;
    Common::list<FMItem> found;
};

// Told of each match as the walk meets it (index of the search, the item);
// true ends the whole walk there.
typedef std::function<bool(std::size_t, const FMItem&)> FMSearchStop;

class FMDirectory : public FMItem
{
public:
    explicit FMDirectory(const std::string& path) : FMItem(path) {}
    explicit FMDirectory(const FMItem& item) : FMItem(item) {}

    // Replaces the list's content with the entries (paths built on the
    // directory's canonical name), in directory order.
    unsigned long long GetChildren(Common::list<FMItem>& children);
    // Appends entries whose base name matches `pattern`; descends into
    // non-matching real subdirectories when `recurse`; with `firstOnly` each
    // directory contributes at most one direct match.
    unsigned long long FindChildren(const std::string& pattern, Common::list<FMItem>& found, bool recurse,
                                    bool firstOnly,
                                    const std::vector<std::string>& notInto = std::vector<std::string>());
    // Several recursive FindChildren searches over one walk of the tree:
    // each search's `found` gets what FindChildren(pattern, found, true,
    // firstOnly) alone would append, unless `stop` ends the walk early.
    // Answers the number of items appended.
    // `notInto`: names of subdirectories the walk does not descend into
    // (their entries are still matched), for searches that know what they
    // look for never lies there.
    unsigned long long FindChildren(std::vector<FMSearch*>& searches, const FMSearchStop& stop,
                                    const std::vector<std::string>& notInto = std::vector<std::string>());
    // The path (this item's path + "/" + name) of the first match, direct
    // children first; empty when none. `notInto` as above.
    std::string FindFirstChild(const std::string& pattern, bool recurse,
                               const std::vector<std::string>& notInto = std::vector<std::string>());

private:
    unsigned long long Find(std::vector<FMSearch*>& searches, bool recurse, const FMSearchStop& stop,
                            const std::vector<std::string>& notInto);
};

// The shell-pattern test used by the directory searches.
bool FMNameMatches(const std::string& pattern, const std::string& name);

} // namespace SysMod
} // namespace Core

#endif
