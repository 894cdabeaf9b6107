/*
 * Keeps strings in the order they were added, reads them from one delimited text and joins them
 * back. Parsed pieces and merged items both go through Add, where the duplicate rule is applied.
 * The text forms of Remove and Merge parse into a temporary list and hand it to the list forms.
 */
#include "compoundlist.h"

const char* COMPOUND_ATTRIBUTE_VALUE_DELIMITER = "*-*";

namespace Common {

CompoundList::CompoundList(bool allowDuplicates) : m_allowDuplicates(allowDuplicates) {}

CompoundList::CompoundList(const std::string& text, bool allowDuplicates) : m_allowDuplicates(allowDuplicates)
{
    GenerateCompoundListFor(text);
}

CompoundList::~CompoundList() {}

void CompoundList::Add(const std::string& item)
{
    // A refused repeat is dropped silently and the first one keeps its place. The search is
    // linear, so filling a list without duplicates takes quadratic time.
    if (!m_allowDuplicates && contains(item))
        return;
    m_items.push_back(item);
}

bool CompoundList::contains(const std::string& item) const
{
    for (const_iterator it = m_items.begin(); it != m_items.end(); ++it)
        if (*it == item)
            return true;
    return false;
}

unsigned int CompoundList::size() const
{
    return static_cast<unsigned int>(m_items.size());
}

CompoundList::const_iterator CompoundList::begin() const
{
    return m_items.begin();
}

CompoundList::const_iterator CompoundList::end() const
{
    return m_items.end();
}

void CompoundList::Clear()
{
    m_items.clear();
}

void CompoundList::Remove(const CompoundList& other)
{
    if (&other == this) {
        // Every item is in the list itself.
        Clear();
        return;
    }
    for (const_iterator item = other.begin(); item != other.end(); ++item) {
        if (!contains(*item))
            continue;
        Common::list<std::string>::iterator it = m_items.begin();
        // Erase returns the element after the erased one, so the iterator is advanced by hand only
        // when nothing was erased. The walk goes to the end because the item may occur several
        // times.
        while (it != m_items.end()) {
            if (*it == *item)
                it = m_items.erase(it);
            else
                ++it;
        }
    }
}

void CompoundList::Remove(const std::string& text)
{
    // One mention of an item removes its every copy, so the temporary list can drop repeats.
    Remove(CompoundList(text, false));
}

void CompoundList::Merge(const CompoundList& other)
{
    if (&other == this) {
        // Walk a copy: adding to the list being walked would never end.
        const CompoundList snapshot(*this);
        // The snapshot has another address, so this call takes the loop below and ends.
        Merge(snapshot);
        return;
    }
    for (const_iterator item = other.begin(); item != other.end(); ++item)
        Add(*item);
}

void CompoundList::Merge(const std::string& text)
{
    // Repeats survive the parsing, which leaves the decision to this list's own duplicate rule.
    Merge(CompoundList(text, true));
}

std::string CompoundList::toString(std::string separator) const
{
    // An empty separator selects the default delimiter.
    if (separator.empty())
        separator = COMPOUND_ATTRIBUTE_VALUE_DELIMITER;
    std::string result;
    bool first = true;
    for (const_iterator it = m_items.begin(); it != m_items.end(); ++it) {
        if (!first)
            result += separator;
        result += *it;
        first = false;
    }
    return result;
}

// Order plays no part: the lengths must match and each item here must be found in the other list.
bool CompoundList::operator==(const CompoundList& other) const
{
    if (size() != other.size())
        return false;
    for (const_iterator it = m_items.begin(); it != m_items.end(); ++it)
        if (!other.contains(*it))
            return false;
    return true;
}

void CompoundList::GenerateCompoundListFor(const std::string& text)
{
    // Empty text adds nothing, not one empty item.
    if (text.empty())
        return;
    const std::string delimiter(COMPOUND_ATTRIBUTE_VALUE_DELIMITER);
    const bool endsWithDelimiter =
        text.size() >= delimiter.size() && text.compare(text.size() - delimiter.size(), delimiter.size(), delimiter) == 0;
    // The loop takes a piece only when a delimiter closes it, so one is appended if needed:
    // "a*-*b" is walked as "a*-*b*-*" and gives "a" and "b".
    const std::string work = endsWithDelimiter ? text : text + delimiter;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type found = work.find(delimiter, start);
        if (found == std::string::npos)
            break;
        Add(work.substr(start, found - start));
        start = found + delimiter.size();
    }
    // A closing delimiter means an empty last item: "a*-*" gives "a" in the loop and "" here.
    if (endsWithDelimiter)
        Add(std::string());
}

} // namespace Common
