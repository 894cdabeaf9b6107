// The controller's buffer layouts are written down twice on purpose: once in
// the product's layout table and once in the controller model's own table, so
// that a slip in one is answered by the other. This keeps the two witnesses
// honest: every layout and every member must agree on name, offset, size and
// type text, and any row that differs is listed by name.
#include "simbmiclayouts.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Row
{
    std::string member;
    unsigned int offset;
    unsigned int size;
    std::string type;
};

struct ProductLayout
{
    unsigned int size = 0;
    std::vector<Row> members;
};

struct ProductRow
{
    const char* layout;
    const char* member;   // null on a layout's own row
    unsigned int size;
    const char* type;
};

// The product's table as rows, in its own order.
const ProductRow kProductRows[] = {
#define VL_LAYOUT(number, name, totalSize) {#name, nullptr, (totalSize), nullptr},
#define VL_MEMBER(layout, member, size, typeText, elementType, shape) {#layout, #member, (size), typeText},
#define VL_LAYOUT_END(number, name, totalSize)
#include "layouts/bufferlayouts.def"
};

// A member's offset is the sum of the sizes before it, as the table's own
// rule says.
std::map<std::string, ProductLayout> ProductTable()
{
    std::map<std::string, ProductLayout> layouts;
    std::map<std::string, unsigned int> next;
    for (const ProductRow& row : kProductRows)
    {
        if (!row.member)
        {
            layouts[row.layout].size = row.size;
            continue;
        }
        layouts[row.layout].members.push_back(Row{row.member, next[row.layout], row.size, row.type});
        next[row.layout] += row.size;
    }
    return layouts;
}

// Layouts or members the model words differently on purpose, with the reason.
// Empty today: add a row here only with the reason beside it.
const std::set<std::string> kDeliberatelyDifferent = {};

} // namespace

TEST(LayoutWitness, TheModelsLayoutTableAgreesWithTheProductsRowByRow)
{
    const auto product = ProductTable();
    ASSERT_FALSE(product.empty());

    std::ostringstream differences;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < Sim::BmicLayouts::kLayoutCount; ++i)
    {
        const Sim::BmicLayouts::Layout& model = Sim::BmicLayouts::kLayouts[i];
        const std::string name = model.name;
        seen.insert(name);
        if (kDeliberatelyDifferent.count(name))
            continue;
        const auto found = product.find(name);
        if (found == product.end())
        {
            differences << name << ": only in the model\n";
            continue;
        }
        const ProductLayout& ours = found->second;
        if (ours.size != model.size)
            differences << name << ": size " << model.size << " in the model, " << ours.size << " in the product\n";
        const std::size_t count = std::max<std::size_t>(ours.members.size(), model.memberCount);
        for (std::size_t m = 0; m < count; ++m)
        {
            if (m >= model.memberCount)
            {
                differences << name << "." << ours.members[m].member << ": only in the product\n";
                continue;
            }
            const Sim::BmicLayouts::Member& theirs = Sim::BmicLayouts::kMembers[model.firstMember + m];
            if (m >= ours.members.size())
            {
                differences << name << "." << theirs.name << ": only in the model\n";
                continue;
            }
            const Row& row = ours.members[m];
            if (kDeliberatelyDifferent.count(name + "." + row.member))
                continue;
            if (row.member != theirs.name || row.offset != theirs.offset || row.size != theirs.size ||
                row.type != theirs.type)
                differences << name << "." << row.member << " at " << row.offset << " (" << row.size << ", "
                            << row.type << ") in the product, " << theirs.name << " at " << theirs.offset << " ("
                            << theirs.size << ", " << theirs.type << ") in the model\n";
        }
    }
    for (const auto& entry : product)
        if (!seen.count(entry.first) && !kDeliberatelyDifferent.count(entry.first))
            differences << entry.first << ": only in the product\n";

    EXPECT_EQ(differences.str(), "");
}
