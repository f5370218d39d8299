// A vector that grows by blocks, for stores of a million records.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace pelto {

// A vector that grows by blocks: no copy of everything and no doubling of
// the reserve when it grows, so a million records cost a million records.
template <typename T, int Bits = 14> class ChunkedVector {
public:
    static constexpr size_t kBlock = size_t(1) << Bits;
    T& operator[](size_t i) { return m_blocks[i >> Bits][i & (kBlock - 1)]; }
    const T& operator[](size_t i) const { return m_blocks[i >> Bits][i & (kBlock - 1)]; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    void push_back(const T& v) {
        if ((m_size & (kBlock - 1)) == 0 && (m_size >> Bits) == m_blocks.size())
            m_blocks.emplace_back(new T[kBlock]);
        (*this)[m_size++] = v;
    }
    T& back() { return (*this)[m_size - 1]; }
    void resize(size_t n) {
        while (m_size < n) push_back(T());
        m_size = n;
        m_blocks.resize((n + kBlock - 1) >> Bits);
    }
    void clear() {
        m_blocks.clear();
        m_size = 0;
    }
    void swap(ChunkedVector& o) {
        m_blocks.swap(o.m_blocks);
        std::swap(m_size, o.m_size);
    }
    size_t capacity() const { return m_blocks.size() * kBlock; }

private:
    std::vector<std::unique_ptr<T[]>> m_blocks;
    size_t m_size = 0;
};

} // namespace pelto
