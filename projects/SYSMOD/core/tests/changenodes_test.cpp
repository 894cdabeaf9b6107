#include "changenodes.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace Core::SysMod;

namespace {

// Parallel enclosure-processor flashes open their nodes from worker
// threads: the nodes a change records and checks are shared by them.
void OpenFromThreads(const std::vector<std::string>& nodes, unsigned int rounds)
{
    std::vector<std::thread> workers;
    for (unsigned int t = 0; t < 4; ++t)
        workers.emplace_back([&nodes, rounds, t] {
            for (unsigned int i = 0; i < rounds; ++i)
                EXPECT_TRUE(ChangeNodes::Opened(nodes[(i + t) % nodes.size()]));
        });
    for (std::thread& worker : workers)
        worker.join();
}

}  // namespace

TEST(ChangeNodes, NodesOpenedFromSeveralThreadsAreRecordedAndCheckedAsOne)
{
    const std::vector<std::string> nodes = {"/dev/null", "/dev/zero"};
    ChangeNodes::Record();
    OpenFromThreads(nodes, 50);
    ChangeNodes::Hold();
    OpenFromThreads(nodes, 50);
    EXPECT_EQ(ChangeNodes::Refused(), "");
    EXPECT_EQ(ChangeNodes::PassedBeforeRefusal(), 200u);
    ChangeNodes::Release();
}
