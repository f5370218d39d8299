// Any bytes decode to a name that encodes back to the same bytes, and the
// code points read one by one agree with the decoded text.
#include "platform/platform.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* p = reinterpret_cast<const char*>(data);
    const QByteArray bytes(p, qsizetype(size));
    const QString name = pelto::decodeName(bytes);
    if (pelto::encodeName(name) != bytes) std::abort();
    qsizetype i = 0, units = 0;
    while (i < qsizetype(size)) {
        const char32_t cp = pelto::nextCodePoint(p, qsizetype(size), i);
        units += cp >= 0x10000 ? 2 : 1;
    }
    if (units != name.size()) std::abort();
    return 0;
}
