// The controller discovery allow/deny list, set on the root from the
// command line as a sysadmin sets it.
#include "vornrun.h"

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using namespace E2e;

namespace {

const std::string OPERATION = "OPERATION_WRITE_ALLOWED_CONTROLLER_DISCOVERY";

class AllowedControllers : public VornTest {};

TEST_F(AllowedControllers, TheRootOffersTheOperation)
{
    Outcome r = vorn("operations MR:0");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "  " + OPERATION + "  (write)\n")) << r.out;

    Outcome j = vorn("operations MR:0 --json");
    ASSERT_EQ(j.status, 0) << j.err;
    const nlohmann::json offered = nlohmann::json::parse(j.out);
    bool listed = false;
    for (const nlohmann::json& op : offered["operations"])
        listed = listed || (op["name"] == OPERATION && op["kind"] == "write");
    EXPECT_TRUE(listed) << j.out;
}

TEST_F(AllowedControllers, AllowAndDenyListsAreAccepted)
{
    const char* runs[] = {
        "ATTR_NAME_MASK_TYPE=ATTR_VALUE_MASK_TYPE_ENABLED ATTR_NAME_CONTROLLER_NAME=ATTR_VALUE_CONTROLLER_NAME_MODEL_235"
        " ATTR_NAME_CONTROLLER_NAME=ATTR_VALUE_CONTROLLER_NAME_MODEL_236",
        "ATTR_NAME_MASK_TYPE=ATTR_VALUE_MASK_TYPE_DISABLED ATTR_NAME_CONTROLLER_NAME=ATTR_VALUE_CONTROLLER_NAME_MODEL_101",
        "ATTR_NAME_MASK_TYPE=ATTR_VALUE_MASK_TYPE_ENABLED",
    };
    for (const char* arguments : runs) {
        Outcome r = vorn("run MR:0 " + OPERATION + " " + arguments);
        EXPECT_EQ(r.status, 0) << arguments << "\n" << r.out << r.err;
        EXPECT_TRUE(contains(r.out, "ATTR_NAME_STATUS = ATTR_VALUE_STATUS_SUCCESS\n")) << arguments << "\n" << r.out;
        // The setting lives in this process only, and the user is told; an
        // allow list that names no controller hides them all, and is warned of.
        const std::string hidesAll = contains(arguments, "CONTROLLER_NAME") ? std::string()
                                     : "vorn: warning: an allow list (ATTR_VALUE_MASK_TYPE_ENABLED) that names no "
                                       "controller (ATTR_NAME_CONTROLLER_NAME) hides every array controller\n";
        EXPECT_EQ(r.err, hidesAll + "vorn: note: " + OPERATION +
                             " sets a module-wide switch that lasts only for this process; "
                             "use 'vorn batch' to apply it to later commands\n")
            << arguments;
        EXPECT_EQ(vorn("-q run MR:0 " + OPERATION + " " + arguments).err, "") << arguments;
    }

    Outcome j = vorn("run MR:0 " + OPERATION + " ATTR_NAME_MASK_TYPE=ATTR_VALUE_MASK_TYPE_DISABLED --json");
    ASSERT_EQ(j.status, 0) << j.err;
    EXPECT_TRUE(contains(j.out, "ATTR_VALUE_STATUS_SUCCESS")) << j.out;
    EXPECT_NO_THROW(nlohmann::json::parse(j.out)) << j.out;
}

// A list with no valid mask type would admit no controller at all: a mask
// type outside the operation's values is refused by the command line before
// anything runs, a missing one by the operation, naming the argument.
TEST_F(AllowedControllers, AMissingOrUnknownMaskTypeIsRefused)
{
    const char* outside[] = {
        "ATTR_NAME_MASK_TYPE=ATTR_VALUE_MASK_TYPE_BOGUS",
        "ATTR_NAME_MASK_TYPE=attr_value_mask_type_enabled ATTR_NAME_CONTROLLER_NAME=ATTR_VALUE_CONTROLLER_NAME_MODEL_235",
        "ATTR_NAME_MASK_TYPE=",
    };
    for (const char* arguments : outside) {
        Outcome r = vorn("run MR:0 " + OPERATION + " " + arguments);
        EXPECT_EQ(r.status, 2) << arguments << "\n" << r.out << r.err;
        EXPECT_EQ(r.out, "") << arguments;
        EXPECT_TRUE(contains(r.err, "of 'ATTR_NAME_MASK_TYPE' is outside its range: one of ATTR_VALUE_MASK_TYPE_DISABLED, "
                                    "ATTR_VALUE_MASK_TYPE_ENABLED"))
            << arguments << "\n" << r.err;
    }
    const char* runs[] = {
        "ATTR_NAME_CONTROLLER_NAME=ATTR_VALUE_CONTROLLER_NAME_MODEL_235",
    };
    for (const char* arguments : runs) {
        Outcome r = vorn("run MR:0 " + OPERATION + " " + arguments);
        // An argument the operation refused: the command line's fault.
        EXPECT_EQ(r.status, 2) << arguments << "\n" << r.out << r.err;
        EXPECT_TRUE(contains(r.out, "ATTR_NAME_STATUS = ATTR_VALUE_STATUS_ARGUMENT_INVALID\n")) << arguments << "\n"
                                                                                                 << r.out;
        EXPECT_TRUE(contains(r.out, "ATTR_NAME_ARGUMENT_NAME = ATTR_NAME_MASK_TYPE\n")) << arguments << "\n" << r.out;
        EXPECT_TRUE(contains(r.err, "did not succeed: argument invalid (argument ATTR_NAME_MASK_TYPE)"))
            << arguments << "\n" << r.err;
    }
}

}  // namespace
