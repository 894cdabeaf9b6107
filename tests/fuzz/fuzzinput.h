// The bytes of one fuzz input, taken in order by the fake devices and the
// harnesses: numbers of 1, 2 or 4 bytes and runs of bytes, zeros once the
// input is used up. A harness asserts its invariants with FUZZ_CHECK, which
// aborts (a finding) when one does not hold.
#ifndef VORN_TESTS_FUZZ_FUZZINPUT_H
#define VORN_TESTS_FUZZ_FUZZINPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#define FUZZ_CHECK(condition)                                                                   \
    do {                                                                                        \
        if (!(condition)) {                                                                     \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                       \
        }                                                                                       \
    } while (0)

namespace Fuzz {

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size), m_at(0) {}

    bool empty() const { return m_at >= m_size; }
    std::size_t left() const { return m_size - m_at; }

    std::uint8_t u8() { return empty() ? 0 : m_data[m_at++]; }
    std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | (u8() << 8)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(u16()) | (static_cast<std::uint32_t>(u16()) << 16); }
    bool flag() { return (u8() & 1) != 0; }

    // Up to `most` bytes, as many as the input holds.
    std::vector<std::uint8_t> bytes(std::size_t most)
    {
        const std::size_t n = most < left() ? most : left();
        std::vector<std::uint8_t> out(m_data + m_at, m_data + m_at + n);
        m_at += n;
        return out;
    }
    // A length-prefixed run (16-bit length), at most `most` bytes.
    std::vector<std::uint8_t> chunk(std::size_t most)
    {
        std::size_t n = u16();
        if (n > most)
            n = most;
        return bytes(n);
    }
    // The rest of the input.
    std::vector<std::uint8_t> rest() { return bytes(left()); }
    std::string text(std::size_t most)
    {
        const std::vector<std::uint8_t> b = chunk(most);
        return std::string(b.begin(), b.end());
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at;
};

}  // namespace Fuzz

#endif
