/*
 * Exercises the static DebugLogger through streams that record what they are given. A fixture
 * resets the shared state of the logger around each test: no streams, not paused, a fixed clock
 * and TZ set to UTC. Tests register a stream under a level mask, log something, and then compare
 * either the raw pieces or the lines with their stamps removed. A complete line arrives as five
 * Accept calls, with the message text at index 3, which many checks rely on.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "debuglogger.h"
#include "outputstream.h"
#include "outputstreamtolog.h"
#include "sharedptr.h"

using Common::DebugLogger;

namespace {

// Keeps every Accept call as one piece.
class RecordingStream : public Common::OutputStream {
public:
    // The optional flag is set by the destructor, which lets a test see the moment the last owner
    // lets go. It must outlive the stream.
    explicit RecordingStream(bool* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~RecordingStream() override
    {
        if (m_destroyed)
            *m_destroyed = true;
    }
    // The data is copied by length because the caller's buffer need not outlive the call or end in
    // NUL.
    void Accept(const char* data, const unsigned long& length) override { pieces.emplace_back(data, length); }

    std::string text() const
    {
        std::string all;
        for (const std::string& p : pieces)
            all += p;
        return all;
    }
    // The complete lines written, without their "[stamp] " prefix.
    std::vector<std::string> messages() const
    {
        std::vector<std::string> result;
        std::string all = text();
        std::string::size_type start = 0;
        // Text after the last newline is not a complete line and is left out.
        for (std::string::size_type nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1) {
            std::string line = all.substr(start, nl - start);
            // The prefix is 22 characters long: one bracket, a 19-character stamp such as
            // "2024-02-09 14:05:09", and "] " at index 20. A line without it is kept whole.
            if (line.size() >= 22 && line[0] == '[' && line.compare(20, 2, "] ") == 0)
                line.erase(0, 22);
            result.push_back(line);
        }
        return result;
    }

    std::vector<std::string> pieces;

private:
    bool* m_destroyed;
};

// Stands for a stream that fails in the middle of a log call.
class ThrowingStream : public Common::OutputStream {
public:
    void Accept(const char*, const unsigned long&) override { throw std::runtime_error("stream failed"); }
};

// 2024-02-09 14:05:09 UTC.
std::time_t fixedClock()
{
    // A constant moment makes the stamp in each line predictable.
    return static_cast<std::time_t>(1707487509);
}

class DebugLoggerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // TZ is saved as a copy before setenv, which may invalidate the pointer. Whether it
        // existed at all is remembered too, so that TearDown can remove it again.
        const char* tz = std::getenv("TZ");
        m_hadTz = tz != nullptr;
        if (m_hadTz)
            m_tz = tz;
        setenv("TZ", "UTC", 1);
        tzset();
        // The logger is static, so streams, a pause or a clock left by an earlier test would
        // otherwise leak into this one.
        DebugLogger::UnRegisterAllDebugOutputStreams();
        DebugLogger::Resume();
        DebugLogger::SetClock(&fixedClock);
    }
    void TearDown() override
    {
        DebugLogger::UnRegisterAllDebugOutputStreams();
        DebugLogger::Resume();
        // A null clock puts the logger back on the system time.
        DebugLogger::SetClock(nullptr);
        if (m_hadTz)
            setenv("TZ", m_tz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    // Registers a new recording stream with the mask; the logger shares it.
    RecordingStream* record(int mask)
    {
        // The shared pointer owns the stream, so the returned raw pointer must not be deleted and
        // is valid only until the streams are unregistered.
        RecordingStream* stream = new RecordingStream;
        DebugLogger::RegisterDebugOutputStream(mask, Common::shared_ptr<Common::OutputStream>(stream));
        return stream;
    }

private:
    bool m_hadTz = false;
    std::string m_tz;
};

} // namespace

TEST_F(DebugLoggerTest, WithoutStreamsNothingIsFormatted)
{
    EXPECT_FALSE(DebugLogger::QueryIsLoggable());
    // Formatting this would read through a bad pointer.
    DebugLogger::Log(1, "%s", reinterpret_cast<const char*>(16));
    DebugLogger::LogCommand("%s", reinterpret_cast<const char*>(16));
    DebugLogger::LogDataBuffer(1, reinterpret_cast<const void*>(16), 100);
    DebugLogger::LogMessage(1, "x", true, true);
    record(1);
    EXPECT_TRUE(DebugLogger::QueryIsLoggable());
}

TEST_F(DebugLoggerTest, LineIsBracketedStampMessageAndNewLineInFiveAccepts)
{
    RecordingStream* stream = record(1);
    DebugLogger::LogCommand("Performing Operation: %s", "Discover");
    const std::vector<std::string> expected = {"[", "2024-02-09 14:05:09", "] ", "Performing Operation: Discover", "\n"};
    EXPECT_EQ(expected, stream->pieces);

    stream->pieces.clear();
    // With both flags false there is neither stamp nor newline, and the message is the only piece.
    DebugLogger::LogMessage(1, "bare", false, false);
    EXPECT_EQ(std::vector<std::string>{"bare"}, stream->pieces);
}

TEST_F(DebugLoggerTest, StampFollowsTheSystemClock)
{
    DebugLogger::SetClock(nullptr);
    RecordingStream* stream = record(2);
    const std::time_t before = std::time(nullptr);
    DebugLogger::Log(2, "%d%%", 50);
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(5u, stream->pieces.size());
    EXPECT_TRUE(std::regex_match(stream->text(), std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] 50%\n)")))
        << stream->text();
    // Zeroed first because strptime fills in only the fields its format names. timegm reads them
    // as UTC, which matches the TZ set by the fixture. The stamp has whole seconds, so it must lie
    // between the two clock readings, both included.
    struct tm parsed = {};
    ASSERT_NE(nullptr, strptime(stream->pieces[1].c_str(), "%Y-%m-%d %H:%M:%S", &parsed));
    const std::time_t stamped = timegm(&parsed);
    EXPECT_GE(stamped, before);
    EXPECT_LE(stamped, after);
}

TEST_F(DebugLoggerTest, LevelMaskSelectsStreams)
{
    // A stream receives a message when mask and level share a bit. Level 4100 is 4096 + 4 and so
    // reaches mask 4; mask 8191 holds bits 0 to 12 and misses 8192, which is bit 13; level 0 has
    // no bit and reaches nobody.
    struct Case {
        int mask;
        int level;
        bool received;
    } cases[] = {
        {4, 4, true},       {4, 4100, true},    {4, 8, false},     {8191, 1, true},   {8191, 4096, true},
        {8191, 8191, true}, {8191, 8192, false}, {0x2000, 8192, true}, {1, 0, false},
    };
    for (const Case& c : cases) {
        // Drops the stream of the previous case, so one mask is active at a time.
        DebugLogger::UnRegisterAllDebugOutputStreams();
        RecordingStream* stream = record(c.mask);
        DebugLogger::Log(c.level, "message");
        EXPECT_EQ(c.received, !stream->pieces.empty()) << "mask " << c.mask << " level " << c.level;
    }
}

TEST_F(DebugLoggerTest, EachRegistrationReceivesItsOwnCopyInOrder)
{
    std::vector<std::string> order;
    struct Tagging : Common::OutputStream {
        std::vector<std::string>* order;
        std::string tag;
        void Accept(const char* data, const unsigned long& length) override
        {
            // Brackets, stamp and newline arrive through Accept as well; only the message piece is
            // counted.
            if (std::string(data, length) == "m")
                order->push_back(tag);
        }
    };
    Tagging* a = new Tagging;
    a->order = &order;
    a->tag = "a";
    Tagging* b = new Tagging;
    b->order = &order;
    b->tag = "b";
    // Kept in a variable so that one stream can be registered twice. Registrations are not merged:
    // it is called first and third, with the other in between.
    Common::shared_ptr<Common::OutputStream> sa(a);
    DebugLogger::RegisterDebugOutputStream(1, sa);
    DebugLogger::RegisterDebugOutputStream(1, Common::shared_ptr<Common::OutputStream>(b));
    DebugLogger::RegisterDebugOutputStream(1, sa);
    DebugLogger::Log(1, "m");
    EXPECT_EQ((std::vector<std::string>{"a", "b", "a"}), order);
}

TEST_F(DebugLoggerTest, UnregisteringReleasesTheLoggersShare)
{
    bool destroyed = false;
    // The temporary pointer is gone after this statement, which leaves the logger as the only
    // owner, so unregistering has to destroy the stream at once.
    DebugLogger::RegisterDebugOutputStream(1, Common::shared_ptr<Common::OutputStream>(new RecordingStream(&destroyed)));
    EXPECT_FALSE(destroyed);
    DebugLogger::UnRegisterAllDebugOutputStreams();
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(DebugLogger::QueryIsLoggable());
}

TEST_F(DebugLoggerTest, LongMessagesAreCutAtTheLimit)
{
    RecordingStream* stream = record(3);
    // 2047 characters are the longest message that passes whole. Anything longer loses its end,
    // while the newline, a piece of its own, is still written.
    const std::string fits(2047, 'a');
    DebugLogger::Log(2, "%s", fits.c_str());
    ASSERT_EQ(5u, stream->pieces.size());
    EXPECT_EQ(fits, stream->pieces[3]);

    stream->pieces.clear();
    const std::string tooLong = std::string(2047, 'b') + "TAIL";
    DebugLogger::Log(2, "%s", tooLong.c_str());
    ASSERT_EQ(5u, stream->pieces.size());
    EXPECT_EQ(std::string(2047, 'b'), stream->pieces[3]);
    EXPECT_EQ("\n", stream->pieces[4]);

    stream->pieces.clear();
    DebugLogger::LogCommand("%s%s", std::string(3000, 'c').c_str(), "d");
    ASSERT_EQ(5u, stream->pieces.size());
    EXPECT_EQ(std::string(2047, 'c'), stream->pieces[3]);
}

TEST_F(DebugLoggerTest, WriteBackConversionsAreRefused)
{
    RecordingStream* stream = record(1);
    int written = -1;
    // A write-back conversion empties the whole message, including the "abc" before it, but the
    // line with stamp and newline still appears. The variable staying at -1 shows that nothing was
    // stored through the pointer.
    const char* formats[] = {"abc%n", "%hhn", "%5n"};
    for (const char* format : formats) {
        stream->pieces.clear();
        written = -1;
        DebugLogger::Log(1, format, &written);
        ASSERT_EQ(5u, stream->pieces.size()) << format;
        EXPECT_EQ("", stream->pieces[3]) << format;
        EXPECT_EQ("\n", stream->pieces[4]);
        EXPECT_EQ(-1, written);
    }
    // A "%n" that a long text would reach is refused as well, never cut.
    stream->pieces.clear();
    DebugLogger::Log(1, "%s%n", std::string(3000, 'x').c_str(), &written);
    EXPECT_EQ("", stream->pieces.at(3));
    EXPECT_EQ(-1, written);
    // A literal "%%n" is just text.
    stream->pieces.clear();
    DebugLogger::Log(1, "100%%n");
    EXPECT_EQ("100%n", stream->pieces.at(3));
}

TEST_F(DebugLoggerTest, DataBufferRowsOfSixteenBytes)
{
    RecordingStream* stream = record(64);
    const std::string header = "      00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 0123456789ABCDEF";
    const std::string rule = "      " + std::string(64, '-');
    // The gap of 48 spaces before the text column is the same for rows of 1, 4 and 16 bytes.
    const std::string pad(48, ' ');

    const unsigned char four[] = {0x41, 0x42, 0x00, 0x7F};
    DebugLogger::LogDataBuffer(64, four, 4);
    // Bytes that are not printable, here 0x00 and 0x7F, show as dots in the text column.
    EXPECT_EQ((std::vector<std::string>{header, rule, " 000  41 42 00 7F " + pad + "AB.."}), stream->messages());

    stream->pieces.clear();
    unsigned char seventeen[17];
    for (int i = 0; i < 17; ++i)
        seventeen[i] = static_cast<unsigned char>('a' + i);
    DebugLogger::LogDataBuffer(64, seventeen, 17);
    const std::vector<std::string> lines = stream->messages();
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ(" 000  61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F 70 " + pad + "abcdefghijklmnop", lines[2]);
    EXPECT_EQ(" 010  71 " + pad + "q", lines[3]);

    // With a size of zero or less the header and rule still appear, but no rows and no read of the
    // data.
    for (int size : {0, -5}) {
        stream->pieces.clear();
        DebugLogger::LogDataBuffer(64, seventeen, size);
        EXPECT_EQ((std::vector<std::string>{header, rule}), stream->messages());
    }

    stream->pieces.clear();
    DebugLogger::LogDataBuffer(8192, seventeen, 17);
    EXPECT_TRUE(stream->pieces.empty());
}

TEST_F(DebugLoggerTest, DataBufferOffsetsGrowPastThreeDigits)
{
    RecordingStream* stream = record(1);
    // 0x1001 bytes make 0x100 full rows and one row with a single byte, 257 in all. With the
    // header and rule in front, index 2 + 0xFF is the row at offset 0xFF0, and the last row starts
    // at 0x1000, where the offset grows to four digits.
    std::vector<unsigned char> data(0x1001, 0x20);
    DebugLogger::LogDataBuffer(1, data.data(), static_cast<int>(data.size()));
    const std::vector<std::string> lines = stream->messages();
    ASSERT_EQ(2u + 0x101u, lines.size());
    EXPECT_EQ(" FF0  ", lines[2 + 0xFF].substr(0, 6));
    EXPECT_EQ(" 1000  20 ", lines.back().substr(0, 10));
}

TEST_F(DebugLoggerTest, PauseSuppressesEverythingUntilResume)
{
    RecordingStream* stream = record(0xFFFF);
    DebugLogger::Pause();
    EXPECT_FALSE(DebugLogger::QueryIsLoggable());
    DebugLogger::Log(1, "a");
    DebugLogger::LogCommand("b");
    DebugLogger::LogMessage(1, "c", true, true);
    const unsigned char byte = 1;
    DebugLogger::LogDataBuffer(1, &byte, 1);
    EXPECT_TRUE(stream->pieces.empty());
    DebugLogger::Resume();
    EXPECT_TRUE(DebugLogger::QueryIsLoggable());
    DebugLogger::Log(1, "d");
    // The stream stays registered during the pause, but what was logged meanwhile is dropped and
    // not delivered later.
    EXPECT_EQ(std::vector<std::string>{"d"}, stream->messages());
}

TEST_F(DebugLoggerTest, StreamFailurePropagatesAndReleasesTheLock)
{
    DebugLogger::RegisterDebugOutputStream(1, Common::shared_ptr<Common::OutputStream>(new ThrowingStream));
    EXPECT_THROW(DebugLogger::Log(1, "x"), std::runtime_error);
    // The lock was released: registration and logging still work.
    DebugLogger::UnRegisterAllDebugOutputStreams();
    RecordingStream* stream = record(1);
    DebugLogger::Log(1, "after");
    EXPECT_EQ(std::vector<std::string>{"after"}, stream->messages());
}

TEST_F(DebugLoggerTest, LogStreamHandsItsTextOverAsData)
{
    RecordingStream* stream = record(1);
    Common::OutputStreamToLog toLog;
    const char text[] = "100% done %s %n %d";
    // The text must not be used as a format, or its %s and %n would look for arguments that do not
    // exist. The length leaves out the closing NUL.
    toLog.Accept(text, sizeof text - 1);
    EXPECT_EQ(std::vector<std::string>{"100% done %s %n %d"}, stream->messages());

    // The text ends at its first NUL, and never beyond the given length.
    stream->pieces.clear();
    const char unterminated[] = {'a', 'b', 'c', 'd'};
    toLog.Accept(unterminated, 2);
    const char withNul[] = "xy\0z";
    toLog.Accept(withNul, 4);
    EXPECT_EQ((std::vector<std::string>{"ab", "xy"}), stream->messages());
}

// Wide-character conversions print their text, cut at the limit like any
// other, and leave nothing behind.
TEST_F(DebugLoggerTest, WideConversionsPrintTheirText)
{
    RecordingStream* stream = record(1);
    struct Case {
        const char* format;
        const wchar_t* text;
        std::string expected;
    };
    // Must outlive the table, which holds only a pointer into it.
    const std::wstring longText(3000, L'w');
    // Width and precision work as for narrow text: %5ls pads "ab" to five characters and %.3ls
    // stops after three.
    const Case cases[] = {
        {"drive %ls found", L"SIM0001", "drive SIM0001 found"},
        {"[%5ls]", L"ab", "[   ab]"},
        {"%.3ls", L"abcdef", "abc"},
        {"%ls", longText.c_str(), std::string(DebugLogger::MESSAGE_BUFFER_SIZE - 1, 'w')},
    };
    for (const Case& c : cases) {
        stream->pieces.clear();
        DebugLogger::Log(1, c.format, c.text);
        ASSERT_EQ(5u, stream->pieces.size()) << c.format;
        EXPECT_EQ(c.expected, stream->pieces[3]) << c.format;
    }
    stream->pieces.clear();
    // %lc expects a wint_t, which a variadic call cannot convert to by itself, hence the cast. The
    // %s after it shows that the following argument is still read correctly.
    DebugLogger::Log(1, "%lc-%s", static_cast<wint_t>(L'x'), "y");
    EXPECT_EQ("x-y", stream->pieces.at(3));
}
