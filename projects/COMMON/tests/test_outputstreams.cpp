/*
 * Checks three output streams: one that gathers bytes in memory, one that writes a file and one
 * that writes standard output. The tests feed them through a shared helper that passes text with
 * its length, then read the result back from the buffer, the disk or captured output. The buffer
 * tests follow bytes from fixed-size chunks into one collected text and out again. The file tests
 * work on temporary paths, and several read a file only after the stream's scope has ended.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "outputstreamtobuffer.h"
#include "outputstreamtoconsole.h"
#include "outputstreamtofile.h"

using Common::OutputStreamToBuffer;

namespace {

// The length travels separately from the pointer, so NUL bytes inside the text reach the stream
// like any others.
void accept(Common::OutputStream& stream, const std::string& text)
{
    const unsigned long length = text.size();
    stream.Accept(text.data(), length);
}

// The bytes step by 31 modulo 256, so neighbours differ and a lost or shifted piece shows up in a
// comparison. Seed 7 gives 7, 38, 69 and so on; the run repeats after 256 bytes.
std::string pattern(unsigned long length, unsigned seed)
{
    std::string text(length, '\0');
    for (unsigned long i = 0; i < length; ++i)
        text[i] = static_cast<char>((i * 31 + seed) & 0xFF);
    return text;
}

// A file that can't be opened yields an empty string, the same as an empty file.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

} // namespace

// A chunk that is exactly full is already followed by a new one: 8192 bytes give two chunks, and
// byte 8193 goes into the second without adding a third. An empty write still leaves one chunk,
// while the stream counts as empty.
TEST(BufferStream, ChunksOfFixedSize)
{
    OutputStreamToBuffer exact;
    accept(exact, std::string(8192, 'a'));
    EXPECT_EQ(2u, exact.chunkCount());
    EXPECT_EQ(8192u, exact.size());

    OutputStreamToBuffer oneMore;
    accept(oneMore, std::string(8193, 'a'));
    EXPECT_EQ(2u, oneMore.chunkCount());
    EXPECT_EQ(8193u, oneMore.size());

    OutputStreamToBuffer empty;
    EXPECT_TRUE(empty.empty());
    accept(empty, "");
    EXPECT_EQ(1u, empty.chunkCount());
    EXPECT_TRUE(empty.empty());
}

TEST(BufferStream, CollectKeepsWritingOrder)
{
    OutputStreamToBuffer stream;
    const std::string more = pattern(3 * 8192, 7);
    accept(stream, "abc");
    // Pieces of 1000 don't divide the chunk size, so some writes straddle two chunks; substr
    // shortens the last piece to 576 bytes.
    for (unsigned long pos = 0; pos < more.size(); pos += 1000)
        accept(stream, more.substr(pos, 1000));
    stream.Collect();
    EXPECT_EQ(0u, stream.chunkCount());
    EXPECT_EQ("abc" + more, stream.buffer());
    const unsigned long before = stream.size();
    // Writing after Collect must extend the collected text, not replace it.
    accept(stream, "d");
    EXPECT_EQ(before + 1, stream.size());
    EXPECT_EQ("abc" + more + "d", stream.buffer());
    EXPECT_STREQ("abc", std::string(stream.c_str(), 3).c_str());
}

TEST(BufferStream, BufferIsStableAndKeepsNulBytes)
{
    OutputStreamToBuffer stream;
    // The explicit length 4 keeps both NULs; without it the string would end after the first
    // letter.
    const std::string bytes("a\0b\0", 4);
    accept(stream, bytes);
    EXPECT_EQ(bytes, stream.buffer());
    EXPECT_EQ(bytes, stream.buffer());
    stream.Clear();
    EXPECT_TRUE(stream.empty());
    EXPECT_EQ("", stream.buffer());
}

TEST(BufferStream, GetSubStrAcrossCollectedTextAndChunks)
{
    OutputStreamToBuffer stream;
    accept(stream, "hello");
    // Collecting here puts "hello" in the collected text while the tail written next stays in
    // chunks, so reads have to join both stores.
    stream.Collect();
    const std::string tail = pattern(9000, 3);
    accept(stream, tail);
    const std::string content = "hello" + tail;

    char out[16];
    // Starting at 2, the read takes three bytes from "hello" and thirteen from the tail.
    EXPECT_EQ(16u, stream.getSubStr(2, out, 16));
    EXPECT_EQ(content.substr(2, 16), std::string(out, 16));

    // Across the chunk boundary of the tail.
    EXPECT_EQ(16u, stream.getSubStr(5 + 8190, out, 16));
    EXPECT_EQ(content.substr(5 + 8190, 16), std::string(out, 16));

    // Beyond the content: nothing copied, destination blank.
    EXPECT_EQ(0u, stream.getSubStr(content.size() + 1, out, 16));
    EXPECT_EQ(std::string(16, ' '), std::string(out, 16));

    OutputStreamToBuffer small;
    accept(small, "abc");
    // A short read returns the number of bytes copied and fills the rest of the destination with
    // blanks: three bytes, then thirteen spaces.
    EXPECT_EQ(3u, small.getSubStr(0, out, 16));
    EXPECT_EQ("abc" + std::string(13, ' '), std::string(out, 16));
    // An offset equal to the size is already past the last byte, and a null destination also gives
    // 0.
    EXPECT_EQ(0u, small.getSubStr(3, out, 4));
    EXPECT_EQ(0u, small.getSubStr(0, nullptr, 4));
}

TEST(FileStream, ReplacesOrAppends)
{
    char path[] = "/tmp/vorn_filestream_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        Common::OutputStreamToFile file(path, false);
        EXPECT_TRUE(file.isOpen());
        accept(file, "old");
    }
    {
        Common::OutputStreamToFile file(path, false);
        // The stream is still open during the read below, so the text can't be waiting for the
        // destructor to flush it.
        accept(file, "new");
        // Written and flushed at once.
        EXPECT_EQ("new", readFile(path));
    }
    {
        Common::OutputStreamToFile file(path, true);
        accept(file, "+more");
        file.Close();
        accept(file, "dropped");
        EXPECT_FALSE(file.isOpen());
    }
    EXPECT_EQ("new+more", readFile(path));
    unlink(path);
}

namespace {

// F_GETFD fails on a number that isn't open, so probing counts the open ones without changing
// them. Numbers from 1024 up are not seen.
int openDescriptors()
{
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd)
        if (fcntl(fd, F_GETFD) != -1)
            ++count;
    return count;
}

} // namespace

// Opening again while a file is open closes the first one: no descriptor is
// left behind, and writing goes to the new file only.
TEST(FileStream, ReopeningClosesTheOpenFile)
{
    char first[] = "/tmp/vorn_filestream_a_XXXXXX";
    char second[] = "/tmp/vorn_filestream_b_XXXXXX";
    close(mkstemp(first));
    close(mkstemp(second));
    // Taken after both mkstemp descriptors are closed, so the later difference comes from the
    // stream alone.
    const int before = openDescriptors();
    {
        Common::OutputStreamToFile file(first, false);
        accept(file, "one");
        file.Open(second, false);
        // The second file is reopened while it is itself the open one; the count must still be
        // just one above the start.
        file.Open(second, true);
        accept(file, "two");
        EXPECT_EQ(before + 1, openDescriptors());
    }
    EXPECT_EQ(before, openDescriptors());
    EXPECT_EQ("one", readFile(first));
    EXPECT_EQ("two", readFile(second));
    unlink(first);
    unlink(second);
}

TEST(FileStream, UnopenableFileDropsEverything)
{
    Common::OutputStreamToFile file("/nonexistent-dir/x/y.log", true);
    EXPECT_FALSE(file.isOpen());
    accept(file, "ignored");
    Common::OutputStreamToFile none(nullptr, true);
    EXPECT_FALSE(none.isOpen());
}

// What another user may have planted under the name, or on the way to it,
// receives nothing: a link under the name, a folder that is a link, a FIFO
// (without blocking) and, as root, a file of another owner are left as they
// are and the stream stays closed, for appending and for replacing alike.
TEST(FileStream, WritesOnlyAFileOfItsOwnReachedThroughNoLink)
{
    char dir[] = "/tmp/vorn_filestream_planted_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    const std::string base = dir;
    std::ofstream(base + "/victim") << "keep";
    // The target is relative, so it resolves inside the temporary directory.
    ASSERT_EQ(0, symlink("victim", (base + "/link.log").c_str()));
    ASSERT_EQ(0, mkdir((base + "/real").c_str(), 0755));
    ASSERT_EQ(0, symlink("real", (base + "/folderlink").c_str()));
    ASSERT_EQ(0, mkfifo((base + "/fifo.log").c_str(), 0666));
    std::ofstream(base + "/theirs.log") << "keep";
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(0, chown((base + "/theirs.log").c_str(), 65534, 65534));
    }
    for (const bool append : {false, true}) {
        for (const char* name : {"link.log", "folderlink/new.log", "fifo.log", "theirs.log"}) {
            // Without root the chown was skipped and the file belongs to the test's own user, so a
            // refusal can't be expected.
            if (!root && std::string(name) == "theirs.log")
                continue;
            Common::OutputStreamToFile file((base + "/" + name).c_str(), append);
            EXPECT_FALSE(file.isOpen()) << name;
            accept(file, "written");
        }
    }
    // The loop also tried replacing, so intact text shows that nothing was truncated either.
    EXPECT_EQ("keep", readFile(base + "/victim"));
    EXPECT_EQ("keep", readFile(base + "/theirs.log"));
    EXPECT_EQ(-1, access((base + "/real/new.log").c_str(), F_OK));
    std::system(("rm -rf '" + base + "'").c_str());
}

TEST(FileStream, DefaultFileIsNamedAfterTheModule)
{
    char dir[] = "/tmp/vorn_filestream_dir_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    char previous[4096];
    ASSERT_NE(nullptr, getcwd(previous, sizeof previous));
    // The default name is relative, so the test moves into an empty directory to keep the log out
    // of the caller's own.
    ASSERT_EQ(0, chdir(dir));
    {
        Common::OutputStreamToFile file(false);
        accept(file, "log");
    }
    EXPECT_EQ("log", readFile("application.exe.log"));
    unlink("application.exe.log");
    // The directory is left before it is removed, and the log is unlinked first because rmdir only
    // takes an empty one.
    ASSERT_EQ(0, chdir(previous));
    rmdir(dir);
}

TEST(ConsoleStream, WritesToStandardOutput)
{
    Common::OutputStreamToConsole console;
    testing::internal::CaptureStdout();
    // The NUL in the middle shows that output goes by length and doesn't stop at a terminator.
    accept(console, std::string("ab\0c", 4));
    EXPECT_EQ(std::string("ab\0c", 4), testing::internal::GetCapturedStdout());
}
