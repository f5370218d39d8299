// ParseSize and the size bounds on any text.
#include "platform/platform.h"
#include "engine/criteria.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray in(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype split = in.indexOf('\x01');
    const QString min = pelto::decodeName(split < 0 ? in : in.left(split));
    const QString max = split < 0 ? QString() : pelto::decodeName(in.mid(split + 1));
    const double v = pelto::ParseSize(min);
    if (std::isnan(v)) std::abort();
    // The range parsed once answers as the texts read each time would.
    const pelto::SizeRange range(min, max);
    for (std::uint64_t s :
         {std::uint64_t(0), std::uint64_t(1023), std::uint64_t(1) << 40, ~std::uint64_t(0)}) {
        const bool reference = !(!min.isEmpty() && pelto::ParseSize(min) > double(s)) &&
                               !(!max.isEmpty() && double(s) > pelto::ParseSize(max));
        if (range.passes(pelto::EntryMetadata{s}) != reference) std::abort();
    }
    return 0;
}
