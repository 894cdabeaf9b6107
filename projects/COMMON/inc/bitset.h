/*
 * Keeps a fixed number of flags packed in a plain byte array, so that they can be used bit by bit
 * or as raw bytes. Single-bit changes go through set, and the raw accessors reach the same
 * storage, so a write by either route shows in the other.
 */
#ifndef VORN_COMMON_BITSET_H
#define VORN_COMMON_BITSET_H

#include <cstddef>
#include <cstring>

namespace Common
{
    // Fixed set of N bits held as N/8 bytes: bit k is the bit of value
    // 1 << (k mod 8) in byte k / 8. Made cleared. Bit numbers at or beyond N
    // are ignored (they read as clear).
    template <std::size_t N>
    class bitset
    {
        // With no spare bits in the last byte, counting and comparing can work on whole bytes.
        static_assert(N % 8 == 0, "a bit set is a whole number of bytes");

    public:
        static const std::size_t BYTES = N / 8;

        bitset() { reset(); }

        std::size_t size() const { return N; }

        bool test(std::size_t k) const
        {
            // The range check comes first so that no byte past the array is read. Bit 10 is tested
            // in byte 1 with mask 0x04.
            return k < N && (m_bytes[k / 8] & (1u << (k % 8))) != 0;
        }

        bool operator[](std::size_t k) const { return test(k); }

        bitset& set(std::size_t k, bool value = true)
        {
            if (k < N)
            {
                unsigned char mask = static_cast<unsigned char>(1u << (k % 8));
                if (value)
                {
                    m_bytes[k / 8] = static_cast<unsigned char>(m_bytes[k / 8] | mask);
                }
                else
                {
                    m_bytes[k / 8] = static_cast<unsigned char>(m_bytes[k / 8] & ~mask);
                }
            }
            return *this;
        }

        bitset& reset(std::size_t k) { return set(k, false); }

        bitset& reset()
        {
            std::memset(m_bytes, 0, sizeof(m_bytes));
            return *this;
        }

        std::size_t count() const
        {
            std::size_t c = 0;
            for (std::size_t i = 0; i < BYTES; ++i)
            {
                // Each pass clears the lowest set bit, so 0x2C goes to 0x28, 0x20 and 0 in three
                // passes.
                for (unsigned char b = m_bytes[i]; b != 0; b = static_cast<unsigned char>(b & (b - 1)))
                {
                    ++c;
                }
            }
            return c;
        }

        bool any() const { return count() != 0; }
        bool none() const { return count() == 0; }

        // Byte access: the set's storage, BYTES bytes.
        unsigned char* data() { return m_bytes; }
        unsigned char const* data() const { return m_bytes; }
        // The caller must keep i below BYTES; the index is not checked here.
        unsigned char& byte(std::size_t i) { return m_bytes[i]; }
        unsigned char byte(std::size_t i) const { return m_bytes[i]; }

        bool operator==(bitset const& other) const { return std::memcmp(m_bytes, other.m_bytes, BYTES) == 0; }
        bool operator!=(bitset const& other) const { return !(*this == other); }

    private:
        unsigned char m_bytes[BYTES];
    };

    // Gives the constant storage, needed where its address or a reference to it is taken.
    template <std::size_t N>
    const std::size_t bitset<N>::BYTES;
}

#endif
