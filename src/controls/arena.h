// Text storage for large controls: strings packed into big blocks and named
// by an 8-byte reference, instead of one heap string per cell or node.
#pragma once

#include "platform/chunkedvector.h"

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
