#ifndef VORN_COMMON_COMPOUNDLIST_H
#define VORN_COMMON_COMPOUNDLIST_H

// An ordered list of texts, optionally without duplicates, with a text form
// whose items are joined by the compound-attribute delimiter.

#include <string>

#include "list.h"

extern const char* COMPOUND_ATTRIBUTE_VALUE_DELIMITER;

namespace Common {

class CompoundList {
public:
    typedef Common::list<std::string>::const_iterator const_iterator;

    explicit CompoundList(bool allowDuplicates);
    // Built from its text form.
    CompoundList(const std::string& text, bool allowDuplicates);
    ~CompoundList();

    void Add(const std::string& item);
    bool contains(const std::string& item) const;
    unsigned int size() const;
    const_iterator begin() const;
    const_iterator end() const;
    void Clear();

    // Removes every item equal to an item of the other list.
    void Remove(const CompoundList& other);
    void Remove(const std::string& text);
    // Adds each item of the other list in its order (duplicate rule applies).
    void Merge(const CompoundList& other);
    void Merge(const std::string& text);

    // Items joined by the separator; an empty separator stands for the
    // delimiter.
    std::string toString(std::string separator = std::string()) const;
    // Same size and every item of this list contained in the other.
    bool operator==(const CompoundList& other) const;

    void GenerateCompoundListFor(const std::string& text);

private:
    Common::list<std::string> m_items;
    bool m_allowDuplicates;
};

} // namespace Common

#endif
