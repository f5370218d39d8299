// Text storage for large controls: strings packed into big blocks and named
// by an 8-byte reference, instead of one heap string per cell or node.
#pragma once

#include <QString>
#include <QStringView>
#include <cstring>
#include <memory>
#include <vector>

namespace pelto {

struct StrRef {
    quint32 chunk = ~0u; // ~0u: the empty string
    quint32 pos = 0;
};

class Arena {
public:
    StrRef add(QStringView s) {
        if (s.isEmpty()) return StrRef();
        const qsizetype need = s.size() + 2; // two units of length first
        if (m_chunks.empty() || m_used + need > m_size) {
            m_size = std::max<qsizetype>(kChunk, need);
            m_chunks.emplace_back(new char16_t[size_t(m_size)]);
            m_used = 0;
        }
        char16_t* p = m_chunks.back().get() + m_used;
        const quint32 len = quint32(s.size());
        p[0] = char16_t(len & 0xFFFF);
        p[1] = char16_t(len >> 16);
        std::memcpy(p + 2, s.utf16(), size_t(s.size()) * sizeof(char16_t));
        StrRef r{quint32(m_chunks.size() - 1), quint32(m_used)};
        m_used += need;
        m_bytes += size_t(need) * sizeof(char16_t);
        return r;
    }
    QStringView view(StrRef r) const {
        if (r.chunk == ~0u) return QStringView();
        const char16_t* p = m_chunks[r.chunk].get() + r.pos;
        const quint32 len = quint32(p[0]) | quint32(p[1]) << 16;
        return QStringView(p + 2, qsizetype(len));
    }
    // Where a string lies, without reading it (to prefetch it).
    const void* address(StrRef r) const {
        return r.chunk == ~0u ? nullptr : m_chunks[r.chunk].get() + r.pos;
    }
    void clear() {
        m_chunks.clear();
        m_used = m_size = 0;
        m_bytes = 0;
    }
    size_t bytes() const { return m_bytes; }

private:
    static constexpr qsizetype kChunk = 1 << 18;
    std::vector<std::unique_ptr<char16_t[]>> m_chunks;
    qsizetype m_used = 0;
    qsizetype m_size = 0;
    size_t m_bytes = 0;
};

} // namespace pelto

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
